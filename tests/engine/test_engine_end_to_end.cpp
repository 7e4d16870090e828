// The engine end to end, as a user plays it: real WAV files loaded through the
// real disk I/O manager and the real vorn-waveform.dll, the real feeder
// threads, the transport, and the render callback pulled in 1024-frame calls
// at real-time pace, with a pitch shifter that adds latency. What comes out
// is checked frame by frame against the decoded track: every frame heard
// forward and backward, a repeat's loop point, the routing of decks and
// samplers, a cue released near the end, a load finishing while a decode pass
// holds the disk I/O thread, render buffers smaller than asked, stale cache
// files, and the audio output deleted while the feeders run. Then a bounded
// stress run of every operation on all twelve slots while audio is pulled.
#include <gtest/gtest.h>
#include <math.h>
#include <process.h>
#include <stdio.h>
#include <windows.h>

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
#include "tests/engine/engine_render_support.h"
#include "tests/io/test_cache_support.h"
#include "tests/plugins/input_plugin_env.h"
#include "tests/plugins/input_plugin_test.h"
#include "tests/plugins/wav_writer.h"

static ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new InputPluginTestEnvironment({"vorn-waveform.dll"}, true));

namespace {

const int kRate = 48000;
const int kCallFrames = 1024;
const int kLatencyFrames = 1500;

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

// The frames of an output pair: first channel (from 0) of each frame.
std::vector<double> pair_of(const std::vector<double> &out, int channel_count, int first_channel) {
    std::vector<double> pair;
    for (size_t f = 0; f + (size_t)channel_count <= out.size(); f += (size_t)channel_count) {
        pair.push_back(out[f + (size_t)first_channel]);
        pair.push_back(out[f + (size_t)first_channel + 1]);
    }
    return pair;
}

// What a track sounds like on a pair: its first two channels (a mono track on both).
std::vector<double> as_pair(const std::vector<double> &track, int channels) {
    std::vector<double> pair;
    for (size_t f = 0; f + (size_t)channels <= track.size(); f += (size_t)channels) {
        pair.push_back(track[f]);
        pair.push_back(track[f + (channels > 1 ? 1 : 0)]);
    }
    return pair;
}

std::vector<double> pair_reversed(const std::vector<double> &pair) {
    std::vector<double> reversed;
    for (size_t f = pair.size() / 2; f-- > 0;) {
        reversed.push_back(pair[2 * f]);
        reversed.push_back(pair[2 * f + 1]);
    }
    return reversed;
}

// heard must be expected followed by silence only; the first mismatch is named.
void expect_heard(const std::vector<double> &expected, const std::vector<double> &heard, const char *what) {
    ASSERT_GE(heard.size(), expected.size()) << what << ": shorter than the track";
    for (size_t i = 0; i < expected.size(); i++)
        ASSERT_EQ(expected[i], heard[i]) << what << ": frame " << i / 2 << " of " << expected.size() / 2;
    for (size_t i = expected.size(); i < heard.size(); i++)
        ASSERT_EQ(0.0, heard[i]) << what << ": not silent after the track, frame " << i / 2;
}

class EngineEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        set_preferences("");
        reset_cache_registry();
        g_peak_store = peak_store_construct();
        ASSERT_NE(nullptr, g_peak_store);
        g_deck_create_pitch_shifter = make_latency_shifter;
        sources_ = g_env.root + "e2e\\";
        CreateDirectoryA(sources_.c_str(), nullptr);
        manager_ = disk_io_manager_construct();
        ASSERT_NE(nullptr, manager_);
        g_disk_io_manager = manager_;
        ASSERT_NE(nullptr, render_system_construct(&system_));
        built_ = true;
        system_.deck_prefill_hook.store(on_decks_prefill);
        system_.sampler_prefill_hook.store(on_samplers_prefill);
        g_render_system = &system_;
        QueryPerformanceFrequency(&frequency_);
        QueryPerformanceCounter(&next_call_);
    }
    void TearDown() override {
        // The program's order: the output is gone, then the engine, then the loads.
        g_render_system = nullptr;
        if (built_)
            render_system_destroy(&system_);
        g_disk_io_manager = nullptr;
        disk_io_manager_destroy(manager_);
        peak_store_destroy(g_peak_store);
        g_peak_store = nullptr;
        g_deck_create_pitch_shifter = create_pitch_shifter;
        preferences_clear_opened_device();
        g_audio_streamer = nullptr;
        reset_cache_registry();
        EXPECT_EQ(0, DelayPitchShifter::live) << "every pitch shifter destroyed";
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

    Deck *slot(bool is_deck, int index) {
        return is_deck ? system_.decks.items[index] : system_.samplers.items[index];
    }
    // Loads and waits, bounded, until the feeder attached the stream.
    Deck *load(const std::string &path, bool is_deck, int index) {
        Deck *deck = slot(is_deck, index);
        CacheStream *before = deck->stream;
        EXPECT_TRUE(queue_track_load(manager_, path.c_str(), is_deck, index));
        for (int i = 0; i < 4000 && (is_load_pending(manager_, is_deck, index) || deck->stream == before); i++)
            Sleep(2);
        EXPECT_FALSE(is_load_pending(manager_, is_deck, index)) << "the load was attached";
        return deck;
    }
    // Waits, bounded, until the read-ahead holds target_ms or has met the end.
    void wait_filled(Deck *deck) {
        CRITICAL_SECTION *lock = render_system_feeder_lock(
            &system_, deck == slot(true, 0) || deck == slot(true, 1) || deck == slot(true, 2) || deck == slot(true, 3));
        for (int i = 0; i < 2000; i++) {
            EnterCriticalSection(lock);
            bool full = deck->end_queued ||
                        deck->queue.queued_bytes.load() >= (int64_t)deck->channels * kRate * 8 * deck->target_ms / 1000;
            LeaveCriticalSection(lock);
            if (full)
                return;
            Sleep(2);
        }
        ADD_FAILURE() << "the read-ahead never filled";
    }

    // One render callback at real-time pace; what it wrote.
    std::vector<double> pull(int channel_count, int32_t size_bytes = -1, int32_t capacity = -1) {
        LARGE_INTEGER now;
        next_call_.QuadPart += frequency_.QuadPart * kCallFrames / kRate;
        QueryPerformanceCounter(&now);
        if (now.QuadPart < next_call_.QuadPart)
            Sleep((DWORD)((next_call_.QuadPart - now.QuadPart) * 1000 / frequency_.QuadPart));
        else
            next_call_ = now; // late: no catching up in a burst
        std::vector<double> data((size_t)kCallFrames * channel_count + 64, 7.0);
        int32_t full = kCallFrames * channel_count * 8;
        RenderBuffer buffer = {data.data(), capacity < 0 ? full : capacity, size_bytes < 0 ? full : size_bytes};
        on_audio_render(&buffer, kCallFrames * channel_count, channel_count);
        int usable = render_buffer_usable_samples(&buffer, kCallFrames * channel_count, channel_count);
        for (size_t i = (size_t)usable; i < data.size(); i++)
            EXPECT_EQ(7.0, data[i]) << "written past the buffer";
        data.resize((size_t)usable);
        return data;
    }
    // Pulls until none of the slots plays any more, and two calls after.
    std::vector<double> pull_until_stopped(const std::vector<Deck *> &decks, int channel_count, int max_calls = 400) {
        std::vector<double> out;
        int after = 0;
        for (int call = 0; call < max_calls && after < 2; call++) {
            std::vector<double> part = pull(channel_count);
            out.insert(out.end(), part.begin(), part.end());
            bool any = false;
            for (Deck *deck : decks)
                any = any || deck->playing.load();
            if (!any)
                after++;
        }
        EXPECT_EQ(2, after) << "playback never ended";
        return out;
    }
    void restart_clock() {
        QueryPerformanceCounter(&next_call_);
    }

    DiskIoManager *manager_ = nullptr;
    RenderSystem system_ = {};
    bool built_ = false;
    std::string sources_;
    LARGE_INTEGER frequency_ = {};
    LARGE_INTEGER next_call_ = {};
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
    };
    int n = 0;
    for (const PlayCase &c : cases) {
        SCOPED_TRACE(c.name);
        // 0.5 s: whole milliseconds, so the seek to the end lands on the last frame.
        std::string path =
            write_sine("play" + std::to_string(n) + ".wav", c.channels, c.source_rate, c.source_rate / 2, 0.9);
        int index = n++ % 4;
        std::vector<double> track = decode(path);
        ASSERT_EQ((size_t)(kRate / 2 * c.channels), track.size());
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

// ---------------------------------------------------------------- loop point

TEST_F(EngineEndToEnd, RepeatsFollowSeamlessly) {
    std::string path = write_sine("loop.wav", 2, kRate, kRate * 3 / 10, 0.8); // 0.3 s
    std::vector<double> track = as_pair(decode(path), 2);
    Deck *sampler = load(path, false, 1);
    sampler->repeat.store(2);
    wait_filled(sampler);
    restart_clock();
    deck_toggle_play(false, 1);
    std::vector<double> out = pull_until_stopped({sampler}, 2);
    std::vector<double> three;
    for (int i = 0; i < 3; i++)
        three.insert(three.end(), track.begin(), track.end());
    expect_heard(three, pair_of(out, 2, 0), "three plays, no frame skipped, none silent");
    EXPECT_EQ(0, sampler->repeat.load());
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
    int64_t from = (int64_t)(trunc(x * 1000.0) * kRate / 1000.0);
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
    for (int i = 0; i < 2000 && !deck->stream; i++)
        Sleep(2);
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
TEST_F(EngineEndToEnd, EveryOperationOnEverySlotWhileAudioIsPulled) {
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
