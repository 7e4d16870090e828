// The engine end to end, as a user plays it: real WAV files loaded through the
// real disk I/O manager and the real vorn-waveform.dll, the real feeder
// threads, the transport, and the render callback pulled in 1024-frame calls
// at real-time pace, with a pitch shifter that adds latency. What comes out
// is checked frame by frame against the decoded track: every frame heard
// forward and backward, the routing of decks and
// samplers, a cue released near the end, a load finishing while a decode pass
// holds the disk I/O thread, render buffers smaller than asked, stale cache
// files, and the audio output deleted while the feeders run. Through the real
// vorn-soundtouch.dll: the shown position against the frame heard, in play
// and in holds (from either direction, right after a jump), bit-exact
// playback at pitch and tempo 1.0, a repeat's loop points played and held
// through the shifter, a repeat changed after its loop point was queued and
// a turn while the stop mark is unheard.
// Then a bounded stress run of every operation on all twelve slots while
// audio is pulled.
#include <gtest/gtest.h>
#include <math.h>
#include <process.h>
#include <stdio.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "engine/deck.h"
#include "engine/deck_render.h"
#include "engine/mixer.h"
#include "engine/render_system.h"
#include "engine/transport.h"
#include "io/cache_completion.h"
#include "io/cache_registry.h"
#include "io/cache_stream.h"
#include "io/disk_io_manager.h"
#include "io/peak_store.h"
#include "plugin_api/audio_streamer.h"
#include "pluginhost/audio_output.h"
#include "pluginhost/service_lookup.h"
#include "prefs/preference_getters.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/engine_render_support.h"
#include "tests/io/test_cache_support.h"
#include "tests/plugins/input_plugin_env.h"
#include "tests/plugins/input_plugin_test.h"
#include "tests/plugins/wav_writer.h"

static ::testing::Environment *const g_environment = ::testing::AddGlobalTestEnvironment(
    new InputPluginTestEnvironment({"vorn-waveform.dll", "vorn-soundtouch.dll"}, true));

namespace {

const int kLatencyFrames = 1500;
const int kRate = EngineHarnessTest::kRate;
const int kCallFrames = EngineHarnessTest::kCallFrames;

PitchShifter *make_latency_shifter() {
    return new DelayPitchShifter(kLatencyFrames);
}

// An audio output that only counts what is asked of it.
class CountingStreamer final : public AudioStreamer {
public:
    std::atomic<int> calls{0};
    void Destroy(int) override {
        calls++;
    }
    bool Open() override {
        calls++;
        return true;
    }
    void Close() override {
        calls++;
    }
    void SetRenderCallback(RenderCallback) override {
        calls++;
    }
    bool IsOpen() override {
        calls++;
        return true;
    }
    double GetSampleRate() override {
        calls++;
        return kRate;
    }
    int GetChannelCount() override {
        calls++;
        return 2;
    }
};

std::vector<double> pair_of(const std::vector<double> &out, int channel_count, int first_channel) {
    return harness_pair_of(out, channel_count, first_channel);
}
std::vector<double> as_pair(const std::vector<double> &track, int channels) {
    return harness_as_pair(track, channels);
}
std::vector<double> pair_reversed(const std::vector<double> &pair) {
    return harness_pair_reversed(pair);
}

// heard must be expected followed by silence only; the first mismatch is named.
// Frames are compared within 1e-9: the resampled decodes of two threads may
// differ in their last bits in an optimised build, while a frame lost, doubled
// or moved differs from its neighbour by far more (the fixtures are sines
// well below the Nyquist frequency, at amplitudes of 0.1 and more).
void expect_heard(const std::vector<double> &expected, const std::vector<double> &heard, const char *what) {
    ASSERT_GE(heard.size(), expected.size()) << what << ": shorter than the track";
    for (size_t i = 0; i < expected.size(); i++)
        ASSERT_NEAR(expected[i], heard[i], 1e-9) << what << ": frame " << i / 2 << " of " << expected.size() / 2;
    for (size_t i = expected.size(); i < heard.size(); i++)
        ASSERT_EQ(0.0, heard[i]) << what << ": not silent after the track, frame " << i / 2;
}

class EngineEndToEnd : public EngineHarnessTest {
protected:
    void SetUp() override {
        set_preferences("");
        reset_cache_registry();
        g_deck_create_pitch_shifter = make_latency_shifter;
        sources_ = g_env.root + "e2e\\";
        CreateDirectoryA(sources_.c_str(), nullptr);
        ASSERT_TRUE(start_engine(stepped()));
    }
    void TearDown() override {
        // The program's order: the output is gone, then the engine, then the loads.
        stop_engine();
        g_deck_create_pitch_shifter = create_pitch_shifter;
        preferences_clear_opened_device();
        g_audio_streamer = nullptr;
        reset_cache_registry();
        EXPECT_EQ(0, DelayPitchShifter::live) << "every pitch shifter destroyed";
    }
    // The fixtures of the real-time cases say false.
    virtual bool stepped() const {
        return true;
    }

    static void set_preferences(const char *extra) {
        char text[768];
        snprintf(text, sizeof text,
                 "{ \"audio_device_samplerate\": %d, \"antidote_bit_depth\": 4, \"disk_write_mode\": 1,"
                 " \"disk_read_mode\": 2, \"resample_mode\": 2, \"media_buffer_size\": 200,"
                 " \"render_system_sleepstep\": 5, \"disk_io_sleepstep\": 1, \"shift\": 1, \"tempo\": 1 %s }",
                 kRate, extra);
        ASSERT_TRUE(input_plugin_env_set_preferences(&g_env, text));
    }

    // A WAV of doubles, so that its decoded samples are the samples written.
    std::string write_wav(const std::string &name, int channels, int rate, const std::vector<double> &samples) {
        std::string path = sources_ + name;
        FixtureAudio audio{kFixtureWav, kFixtureFloat64, channels, rate, {}};
        EXPECT_TRUE(fixture_write_file(path, fixture_encode(audio, samples)));
        return path;
    }
    std::string write_sine(const std::string &name, int channels, int rate, int64_t frames, double gain = 1.0) {
        std::vector<double> samples = fixture_sine(channels, rate, frames);
        for (double &s : samples)
            s *= gain;
        return write_wav(name, channels, rate, samples);
    }
    // What the plug-in decodes the file to, at the device rate.
    static std::vector<double> decode(const std::string &path) {
        std::vector<double> samples = input_decode_file(path);
        EXPECT_FALSE(samples.empty()) << "no plug-in decodes " << path;
        return samples;
    }

    std::string sources_;
};

// The cases that only real time can show run the feeder threads.
class EngineRealTime : public EngineEndToEnd {
protected:
    bool stepped() const override {
        return false;
    }
};

// ---------------------------------------------------------------- every frame

struct PlayCase {
    const char *name;
    int channels;
    int source_rate;
    bool backward;
    const char *stale;  // what an earlier run left as the cache file: null, "half", "format", "rate"
    bool small_buffers; // the output first passes a buffer of size 0, then one of 64 bytes
};

TEST_F(EngineEndToEnd, EveryFrameIsHeardForwardAndBackward) {
    const PlayCase cases[] = {
        {"stereo forward, small buffers first", 2, 48000, false, nullptr, true},
        {"stereo backward", 2, 48000, true, nullptr, false},
        {"6 channels forward over a half-written cache file", 6, 48000, false, "half", false},
        {"6 channels backward over a cache file of another format", 6, 48000, true, "format", false},
        {"44.1 kHz into 48 kHz forward over a cache file of another rate", 2, 44100, false, "rate", false},
        {"44.1 kHz into 48 kHz backward", 2, 44100, true, nullptr, false},
        {"mono backward", 1, 48000, true, nullptr, false},
    };
    int n = 0;
    for (const PlayCase &c : cases) {
        SCOPED_TRACE(c.name);
        // 0.5 s and 29 frames: no whole number of milliseconds, and a track
        // played backward from its end still begins with its last frame.
        std::string path =
            write_sine("play" + std::to_string(n) + ".wav", c.channels, c.source_rate, c.source_rate / 2 + 29, 0.9);
        int index = n++ % 4;
        std::vector<double> track = decode(path);
        ASSERT_GT(track.size(), (size_t)(kRate / 2 * c.channels));
        ASSERT_NE(0u, track.size() / c.channels % 48) << "no whole number of milliseconds";
        if (c.stale) {
            Utf8String cache;
            utf8_string_construct(&cache);
            ASSERT_TRUE(build_cache_path(path.c_str(), &cache));
            std::vector<double> half(track.begin(), track.begin() + (long)(track.size() / 2));
            std::vector<unsigned char> bytes = cache_bytes(strcmp(c.stale, "format") == 0 ? 0 : 4, half);
            ASSERT_TRUE(fixture_write_file(utf8_string_get(&cache), std::vector<uint8_t>(bytes.begin(), bytes.end())));
            if (strcmp(c.stale, "half") != 0) {
                CacheCompletion record = {strcmp(c.stale, "format") == 0 ? 0 : 4,
                                          strcmp(c.stale, "rate") == 0 ? 44100.0 : (double)kRate, c.channels,
                                          (int64_t)bytes.size()};
                ASSERT_TRUE(cache_completion_write(utf8_string_get(&cache), &record));
            }
            utf8_string_destroy(&cache);
        }
        Deck *deck = load(path, true, index);
        ASSERT_NE(nullptr, deck->stream);
        if (c.backward)
            deck_to_end(true, index);
        wait_filled(deck);
        restart_clock();
        deck_toggle_play(true, index);
        std::vector<double> out;
        if (c.small_buffers) {
            EXPECT_TRUE(pull(2, 0).empty()) << "size 0: nothing written";
            std::vector<double> part = pull(2, 64);
            EXPECT_EQ(8u, part.size()) << "64 bytes: four frames";
            out = part;
            part = pull(2, kCallFrames * 16, 100 * 8); // a capacity smaller than asked
            EXPECT_EQ(100u, part.size());
            out.insert(out.end(), part.begin(), part.end());
        }
        std::vector<double> rest = pull_until_stopped({deck}, 2);
        out.insert(out.end(), rest.begin(), rest.end());
        std::vector<double> expected = as_pair(track, c.channels);
        expect_heard(c.backward ? pair_reversed(expected) : expected, pair_of(out, 2, 0), c.name);
        // A deck stops at its end turned backward, at its start forward.
        wait_filled(deck);
        EnterCriticalSection(&system_.deck_feeder_lock);
        EXPECT_EQ(!c.backward, deck->stream->reverse);
        LeaveCriticalSection(&system_.deck_feeder_lock);
        deck_unload_if_stopped(true, index);
    }
}

// ---------------------------------------------------------------- routing

TEST_F(EngineEndToEnd, DecksAndSamplersAreRoutedByChannelCount) {
    std::string deck_path = write_sine("routed_deck.wav", 2, kRate, kRate / 4, 0.5);
    std::vector<double> sampler_samples = fixture_sine(1, kRate, kRate / 4);
    for (double &s : sampler_samples)
        s *= -0.25;
    std::string sampler_path = write_wav("routed_sampler.wav", 1, kRate, sampler_samples);
    std::vector<double> deck_track = as_pair(decode(deck_path), 2);
    std::vector<double> sampler_track = as_pair(decode(sampler_path), 1);
    struct Row {
        int channel_count;
        int deck;
        int deck_pair; // first channel of the deck's pair
    };
    const Row rows[] = {{2, 2, 0}, {4, 1, 0}, {4, 2, 2}, {8, 3, 6}, {8, 0, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.channel_count) + " channels, deck " + std::to_string(row.deck + 1));
        Deck *deck = load(deck_path, true, row.deck);
        Deck *sampler = load(sampler_path, false, 4);
        deck_to_start(true, row.deck);
        deck_to_start(false, 4);
        wait_filled(deck);
        wait_filled(sampler);
        restart_clock();
        deck_toggle_play(true, row.deck);
        deck_toggle_play(false, 4);
        std::vector<double> out = pull_until_stopped({deck, sampler}, row.channel_count);
        for (int first = 0; first + 1 < row.channel_count; first += 2) {
            std::vector<double> expected = sampler_track;
            if (first == row.deck_pair)
                for (size_t i = 0; i < expected.size(); i++)
                    expected[i] += deck_track[i];
            expect_heard(expected, pair_of(out, row.channel_count, first),
                         ("pair from channel " + std::to_string(first + 1)).c_str());
        }
        deck_unload_if_stopped(true, row.deck);
    }
}

// ---------------------------------------------------------------- cue near the end

TEST_F(EngineEndToEnd, CueReleasedNearTheEndLeavesTheEndToTheNextStart) {
    std::string path = write_sine("cue.wav", 2, kRate, kRate / 2, 0.7);
    std::vector<double> track = as_pair(decode(path), 2);
    Deck *deck = load(path, true, 0);
    wait_filled(deck);
    restart_clock();
    deck_hold_forward(true, 0);
    // Held until less than media_buffer_size is left: the read-ahead has met the end.
    for (int call = 0; call < 100 && deck->shown_position_s.load() < 0.5 - 0.15; call++)
        pull(2);
    deck_hold_release(true, 0);
    double x = deck->shown_position_s.load();
    ASSERT_GT(x, 0.3);
    wait_filled(deck);
    EnterCriticalSection(&system_.deck_feeder_lock);
    EXPECT_FALSE(deck->stream->reverse) << "released forward, not turned by the read-ahead";
    LeaveCriticalSection(&system_.deck_feeder_lock);
    EXPECT_FALSE(deck->playing.load());

    restart_clock();
    deck_toggle_play(true, 0);
    std::vector<double> out = pull_until_stopped({deck}, 2);
    int64_t from = llround(x * kRate); // a seek lands on the frame asked for
    std::vector<double> rest(track.begin() + from * 2, track.end());
    expect_heard(rest, pair_of(out, 2, 0), "the rest of the track from the cue");
    wait_filled(deck);
    EnterCriticalSection(&system_.deck_feeder_lock);
    EXPECT_TRUE(deck->stream->reverse) << "at its end the deck stands turned backward";
    LeaveCriticalSection(&system_.deck_feeder_lock);
}

// ---------------------------------------------------------------- no stall

struct TransportCall {
    HANDLE done;
};

unsigned __stdcall transport_thread(void *argument) {
    deck_to_start(true, 3);
    deck_toggle_direction(true, 0);
    deck_toggle_direction(true, 0);
    SetEvent(((TransportCall *)argument)->done);
    return 0;
}

// A load finishes and waits to be attached while the disk I/O thread is in
// the middle of a decode pass (the test holds its pass lock): the feeders
// attach it, the playing deck never gets a silent callback, and a transport
// call returns at once.
TEST_F(EngineEndToEnd, NoFeederOrTransportCallWaitsForADecode) {
    worker_threads_stop(&manager_->threads); // this test is the disk I/O thread
    std::string long_path = write_sine("long.wav", 2, kRate, kRate * 2, 0.5);
    std::string short_path = write_sine("short.wav", 2, kRate, kRate / 10, 0.5);
    std::vector<double> track = as_pair(decode(long_path), 2);
    ASSERT_TRUE(queue_track_load(manager_, long_path.c_str(), true, 0));
    for (int step = 0; step < 10000 && !disk_io_step(manager_);)
        step++;
    while (has_pending_loads(manager_) && !disk_io_step(manager_)) {
    }
    Deck *deck = slot(true, 0);
    for (int i = 0; i < 2000 && !deck->stream; i++) {
        feed();
        Sleep(2);
    }
    ASSERT_NE(nullptr, deck->stream);
    wait_filled(deck);
    restart_clock();
    deck_toggle_play(true, 0);

    EnterCriticalSection(&manager_->threads.lock); // a decode pass in progress
    ASSERT_TRUE(queue_track_load(manager_, short_path.c_str(), true, 1));
    while (!disk_io_step(manager_)) {
    }
    TransportCall call = {CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE thread = (HANDLE)_beginthreadex(nullptr, 0, transport_thread, &call, 0, nullptr);
    std::vector<double> out;
    int silent_calls = 0;
    for (int i = 0; i < 20; i++) {
        std::vector<double> part = pull(2);
        bool silent = true;
        for (double v : part)
            silent = silent && v == 0.0;
        silent_calls += silent ? 1 : 0;
        out.insert(out.end(), part.begin(), part.end());
    }
    // A deadlock guard, not a speed check.
    bool returned = WaitForSingleObject(call.done, 10000) == WAIT_OBJECT_0;
    LeaveCriticalSection(&manager_->threads.lock);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(call.done);
    EXPECT_TRUE(returned) << "the transport call waited for the decode pass";
    EXPECT_EQ(0, silent_calls) << "the playing deck fell silent";
    EXPECT_NE(nullptr, slot(true, 1)->stream) << "attached during the pass";
    std::vector<double> heard = pair_of(out, 2, 0);
    ASSERT_LE(heard.size(), track.size());
    for (size_t i = 0; i < heard.size(); i++)
        ASSERT_EQ(track[i], heard[i]) << "frame " << i / 2;
    deck_toggle_play(true, 0);
}

// ---------------------------------------------------------------- shutdown

// In WASAPI shared mode the rate and channels come from what the output's
// owner recorded when the device opened: once the output is deleted, no
// thread reaches it, however long the feeders go on.
TEST_F(EngineEndToEnd, NoThreadCallsTheAudioOutputAfterItIsDeleted) {
    set_preferences(", \"audio_system\": 2, \"wasapi_exclusive_mode\": false");
    CountingStreamer *streamer = new CountingStreamer;
    g_audio_streamer = streamer;
    preferences_set_opened_device(kRate, 2);
    std::string path = write_sine("shutdown.wav", 2, kRate, kRate * 3 / 10, 0.5);
    std::vector<double> track = as_pair(decode(path), 2);
    Deck *deck = load(path, false, 0);
    wait_filled(deck);
    restart_clock();
    deck_toggle_play(false, 0);
    std::vector<double> out;
    for (int i = 0; i < 5; i++) {
        std::vector<double> part = pull(2);
        out.insert(out.end(), part.begin(), part.end());
    }
    // The main window's shutdown: the recorded format goes, then the output.
    preferences_clear_opened_device();
    g_audio_streamer = nullptr;
    int calls_before = streamer->calls.load();
    delete streamer;
    std::vector<double> rest = pull_until_stopped({deck}, 2);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(0, calls_before) << "the threads never ask the output itself";
    expect_heard(track, pair_of(out, 2, 0), "played on after the output went");
}

// ---------------------------------------------------------------- the real pitch shifter

// Two channels of a sine of freq Hz: amplitude loud in the first and last
// edge_s seconds, quiet between, so that where a hold starts and which part
// is heard can be told through a pitch shifter.
std::vector<double> marked_track(double seconds, double edge_s, double loud, double quiet, double freq) {
    int64_t frames = (int64_t)(seconds * kRate);
    std::vector<double> samples;
    for (int64_t f = 0; f < frames; f++) {
        double t = (double)f / kRate;
        double amplitude = t < edge_s || t >= seconds - edge_s ? loud : quiet;
        double v = amplitude * sin(2.0 * 3.141592653589793 * freq * t);
        samples.push_back(v);
        samples.push_back(v);
    }
    return samples;
}

// The engine as the program runs it: pitch shifters from vorn-soundtouch.dll.
class EngineWithShifter : public EngineEndToEnd {
protected:
    void SetUp() override {
        EngineEndToEnd::SetUp();
        g_deck_create_pitch_shifter = create_pitch_shifter;
    }
    Deck *load_shifted(const std::string &path, bool is_deck, int index) {
        Deck *deck = load(path, is_deck, index);
        EXPECT_NE(nullptr, deck->pitch_shifter) << "vorn-soundtouch.dll gave the deck a shifter";
        return deck;
    }
    // A deck loaded and stood at its start, or at its end backward, with the
    // read-ahead filled and one callback pulled while it is stopped (which
    // only refreshes the time text): it shows 0, or its length.
    Deck *load_standing(const std::string &path, int index, bool at_end) {
        Deck *deck = load_shifted(path, true, index);
        if (at_end)
            deck_to_end(true, index);
        wait_filled(deck);
        pull(2);
        EXPECT_EQ(at_end ? deck->length_s : 0.0, deck->shown_position_s.load()) << "where the deck stands";
        return deck;
    }
    // What a run of callbacks wrote on pair 1-2, and the shown position
    // after each call: the frame after the last one it mixed.
    struct Pulled {
        std::vector<double> heard; // pair frames
        std::vector<double> shown_s;
    };
    void pull_into(Pulled *pulled, int calls, Deck *deck, bool until_stopped) {
        int after = 0;
        for (int call = 0; call < calls && after < 2; call++) {
            std::vector<double> part = pair_of(pull(2), 2, 0);
            pulled->shown_s.push_back(deck->shown_position_s.load()); // set as this call ended
            pulled->heard.insert(pulled->heard.end(), part.begin(), part.end());
            if (until_stopped && !deck->playing.load())
                after++;
        }
        if (until_stopped) {
            EXPECT_EQ(2, after) << "playback never ended";
        }
    }
};

// At pitch and tempo 1.0 a block passes the shifter by: what is heard is the
// decoded track bit for bit, forward and backward, and after every callback
// the shown position is the frame after its last (a fresh deck shows 0, a
// deck turned to its end its length).
TEST_F(EngineWithShifter, AtOneTheTrackIsHeardBitExactAndShownAsItIsHeard) {
    std::string path = write_wav("exact.wav", 2, kRate, marked_track(1.0, 0.25, 0.8, 0.1, 440.0));
    std::vector<double> track = as_pair(decode(path), 2);
    const int64_t frames = (int64_t)track.size() / 2;
    int64_t largest_gap = 0;
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "backward" : "forward");
        Deck *deck = load_standing(path, 0, backward);
        EXPECT_STREQ(backward ? "0:01.000 / 0:01" : "00:00.000 / 0:01", deck->time_text);
        restart_clock();
        deck_toggle_play(true, 0);
        Pulled pulled;
        pull_into(&pulled, 200, deck, true);
        std::vector<double> expected = backward ? pair_reversed(track) : track;
        ASSERT_GE(pulled.heard.size(), expected.size());
        for (size_t i = 0; i < expected.size(); i++)
            ASSERT_EQ(expected[i], pulled.heard[i]) << "frame " << i / 2 << ": bit-exact";
        for (size_t call = 0; call < pulled.shown_s.size(); call++) {
            int64_t heard_at = (int64_t)(call + 1) * kCallFrames; // the frame after this call's last
            int64_t position = backward ? frames - heard_at : heard_at;
            if (heard_at >= frames || position <= kRate / 10 + 1)
                continue; // at the end nothing is heard; up to 0.1 s is shown as the start
            int64_t gap = llabs(llround(pulled.shown_s[call] * kRate) - position);
            largest_gap = gap > largest_gap ? gap : largest_gap;
            EXPECT_LE(gap, 1) << "call " << call << ": shown " << pulled.shown_s[call] << " s";
        }
        deck_unload_if_stopped(true, 0);
    }
    printf("[ figure ] shown position against the frame heard at 1.0: largest gap %lld frames\n",
           (long long)largest_gap);
}

// Output frame of the last loud sample before quiet lasting at least 2400
// frames (50 ms), from frame from on; -1 when there is none.
int64_t loud_part_end(const std::vector<double> &pair, int64_t from, double threshold) {
    int64_t last_loud = -1;
    for (int64_t f = from; f < (int64_t)pair.size() / 2; f++) {
        if (fabs(pair[(size_t)f * 2]) > threshold)
            last_loud = f;
        else if (last_loud >= 0 && f - last_loud >= 2400)
            return last_loud;
    }
    return -1;
}

// A hold through the real shifter at pitch and tempo 0.5 starts where the
// deck stands (the first frames of the track, or its last ones backward, are
// heard), the shown position follows what is heard (the loud edge of the
// track is shown as it passes) and the release stands the deck at the
// position shown, from which the next start plays.
TEST_F(EngineWithShifter, HoldStartsWhereTheDeckStandsAndReleaseReturnsThere) {
    const double kEdge = 0.25; // loud seconds at each end
    const double kTempo = 0.5;
    system_.shift_preset = 0.5;
    system_.tempo_preset = kTempo;
    std::string path = write_wav("hold.wav", 2, kRate, marked_track(1.0, kEdge, 0.8, 0.05, 440.0));
    std::vector<double> track = as_pair(decode(path), 2);
    const int64_t frames = (int64_t)track.size() / 2;
    const int64_t edge_frames = (int64_t)(kEdge * kRate);
    int64_t largest_start_gap = 0, largest_edge_gap = 0;
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "backward from the end" : "forward from a fresh deck");
        Deck *deck = load_standing(path, 1, backward);
        restart_clock();
        if (backward)
            deck_hold_reverse(true, 1);
        else
            deck_hold_forward(true, 1);
        Pulled pulled;
        pull_into(&pulled, 40, deck, false); // 0.85 s of output: past the loud edge
        deck_hold_release(true, 1);
        double x = deck->shown_position_s.load();

        // Where the hold started: the loud edge lasts edge_frames of the track,
        // so the frames of it heard (output frames x tempo) say where it began.
        int64_t first = 0;
        while (first < (int64_t)pulled.heard.size() / 2 && fabs(pulled.heard[(size_t)first * 2]) < 0.01)
            first++;
        int64_t end = loud_part_end(pulled.heard, first, 0.4);
        ASSERT_GT(end, first) << "the loud edge was heard";
        int64_t heard_of_edge = llround((double)(end - first) * kTempo);
        int64_t start_gap = llabs(edge_frames - heard_of_edge);
        EXPECT_LT(start_gap, 1024) << heard_of_edge << " of the edge's " << edge_frames << " frames heard";
        largest_start_gap = start_gap > largest_start_gap ? start_gap : largest_start_gap;

        // The shown position as the edge's last frame was heard: where the
        // call ended, moved back by its output frames after it x tempo.
        size_t call = (size_t)(end / kCallFrames);
        ASSERT_LT(call, pulled.shown_s.size());
        double after_s = (double)((int64_t)(call + 1) * kCallFrames - end) * kTempo / kRate;
        double shown_s = pulled.shown_s[call] + (backward ? after_s : -after_s);
        int64_t edge_gap = llabs(llround(shown_s * kRate) - (backward ? frames - edge_frames : edge_frames));
        EXPECT_LT(edge_gap, 1024) << "the edge shown at " << shown_s << " s";
        largest_edge_gap = edge_gap > largest_edge_gap ? edge_gap : largest_edge_gap;

        // Released past the edge; the next start plays forward from x, bit for bit.
        EXPECT_TRUE(backward ? x < 1.0 - kEdge : x > kEdge) << "released at " << x << " s";
        wait_filled(deck);
        pull(2);
        EXPECT_EQ(x, deck->shown_position_s.load()) << "the deck stands where it was released";
        restart_clock();
        deck_toggle_play(true, 1);
        std::vector<double> out = pull_until_stopped({deck}, 2);
        int64_t from = llround(x * kRate); // a seek lands on the frame asked for
        std::vector<double> rest(track.begin() + from * 2, track.end());
        std::vector<double> heard = pair_of(out, 2, 0);
        ASSERT_GE(heard.size(), rest.size());
        for (size_t i = 0; i < rest.size(); i++)
            ASSERT_EQ(rest[i], heard[i]) << "frame " << from + (int64_t)i / 2 << " after the release";
        deck_unload_if_stopped(true, 1);
    }
    printf("[ figure ] hold at 0.5/0.5: largest gap at the start %lld frames, shown against heard %lld frames\n",
           (long long)largest_start_gap, (long long)largest_edge_gap);
}

// Holds from wherever and however the deck stands, on a ramp track (frame f
// holds 0.8 x f / frames, which the shifter at pitch = tempo resamples and
// so leaves readable as a position): a deck stopped forward held backward,
// one stopped backward held forward, and holds pressed right after Home or
// End with no callback between. The first frame heard is the frame the deck
// stood at (in the hold's direction), and the release stands the deck at the
// frame after the last one heard: to the frame and every frame in order at
// 1.0, within a frame through the shifter at 0.5/0.5; at pitch != tempo
// (2.0/1.0, 1.0/0.75) within what the time-stretcher wanders, as a figure.
TEST_F(EngineWithShifter, HoldInEitherDirectionStartsAndStandsAtTheFrameHeard) {
    enum Stand {
        kPlayedForward,  // played forward from 0, paused
        kPlayedBackward, // stood at the end, played backward, paused
        kHome,           // played forward, paused, then Home
        kEnd             // played forward, paused, then End
    };
    struct Row {
        const char *name;
        double shift, tempo;
        Stand stand;
        bool hold_reverse;
    };
    const Row rows[] = {
        {"at 1.0, stopped forward, held backward", 1.0, 1.0, kPlayedForward, true},
        {"at 1.0, stopped backward, held forward", 1.0, 1.0, kPlayedBackward, false},
        {"at 1.0, held forward right after Home", 1.0, 1.0, kHome, false},
        {"at 1.0, held backward right after End", 1.0, 1.0, kEnd, true},
        {"at 0.5/0.5, stopped forward, held forward", 0.5, 0.5, kPlayedForward, false},
        {"at 0.5/0.5, stopped backward, held backward", 0.5, 0.5, kPlayedBackward, true},
        {"at 0.5/0.5, stopped forward, held backward", 0.5, 0.5, kPlayedForward, true},
        {"at 0.5/0.5, stopped backward, held forward", 0.5, 0.5, kPlayedBackward, false},
        {"at 0.5/0.5, held forward right after Home", 0.5, 0.5, kHome, false},
        {"at 0.5/0.5, held backward right after End", 0.5, 0.5, kEnd, true},
        {"at 2.0/1.0, stopped forward, held backward", 2.0, 1.0, kPlayedForward, true},
        {"at 2.0/1.0, stopped backward, held forward", 2.0, 1.0, kPlayedBackward, false},
        {"at 1.0/0.75, stopped forward, held backward", 1.0, 0.75, kPlayedForward, true},
        {"at 1.0/0.75, stopped backward, held forward", 1.0, 0.75, kPlayedBackward, false},
    };
    const int64_t kFrames = 4 * kRate;
    const double kScale = 0.8 / (double)kFrames;
    std::vector<double> samples;
    for (int64_t f = 0; f < kFrames; f++) {
        samples.push_back((double)f * kScale);
        samples.push_back((double)f * kScale);
    }
    std::string path = write_wav("ramp.wav", 2, kRate, samples);
    std::vector<double> track = as_pair(decode(path), 2);
    double largest_start = 0.0, largest_release = 0.0, wandering_start = 0.0, wandering_release = 0.0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        system_.shift_preset = row.shift;
        system_.tempo_preset = row.tempo;
        bool resampled = row.shift == row.tempo; // else the time-stretcher wanders
        Deck *deck = load_standing(path, 0, row.stand == kPlayedBackward);
        restart_clock();
        deck_toggle_play(true, 0);
        for (int call = 0; call < 40; call++)
            pull(2);
        deck_toggle_play(true, 0);
        pull(2); // stopped: only the shown position is refreshed
        if (row.stand == kHome)
            deck_to_start(true, 0);
        if (row.stand == kEnd)
            deck_to_end(true, 0);
        int64_t start = llround(deck->shown_position_s.load() * kRate);
        if (row.stand == kHome || row.stand == kEnd) {
            EXPECT_EQ(row.stand == kHome ? 0 : kFrames, start) << "the jump is shown at once";
            start = row.stand == kHome ? 0 : kFrames;
        }
        if (row.hold_reverse)
            deck_hold_reverse(true, 0);
        else
            deck_hold_forward(true, 0);
        std::vector<double> heard;
        for (int call = 0; call < 20; call++) {
            std::vector<double> part = pair_of(pull(2), 2, 0);
            heard.insert(heard.end(), part.begin(), part.end());
        }
        deck_hold_release(true, 0);
        double release = deck->shown_position_s.load() * kRate;
        double step = row.hold_reverse ? -1.0 : 1.0;
        // The frame the first one heard should be, and the one after the last heard.
        double first_due = row.hold_reverse ? (double)start - 1.0 : (double)start;
        // Read 512 output frames in, and back, past the fade-in of a
        // shifter that starts at an end with nothing before it to settle on;
        // the shifter's gain (a few parts in 10^5 off 1) comes from the slope
        // between the two, the frames it stands for from how far they lie.
        size_t frames = heard.size() / 2;
        double early = heard[512 * 2], late = heard[(frames - 513) * 2];
        double gain = (late - early) / ((double)(frames - 1025) * step * row.tempo * kScale);
        double first = early / (gain * kScale) - step * 512.0 * row.tempo;
        double last = late / (gain * kScale) + step * 512.0 * row.tempo;
        if (!resampled) { // stretches repeated or skipped: the first and last frame themselves
            first = heard[0] / kScale;
            last = heard[(frames - 1) * 2] / kScale;
        }
        double release_due = row.hold_reverse ? last : last + 1.0;
        if (row.shift == 1.0 && row.tempo == 1.0) {
            for (size_t f = 0; f < heard.size() / 2; f++) {
                int64_t frame = (int64_t)first_due + (int64_t)(step * (double)f);
                ASSERT_EQ(track[(size_t)frame * 2], heard[f * 2]) << "output frame " << f << ": track frame " << frame;
            }
            EXPECT_EQ(llround(release_due), llround(release)) << "the release stands after the last frame heard";
        } else {
            // Where the time-stretcher's wandering decides, no more than its window or so.
            double within = resampled ? 1.0 : 2048.0;
            EXPECT_LE(fabs(first - first_due), within) << "first heard: track frame " << first;
            EXPECT_LE(fabs(release - release_due), within) << "released at " << release << ", last heard " << last;
        }
        double *start_gap = resampled ? &largest_start : &wandering_start;
        double *release_gap = resampled ? &largest_release : &wandering_release;
        *start_gap = fmax(*start_gap, fabs(first - first_due));
        *release_gap = fmax(*release_gap, fabs(release - release_due));
        deck_unload_if_stopped(true, 0);
    }
    printf("[ figure ] holds in either direction, frames: at pitch = tempo the first heard at most %.2f from where "
           "the deck stood, the release at most %.2f from the one after the last heard; at pitch != tempo %.0f and "
           "%.0f\n",
           largest_start, largest_release, wandering_start, wandering_release);
}

// The largest step between neighbouring frames of a pair's left channel.
double largest_step(const std::vector<double> &pair, size_t from_frame = 1) {
    double largest = 0.0;
    for (size_t f = from_frame > 0 ? from_frame : 1; f < pair.size() / 2; f++)
        largest = fmax(largest, fabs(pair[2 * f] - pair[2 * f - 2]));
    return largest;
}

// 100 holds, each released after one to four callbacks and the next started
// from where the release stood the deck: at pitch and tempo 1.0 the holds
// join into the track itself, bit for bit (no frame heard twice, none
// skipped); through the real shifter at 0.5/0.5 the track advances by the
// output heard x tempo in all (nothing repeated at a join beyond the
// shifter's own smear) and no join steps further than a few times the
// track's own largest step.
TEST_F(EngineWithShifter, HoldAndReleaseJoinWithoutRepeatingAFrame) {
    const int kCycles = 100;
    std::vector<double> samples;
    for (int64_t f = 0; f < 8 * kRate; f++) { // 8 s of a 220 Hz sine
        double v = 0.6 * sin(2.0 * 3.141592653589793 * 220.0 * (double)f / kRate);
        samples.push_back(v);
        samples.push_back(v);
    }
    std::string path = write_wav("cycles.wav", 2, kRate, samples);
    std::vector<double> track = as_pair(decode(path), 2);
    const double track_step = largest_step(track);
    struct Mode {
        const char *name;
        double ratio; // pitch and tempo
    };
    for (const Mode &mode : {Mode{"bypassed at 1.0", 1.0}, Mode{"shifted at 0.5/0.5", 0.5}}) {
        SCOPED_TRACE(mode.name);
        system_.shift_preset = mode.ratio;
        system_.tempo_preset = mode.ratio;
        Deck *deck = load_standing(path, 0, false);
        std::mt19937 random(24);
        std::vector<double> heard;
        std::vector<size_t> joins; // output frame where each hold after the first begins
        int64_t repeated = 0, skipped = 0;
        double released_s = 0.0;
        for (int cycle = 0; cycle < kCycles; cycle++) {
            double start_s = deck->shown_position_s.load();
            EXPECT_EQ(released_s, start_s) << "cycle " << cycle << ": the hold starts where the release stood";
            deck_hold_forward(true, 0);
            ASSERT_TRUE(deck->playing.load());
            if (cycle > 0)
                joins.push_back(heard.size() / 2);
            int calls = 1 + (int)(random() % 4);
            for (int call = 0; call < calls; call++) {
                std::vector<double> part = pair_of(pull(2), 2, 0);
                heard.insert(heard.end(), part.begin(), part.end());
            }
            deck_hold_release(true, 0);
            released_s = deck->shown_position_s.load();
            // What the hold's output stands for in the track, against where
            // the release says it ended.
            int64_t advanced = llround((released_s - start_s) * kRate);
            int64_t output = (int64_t)calls * kCallFrames;
            int64_t expected = llround((double)output * mode.ratio);
            repeated += expected > advanced ? expected - advanced : 0;
            skipped += advanced > expected ? advanced - expected : 0;
            pull(2); // stopped: only the time text moves
        }
        double join_step = 0.0;
        for (size_t join : joins)
            join_step = fmax(join_step, fabs(heard[2 * join] - heard[2 * join - 2]));
        if (mode.ratio == 1.0) {
            ASSERT_LE(heard.size(), track.size());
            for (size_t i = 0; i < heard.size(); i++)
                ASSERT_EQ(track[i], heard[i]) << "frame " << i / 2 << ": the holds join into the track";
            EXPECT_EQ(0, repeated);
            EXPECT_EQ(0, skipped);
        } else {
            // The shifter smears each hold's ends by a fraction of its window.
            EXPECT_LE(repeated + skipped, (int64_t)kCycles * 256) << "repeated " << repeated << ", skipped " << skipped;
            EXPECT_LE(join_step, 4.0 * track_step) << "the largest step at a join";
        }
        printf("[ figure ] %d holds %s: frames repeated %lld, skipped %lld (per cycle %.1f / %.1f); largest step "
               "at a join %.2f x the track's own\n",
               kCycles, mode.name, (long long)repeated, (long long)skipped, (double)repeated / kCycles,
               (double)skipped / kCycles, join_step / track_step);
        deck_unload_if_stopped(true, 0);
    }
}

// A sampler of a 0.3 s sine of whole periods, which loops seamlessly. Played
// at 1.0 with repeat 2, the shifter passed by, its three plays follow bit
// for bit. Held with repeat 3 through the real shifter, which runs on across
// each loop point, four passes sound: no 256-frame window of them below half
// the median level, and no step near a join above a few times the largest
// one heard inside the first pass. A repeat changed twice within the
// read-ahead of the first end, while held, plays the count last set.
TEST_F(EngineWithShifter, RepeatsFollowSeamlessly) {
    const int kNone = -2; // no change
    struct Row {
        const char *name;
        double shift, tempo;
        int repeat;
        int changed_to, then; // set 0.1 s of the track before its first end, then two callbacks later
    };
    const Row rows[] = {{"played at 1.0, repeat 2", 1.0, 1.0, 2, kNone, kNone},
                        {"held at 0.5/0.5, repeat 3", 0.5, 0.5, 3, kNone, kNone},
                        {"held at 2.0/1.0, repeat 3", 2.0, 1.0, 3, kNone, kNone},
                        {"held at 1.0/0.75, repeat 3", 1.0, 0.75, 3, kNone, kNone},
                        {"held at 0.5/0.5, without end, then 1, then 2", 0.5, 0.5, -1, 1, 2},
                        {"held at 2.0/1.0, 9, then 1, then 3", 2.0, 1.0, 9, 1, 3}};
    const int64_t kFrames = kRate * 3 / 10; // 132 periods of 440 Hz
    std::vector<double> samples;
    for (int64_t f = 0; f < kFrames; f++) {
        double v = 0.8 * sin(2.0 * 3.141592653589793 * 440.0 * (double)f / kRate);
        samples.push_back(v);
        samples.push_back(v);
    }
    std::string path = write_wav("loop.wav", 2, kRate, samples);
    std::vector<double> track = as_pair(decode(path), 2);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        system_.shift_preset = row.shift;
        system_.tempo_preset = row.tempo;
        bool held = row.shift != 1.0 || row.tempo != 1.0;
        Deck *sampler = load_shifted(path, false, 1);
        sampler->repeat.store(row.repeat);
        wait_filled(sampler);
        restart_clock();
        if (held)
            deck_hold_forward(false, 1);
        else
            deck_toggle_play(false, 1);
        std::vector<double> out;
        int repeat = row.repeat;
        if (row.changed_to != kNone) {
            // Changed twice within the read-ahead of the first end: the count last set plays.
            double change_s = (double)kFrames / kRate - 0.1;
            for (int call = 0; call < 400 && !(sampler->shown_position_s.load() >= change_s); call++) {
                std::vector<double> part = pull(2);
                out.insert(out.end(), part.begin(), part.end());
            }
            sampler->repeat.store(row.changed_to);
            for (int call = 0; call < 2; call++) {
                std::vector<double> part = pull(2);
                out.insert(out.end(), part.begin(), part.end());
            }
            sampler->repeat.store(row.then);
            repeat = row.then;
        }
        std::vector<double> rest = pull_until_stopped({sampler}, 2);
        out.insert(out.end(), rest.begin(), rest.end());
        std::vector<double> heard = pair_of(out, 2, 0);
        if (held)
            deck_hold_release(false, 1);
        EXPECT_EQ(0, sampler->repeat.load());
        int passes = repeat + 1;
        if (!held) {
            std::vector<double> all;
            for (int i = 0; i < passes; i++)
                all.insert(all.end(), track.begin(), track.end());
            expect_heard(all, heard, "every play, no frame skipped, none silent");
        } else {
            int64_t first = 0, last = (int64_t)heard.size() / 2 - 1;
            while (first <= last && fabs(heard[(size_t)first * 2]) < 0.01)
                first++;
            while (last >= first && fabs(heard[(size_t)last * 2]) < 0.01)
                last--;
            ASSERT_LT(first, last) << "it sounded";
            // The level of every whole 256-frame window of the sounding part,
            // up to the tail that the stop drains with silence (its last 2048
            // output frames: a time-stretcher may seek into that silence).
            std::vector<double> levels;
            for (int64_t w = first; w + 256 <= last - 2048; w += 256) {
                double peak = 0.0;
                for (int64_t f = w; f < w + 256; f++)
                    peak = fmax(peak, fabs(heard[(size_t)f * 2]));
                levels.push_back(peak);
            }
            std::vector<double> sorted = levels;
            std::sort(sorted.begin(), sorted.end());
            double median = sorted[sorted.size() / 2];
            int below = 0;
            for (double level : levels)
                below += level < 0.5 * median ? 1 : 0;
            EXPECT_EQ(0, below) << "windows below half the median level " << median;
            // The steps near each join (its output frame by the tempo, give or
            // take the shifter's wandering) against those inside pass one.
            double pass_frames = (double)kFrames / row.tempo;
            std::vector<double> inside(heard.begin() + (first + 2048) * 2,
                                       heard.begin() + (first + (int64_t)pass_frames - 2048) * 2);
            double own = largest_step(inside);
            double join_step = 0.0;
            for (int join = 1; join < passes; join++) {
                int64_t at = first + llround(join * pass_frames);
                std::vector<double> around(heard.begin() + (at - 2048) * 2, heard.begin() + (at + 2048) * 2);
                join_step = fmax(join_step, largest_step(around));
            }
            EXPECT_LE(join_step, 2.0 * own) << "the largest step near a join";
            int64_t sounded = llround((double)(last + 1 - first) * row.tempo);
            EXPECT_LE(llabs(sounded - passes * kFrames), 512) << sounded << " track frames sounded";
            printf("[ figure ] loop %s: windows below half the median %d, largest step near a join %.2f x the "
                   "pass's own, track frames sounded %lld of %lld\n",
                   row.name, below, join_step / own, (long long)sounded, (long long)(passes * kFrames));
        }
        deck_unload_if_stopped(false, 1);
    }
}

// A repeat changed once the read-ahead has queued the loop point (168 ms
// before the end, media_buffer_size 200 ms): lowered, the passes it no longer
// allows are not heard; raised, or set without end, they are. Changed twice
// within the read-ahead, with a feeder pass between, the count last set
// holds. Lowered when no feeder pass can come before playback crosses the
// loop mark (256 or 1,024 output frames before it), or once every pass and
// the stop mark of a short sampler are queued, playback itself decides at
// the mark: the count that plays is the one set.
TEST_F(EngineWithShifter, RepeatChangedAfterTheLoopPointWasQueued) {
    const int kNone = -2; // no second change
    struct Case {
        const char *name;
        int64_t frames;    // of the track; 0: 0.3 s
        int32_t target_ms; // read-ahead; 0: the preference's 200 ms
        int before, after, then;
        int64_t before_loop; // output frames before the loop point of the change; -1: once it is queued
        int passes;          // 0: without end (heard for 4 passes, then paused)
    };
    const Case cases[] = {
        {"1 lowered to 0", 0, 0, 1, 0, kNone, -1, 1},
        {"without end lowered to 0", 0, 0, -1, 0, kNone, -1, 1},
        {"2 lowered to 1", 0, 0, 2, 1, kNone, -1, 2},
        {"1 raised to 3", 0, 0, 1, 3, kNone, -1, 4},
        {"1 set without end", 0, 0, 1, -1, kNone, -1, 0},
        {"5133 frames: without end, then 1, then 2", 5133, 0, -1, 1, 2, -1, 3},
        {"5133 frames: 9 lowered to 1, then raised to 3", 5133, 0, 9, 1, 3, -1, 4},
        {"1 lowered to 0 256 frames before the loop point", 0, 0, 1, 0, kNone, 256, 1},
        {"1 lowered to 0 1024 frames before the loop point", 0, 0, 1, 0, kNone, 1024, 1},
        {"0.1 s, every pass queued: 5 lowered to 1", 4800, 1000, 5, 1, kNone, -1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int64_t frames = c.frames > 0 ? c.frames : kRate * 3 / 10;
        std::string path = write_sine("repeat" + std::to_string(frames) + ".wav", 2, kRate, frames, 0.8);
        std::vector<double> track = as_pair(decode(path), 2);
        Deck *sampler = load_shifted(path, false, 2);
        deck_to_start(false, 2);
        if (c.target_ms > 0) {
            EnterCriticalSection(sampler->feeder_lock);
            sampler->target_ms = c.target_ms;
            LeaveCriticalSection(sampler->feeder_lock);
        }
        sampler->repeat.store(c.before);
        wait_filled(sampler);
        restart_clock();
        deck_toggle_play(false, 2);
        std::vector<double> out;
        if (c.before_loop < 0) {
            double change_s = (double)frames / kRate - 0.168;
            for (int call = 0; call < 40 && !(sampler->shown_position_s.load() >= change_s); call++) {
                std::vector<double> part = pull(2);
                out.insert(out.end(), part.begin(), part.end());
            }
        } else {
            // Up to the frame before_loop ahead of the loop point, each call after a feeder pass.
            while ((int64_t)out.size() / 2 < frames - c.before_loop) {
                int64_t left = frames - c.before_loop - (int64_t)out.size() / 2;
                std::vector<double> part = pull(2, (int32_t)(left < kCallFrames ? left : kCallFrames) * 16);
                out.insert(out.end(), part.begin(), part.end());
            }
        }
        // A track shorter than the read-ahead: changed once two loop points are queued.
        for (int call = 0; call < 8 && c.then != kNone && sampler->queue.loop_marks.load() < 2; call++) {
            std::vector<double> part = pull(2);
            out.insert(out.end(), part.begin(), part.end());
        }
        EXPECT_GE(sampler->queue.loop_marks.load(), c.then != kNone ? 2 : 1) << "the loop point is queued";
        sampler->repeat.store(c.after);
        if (c.before_loop >= 0) {
            // Two callbacks with no feeder pass between: playback crosses the mark first.
            for (int call = 0; call < 2; call++) {
                std::vector<double> part((size_t)kCallFrames * 2);
                RenderBuffer buffer = {part.data(), (int32_t)part.size() * 8, (int32_t)part.size() * 8};
                on_audio_render(&buffer, (int)part.size(), 2);
                out.insert(out.end(), part.begin(), part.end());
            }
        }
        if (c.then != kNone) {
            // Two calls: the second one's feeder pass steps (the first found the queue full).
            for (int call = 0; call < 2; call++) {
                std::vector<double> part = pull(2);
                out.insert(out.end(), part.begin(), part.end());
            }
            sampler->repeat.store(c.then);
        }
        int passes = c.passes > 0 ? c.passes : 4;
        if (c.passes > 0) {
            std::vector<double> rest = pull_until_stopped({sampler}, 2);
            out.insert(out.end(), rest.begin(), rest.end());
        } else {
            for (int call = 0; call < 4 * kRate * 3 / 10 / kCallFrames; call++) {
                std::vector<double> part = pull(2);
                out.insert(out.end(), part.begin(), part.end());
            }
            EXPECT_TRUE(sampler->playing.load()) << "still playing";
            deck_toggle_play(false, 2);
            EXPECT_EQ(-1, sampler->repeat.load());
        }
        std::vector<double> expected;
        for (int i = 0; i < passes; i++)
            expected.insert(expected.end(), track.begin(), track.end());
        std::vector<double> heard = pair_of(out, 2, 0);
        if (c.passes == 0) { // paused in the fifth pass: the first four are compared
            ASSERT_GE(heard.size(), expected.size());
            heard.resize(expected.size());
        }
        expect_heard(expected, heard, c.name);
        deck_unload_if_stopped(false, 2);
    }
}

// With media_buffer_size above a second the stop mark at the end is queued
// while the shown position is still more than a second from it: a turn then
// plays the track forward to its end and back to its start.
TEST_F(EngineWithShifter, TurnWhileTheStopMarkIsUnheard) {
    std::string path = write_sine("turn.wav", 2, kRate, kRate * 5 / 2, 0.6); // 2.5 s
    std::vector<double> track = as_pair(decode(path), 2);
    Deck *deck = load_shifted(path, true, 2);
    EnterCriticalSection(&system_.deck_feeder_lock);
    deck->target_ms = 1200;
    LeaveCriticalSection(&system_.deck_feeder_lock);
    wait_filled(deck);
    restart_clock();
    deck_toggle_play(true, 2);
    std::vector<double> out;
    bool turned = false;
    for (int call = 0; call < 200 && !turned; call++) {
        std::vector<double> part = pull(2);
        out.insert(out.end(), part.begin(), part.end());
        EnterCriticalSection(&system_.deck_feeder_lock);
        bool stop_queued = deck->end.phase == kDeckEndStopQueued;
        LeaveCriticalSection(&system_.deck_feeder_lock);
        double p = deck->shown_position_s.load();
        if (stop_queued && p > 1.05 && p < 1.45) {
            deck_toggle_direction(true, 2);
            turned = true;
        }
    }
    ASSERT_TRUE(turned) << "the stop mark was queued more than a second before the end";
    std::vector<double> rest = pull_until_stopped({deck}, 2, 400);
    out.insert(out.end(), rest.begin(), rest.end());
    std::vector<double> expected = track;
    std::vector<double> back = pair_reversed(track);
    expected.insert(expected.end(), back.begin(), back.end());
    expect_heard(expected, pair_of(out, 2, 0), "forward to the end, then back to the start");
}

// ---------------------------------------------------------------- the end of a track

// A stretch of the track as heard: from stream position from towards to,
// frames from..to-1 forward, from-1 down to to backward.
struct HeardSegment {
    int64_t from, to;
    bool reverse;
};

// What a held sampler must sound like: passes from where the hold started,
// each end starting the track over while repeat allows (a repeat changed at
// output frame change_at counts for every end heard after it, and an endless
// one is ended by a repeat of 0 at output frame stop_at), the turn at stream
// position turn_at while output frame turn_heard plays (or, after the stop
// mark, from the end that was met), the stop at the end where repeat ran out.
struct EndModel {
    int64_t length;
    double tempo;
    bool backward;
    int changed_repeat;
    int64_t change_at;
    int64_t stop_at; // -1: never
    bool turn_after_stop;
    int64_t turn_at, turn_heard;
};

std::vector<HeardSegment> end_model_segments(const EndModel &m) {
    std::vector<HeardSegment> segments;
    int repeat = 1;
    bool changed = false, turned = false, reverse = m.backward;
    int64_t position = m.backward ? m.length : 0;
    double heard = 0.0; // output frames
    for (int guard = 0; guard < 20; guard++) {
        int64_t end = reverse ? 0 : m.length;
        double span = (double)llabs(end - position) / m.tempo;
        if (!turned && !m.turn_after_stop && (double)m.turn_heard >= heard && (double)m.turn_heard < heard + span) {
            segments.push_back({position, m.turn_at, reverse});
            heard += (double)llabs(m.turn_at - position) / m.tempo;
            position = m.turn_at;
            reverse = !reverse;
            turned = true;
            continue;
        }
        segments.push_back({position, end, reverse});
        heard += span;
        if (!changed && heard > (double)m.change_at) {
            repeat = m.changed_repeat;
            changed = true;
        }
        if (m.stop_at >= 0 && heard > (double)m.stop_at)
            repeat = 0;
        if (repeat != 0) {
            repeat -= repeat > 0 ? 1 : 0;
            position = reverse ? m.length : 0;
            continue;
        }
        if (m.turn_after_stop && !turned) {
            turned = true;
            reverse = !reverse;
            position = end;
            continue;
        }
        break;
    }
    return segments;
}

// The pair frames of the segments, from the track's pair frames.
std::vector<double> end_model_frames(const std::vector<HeardSegment> &segments, const std::vector<double> &track) {
    std::vector<double> frames;
    for (const HeardSegment &s : segments) {
        if (!s.reverse)
            for (int64_t f = s.from; f < s.to; f++)
                frames.insert(frames.end(), {track[(size_t)f * 2], track[(size_t)f * 2 + 1]});
        else
            for (int64_t f = s.from - 1; f >= s.to; f--)
                frames.insert(frames.end(), {track[(size_t)f * 2], track[(size_t)f * 2 + 1]});
    }
    return frames;
}

// Every end of a held track in one table: {passed by at 1.0, shifted at
// 0.5/0.5, shifted at 2.0/1.0} x {repeat 1 kept, lowered to 0, raised to 2,
// set without end (then ended in the third pass)} once the first loop mark
// is queued x {forward, backward} x {turned in the last pass before its stop
// mark is queued, or after it}. What sounds is checked against the decoded
// track frame by frame at 1.0 and by its length through the shifter (its
// output frames x tempo are the track frames heard); the shown position at
// every pass end, at the hold's start and at its release.
TEST_F(EngineWithShifter, EveryEndOfAHeldTrack) {
    struct Path {
        const char *name;
        double shift, tempo;
    };
    const Path paths[] = {
        {"passed by at 1.0", 1.0, 1.0}, {"shifted at 0.5/0.5", 0.5, 0.5}, {"shifted at 2.0/1.0", 2.0, 1.0}};
    struct Change {
        const char *name;
        int repeat;
        int last_pass; // index of the pass the turn comes in
    };
    const Change changes[] = {
        {"repeat kept", 1, 1}, {"repeat lowered", 0, 0}, {"repeat raised", 2, 2}, {"repeat endless", -1, 2}};
    std::string path = write_sine("ends.wav", 2, kRate, 3 * kRate); // 3 s of 0.5 amplitude
    std::vector<double> track = as_pair(decode(path), 2);
    const int64_t length = (int64_t)track.size() / 2;
    int64_t largest_pass_gap = 0, largest_release_gap = 0;
    for (const Path &p : paths) {
        for (const Change &change : changes) {
            for (bool backward : {false, true}) {
                for (bool after_stop : {false, true}) {
                    std::string name = std::string(p.name) + ", " + change.name +
                                       (backward ? ", backward" : ", forward") +
                                       (after_stop ? ", turned after the stop mark" : ", turned before the stop mark");
                    SCOPED_TRACE(name);
                    system_.shift_preset = p.shift;
                    system_.tempo_preset = p.tempo;
                    Deck *deck = load_shifted(path, false, 3);
                    deck_to_start(false, 3);
                    if (backward)
                        deck_to_end(false, 3); // a sampler too stands at its end
                    // A stop mark queued more than a second before the end, or
                    // only 200 ms before it.
                    EnterCriticalSection(deck->feeder_lock);
                    deck->target_ms = after_stop ? (int32_t)(1400 / p.tempo) : 200; // 1.4 s of track ahead
                    LeaveCriticalSection(deck->feeder_lock);
                    deck->repeat.store(1);
                    wait_filled(deck);
                    pull(2);
                    EXPECT_EQ(backward ? deck->length_s : 0.0, deck->shown_position_s.load()) << "before the hold";
                    if (backward)
                        deck_hold_reverse(false, 3);
                    else
                        deck_hold_forward(false, 3);

                    EndModel model = {length, p.tempo, backward, change.repeat, -1, -1, after_stop, -1, -1};
                    std::vector<double> heard, shown;
                    int pass = 0;
                    bool changed = false, turned = false, ended = false;
                    double shown_before = deck->shown_position_s.load();
                    for (int call = 0; call < 3000 && deck->playing.load(); call++) {
                        std::vector<double> part = pair_of(pull(2), 2, 0);
                        heard.insert(heard.end(), part.begin(), part.end());
                        double now = deck->shown_position_s.load();
                        int64_t heard_frames = (int64_t)heard.size() / 2;
                        if (call == 0) {
                            int64_t gap =
                                llabs(llround(now * kRate) - (backward ? length : 0)) - llround(kCallFrames * p.tempo);
                            EXPECT_LE(llabs(gap), 256) << "shown after the hold's first call: " << now;
                        }
                        if (fabs(now - shown_before) > 1.5) { // a pass end: the track started over
                            pass++;
                            int64_t before_gap = llabs(llround(shown_before * kRate) - (backward ? 0 : length));
                            int64_t after_gap = llabs(llround(now * kRate) - (backward ? length : 0));
                            int64_t call_track = llround(kCallFrames * p.tempo) + 256;
                            EXPECT_LE(before_gap, call_track) << "pass " << pass << " ended showing " << shown_before;
                            EXPECT_LE(after_gap, call_track) << "pass " << pass + 1 << " began showing " << now;
                            largest_pass_gap = std::max(largest_pass_gap, std::max(before_gap, after_gap) -
                                                                              llround(kCallFrames * p.tempo));
                        }
                        shown_before = now;
                        int32_t phase = end_phase(deck);
                        if (!changed && deck->queue.loop_marks.load() >= 1) {
                            deck->repeat.store(change.repeat);
                            model.change_at = heard_frames;
                            changed = true;
                        }
                        if (change.repeat < 0 && changed && !ended && pass == 2) {
                            deck->repeat.store(0); // the endless repeat ended by hand
                            model.stop_at = heard_frames;
                            ended = true;
                        }
                        bool in_window = now > 1.05 && now < deck->length_s - 1.05;
                        bool turn = !turned && in_window &&
                                    (after_stop ? phase == kDeckEndStopQueued
                                                : pass == change.last_pass && phase == kDeckEndReading &&
                                                      fabs(now - deck->length_s / 2) < 0.25);
                        if (turn) {
                            EnterCriticalSection(deck->feeder_lock);
                            model.turn_at = llround(deck->stream->position_s * kRate);
                            LeaveCriticalSection(deck->feeder_lock);
                            model.turn_heard = heard_frames;
                            deck_toggle_direction(false, 3);
                            turned = true;
                        }
                    }
                    ASSERT_FALSE(deck->playing.load()) << "the held sampler stopped at its end";
                    ASSERT_TRUE(turned) << "the turn was made";
                    std::vector<HeardSegment> segments = end_model_segments(model);
                    std::vector<double> expected = end_model_frames(segments, track);
                    if (p.shift == 1.0 && p.tempo == 1.0) {
                        expect_heard(expected, heard, name.c_str());
                    } else {
                        // Sounding: up to the last frame above -40 dB.
                        int64_t last = (int64_t)heard.size() / 2 - 1;
                        while (last >= 0 && fabs(heard[(size_t)last * 2]) < 0.01)
                            last--;
                        int64_t sounded = llround((double)(last + 1) * p.tempo);
                        int64_t want = (int64_t)expected.size() / 2;
                        EXPECT_LE(llabs(sounded - want), 1024 + 256 * (int64_t)segments.size())
                            << sounded << " track frames sounded, " << want << " expected";
                    }
                    // The release stands the sampler where it stopped: the end that was met last.
                    deck_hold_release(false, 3);
                    const HeardSegment &final_segment = segments.back();
                    int64_t release_gap = llabs(llround(deck->shown_position_s.load() * kRate) - final_segment.to);
                    EXPECT_LE(release_gap, 256) << "released at " << deck->shown_position_s.load();
                    largest_release_gap = std::max(largest_release_gap, release_gap);
                    deck_unload_if_stopped(false, 3);
                }
            }
        }
    }
    printf("[ figure ] every end of a held track: shown against heard at a pass end at most %lld frames beyond one "
           "call, at the release %lld frames\n",
           (long long)largest_pass_gap, (long long)largest_release_gap);
}

// ---------------------------------------------------------------- soak

std::atomic<int> g_shifters_made{0};
PitchShifter *counting_create_pitch_shifter() {
    g_shifters_made++;
    return create_pitch_shifter();
}

SIZE_T process_working_set() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
}

// Twelve slots through the real shifter for two minutes of audio, stepped,
// with random loads, holds at both presets, releases, jumps, turns and
// repeats: a slot makes one shifter in all (seeks, turns and loads clear and
// keep the one it has), no frame is torn or not finite, and the working
// set's growth is printed (the bench soaks longer).
TEST_F(EngineWithShifter, SoakOfTwelveSlotsMakesOneShifterPerSlot) {
    g_deck_create_pitch_shifter = counting_create_pitch_shifter;
    g_shifters_made.store(0);
    system_.shift_preset = 0.5;
    system_.tempo_preset = 0.5;
    system_.alt_shift_preset = 2.0;
    system_.alt_tempo_preset = 1.0;
    std::vector<std::string> paths;
    for (int t = 0; t < 3; t++) {
        std::vector<double> mono = fixture_sine(1, kRate, kRate + 4801 * t);
        std::vector<double> stereo;
        for (double v : mono)
            stereo.insert(stereo.end(), {v * 0.2, v * 0.2});
        paths.push_back(write_wav("soak" + std::to_string(t) + ".wav", 2, kRate, stereo));
    }
    for (int s = 0; s < kDeckCount + kSamplerCount; s++)
        load(paths[(size_t)s % paths.size()], s < kDeckCount, s < kDeckCount ? s : s - kDeckCount);
    int loads = kDeckCount + kSamplerCount, clears = 0;
    std::mt19937 random(2024);
    const int calls = 2 * 60 * kRate / kCallFrames;
    SIZE_T start = 0;
    int64_t torn = 0, not_finite = 0;
    for (int call = 0; call < calls; call++) {
        if (call == calls / 2)
            start = process_working_set(); // the first minute grows the blocks, buffers and heap
        bool is_deck = random() % 2 == 0;
        int index = (int)(random() % (is_deck ? 4 : 8));
        switch (random() % 12) {
        case 0:
            if (!is_load_pending(manager_, is_deck, index)) {
                queue_load(paths[random() % paths.size()], is_deck, index);
                loads++;
            }
            break;
        case 1: deck_toggle_play(is_deck, index); break;
        case 2:
            deck_hold_forward(is_deck, index);
            clears++;
            break;
        case 3:
            deck_hold_alt_reverse(is_deck, index);
            clears++;
            break;
        case 4:
        case 5:
            deck_hold_release(is_deck, index);
            clears++;
            break;
        case 6:
            deck_to_start(is_deck, index);
            clears++;
            break;
        case 7:
            deck_to_end(is_deck, index);
            clears++;
            break;
        case 8: deck_toggle_direction(is_deck, index); break;
        default: slot(is_deck, index)->repeat.store((int)(random() % 4) - 1); break;
        }
        std::vector<double> out = pull(2);
        for (size_t i = 0; i < out.size(); i += 2) {
            if (!isfinite(out[i]) || !isfinite(out[i + 1]))
                not_finite++;
            else if (out[i] != out[i + 1])
                torn++;
        }
    }
    SIZE_T end = process_working_set();
    printf("[ figure ] soak of 12 slots through the shifter, 2 min of audio: %d loads, %d seeks, %d shifters made; "
           "working set over the second minute %.1f -> %.1f MB (%+.1f MB)\n",
           loads, clears, g_shifters_made.load(), start / 1048576.0, end / 1048576.0,
           ((double)end - (double)start) / 1048576.0);
    EXPECT_LE(g_shifters_made.load(), kDeckCount + kSamplerCount)
        << "one shifter per slot: none made per seek, turn or load";
    EXPECT_GT(loads, 100);
    EXPECT_GT(clears, 1000);
    EXPECT_EQ(0, torn) << "torn frames";
    EXPECT_EQ(0, not_finite) << "samples that are not finite";
}

// ---------------------------------------------------------------- real time

// What only real time can show: the real feeder threads keep all twelve
// slots ahead of an output that pulls at its own pace. Slot s plays a
// constant 2^-(s+2) without end, so every output frame must hold the sum of
// all twelve exactly; a frame that does not is a slot that ran dry.
TEST_F(EngineRealTime, TwelveSlotsPlayWithoutAnUnderrun) {
    std::vector<Deck *> slots;
    double sum = 0.0;
    for (int s = 0; s < kDeckCount + kSamplerCount; s++) {
        double value = ldexp(1.0, -(s + 2));
        sum += value;
        std::vector<double> samples((size_t)kRate * 2, value); // 1 s
        bool is_deck = s < kDeckCount;
        int index = is_deck ? s : s - kDeckCount;
        std::string path = write_wav("steady" + std::to_string(s) + ".wav", 2, kRate, samples);
        Deck *deck = load(path, is_deck, index);
        deck->repeat.store(-1);
        slots.push_back(deck);
    }
    for (Deck *deck : slots)
        wait_filled(deck);
    for (int s = 0; s < kDeckCount + kSamplerCount; s++)
        deck_toggle_play(s < kDeckCount, s < kDeckCount ? s : s - kDeckCount);
    restart_clock();
    int64_t short_frames = 0, frames = 0;
    for (int call = 0; call < 3 * kRate / kCallFrames; call++) { // 3 s
        std::vector<double> out = pull(2);
        for (size_t i = 0; i < out.size(); i += 2, frames++)
            short_frames += out[i] != sum || out[i + 1] != sum;
    }
    printf("[ figure ] 12 slots in real time: %lld of %lld frames short of a slot\n", (long long)short_frames,
           (long long)frames);
    EXPECT_EQ(0, short_frames) << "a slot ran dry";
    for (int s = 0; s < kDeckCount + kSamplerCount; s++)
        deck_toggle_play(s < kDeckCount, s < kDeckCount ? s : s - kDeckCount);
}

// ---------------------------------------------------------------- stress

struct Puller {
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::atomic<int> torn{0};
    std::atomic<int> not_finite{0};
};

unsigned __stdcall pull_thread(void *argument) {
    Puller *puller = (Puller *)argument;
    std::vector<double> data((size_t)kCallFrames * 8);
    while (!puller->stop.load()) {
        int channels = 2 << (puller->calls.load() % 3); // 2, 4, 8
        RenderBuffer buffer = {data.data(), (int32_t)data.size() * 8, kCallFrames * channels * 8};
        on_audio_render(&buffer, kCallFrames * channels, channels);
        for (int i = 0; i < kCallFrames * channels; i += 2) {
            if (!isfinite(data[(size_t)i]) || !isfinite(data[(size_t)i + 1]))
                puller->not_finite++;
            else if (data[(size_t)i] != data[(size_t)i + 1])
                puller->torn++;
        }
        puller->calls++;
        Sleep(2);
    }
    return 0;
}

// Loads, unloads, seeks, holds, direction changes and repeats on all twelve
// slots for a bounded time while another thread pulls audio. Every track has
// the same value in both channels of a frame, so a frame torn between two
// blocks or two positions shows as a pair that differs.
TEST_F(EngineRealTime, EveryOperationOnEverySlotWhileAudioIsPulled) {
    std::vector<std::string> paths;
    for (int t = 0; t < 3; t++) {
        std::vector<double> mono = fixture_sine(1, kRate, kRate / 5 + 997 * t);
        std::vector<double> stereo;
        for (double v : mono) {
            stereo.push_back(v * 0.1);
            stereo.push_back(v * 0.1);
        }
        paths.push_back(write_wav("stress" + std::to_string(t) + ".wav", 2, kRate, stereo));
    }
    Puller puller;
    HANDLE thread = (HANDLE)_beginthreadex(nullptr, 0, pull_thread, &puller, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    std::mt19937 random(12345);
    DWORD start = GetTickCount();
    int operations = 0;
    while (GetTickCount() - start < 3000) {
        bool is_deck = random() % 2 == 0;
        int index = (int)(random() % (is_deck ? 4 : 8));
        switch (random() % 11) {
        case 0:
            if (!is_load_pending(manager_, is_deck, index))
                queue_track_load(manager_, paths[random() % paths.size()].c_str(), is_deck, index);
            break;
        case 1: deck_unload_if_stopped(is_deck, index); break;
        case 2: deck_toggle_play(is_deck, index); break;
        case 3: deck_hold_forward(is_deck, index); break;
        case 4: deck_hold_reverse(is_deck, index); break;
        case 5: deck_hold_alt_forward(is_deck, index); break;
        case 6: deck_hold_release(is_deck, index); break;
        case 7: deck_to_start(is_deck, index); break;
        case 8: deck_to_end(is_deck, index); break;
        case 9: deck_toggle_direction(is_deck, index); break;
        default: slot(is_deck, index)->repeat.store((int)(random() % 4) - 1); break;
        }
        operations++;
        Sleep(random() % 3);
    }
    puller.stop.store(true);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_GT(operations, 100);
    EXPECT_GT(puller.calls.load(), 100);
    EXPECT_EQ(0, puller.torn.load()) << "torn frames";
    EXPECT_EQ(0, puller.not_finite.load()) << "samples that are not finite";
}

} // namespace
