// The disk I/O manager with the real vorn-waveform.dll loaded by the real
// loader from a real ext folder, WAV fixtures and fake decoders registered
// beside it: a queued load becomes a ready cache stream whose file holds the
// decoded samples in the preference's format, loudness on and off, reuse of
// an existing cache file, loads that fail, several loads attached together,
// the pending tests, shutdown with jobs queued, and a real disk I/O thread
// decoding while the test thread queues.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>
#include <process.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "engine/deck.h"
#include "engine/deck_render.h"
#include "engine/track_install.h"
#include "fileio/file_reader.h"
#include "tests/plugins/input_plugin_env.h"
#include "tests/plugins/input_plugin_test.h"
#include "io/cache_format.h"
#include "io/cache_registry.h"
#include "io/cache_stream.h"
#include "io/disk_io_manager.h"
#include "io/peak_store.h"
#include "io/track_peaks.h"
#include "toolkit/base/worker_threads.h"
#include "plugin_api/input_source.h"
#include "plugin_api/service_records.h"
#include "pluginhost/service_lookup.h"
#include "pluginhost/service_registry.h"
#include "prefs/app_folders.h"
#include "tests/io/test_cache_support.h"
#include "tests/plugins/wav_writer.h"
#include "tests/fileio/fileio_fake_syscalls.h"
#include "io/cache_completion.h"

static ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new InputPluginTestEnvironment({"vorn-waveform.dll"}, true));

namespace {

// ---------------------------------------------------------------- fake decoders

// What a ".fake" path decodes to: channels, samples in all (-1: endless), and
// an optional event the decoder waits on before its read number wait_at_read.
struct FakeSpec {
    int channels = 2;
    int64_t sample_count = 0;
    HANDLE gate = nullptr;
    int wait_at_read = -1;
};

struct FakeCounters {
    std::atomic<int> made{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> reads{0};
    std::atomic<int> reads_off_disk_thread{0};
    std::atomic<int> gate_timeouts{0};
    DWORD disk_thread_id = 0; // 0: not checked
};

std::map<std::string, FakeSpec> g_fake_specs; // test thread only
FakeCounters g_fake;

// A known value per sample index, exact in every cache format after scaling.
double fake_value(int64_t i) {
    return (double)((i % 256) - 128) / 256.0;
}

class FakeInput final : public InputSource {
public:
    FakeSpec spec;
    int64_t delivered = 0;
    int read_number = 0;
    void Destroy(int) override {
        g_fake.destroyed++;
        delete this;
    }
    const char *GetType() override {
        return "FAKE";
    }
    const char *GetFilePath() override {
        return "";
    }
    int GetChannelCount() override {
        return spec.channels;
    }
    double GetSampleRate() override {
        return 48000.0;
    }
    double GetLength() override {
        return 0;
    }
    int GetBitDepth() override {
        return 16;
    }
    double GetPosition() override {
        return 0;
    }
    void DoesNothing() override {}
    int Read(double *buffer, int sample_count) override {
        g_fake.reads++;
        if (g_fake.disk_thread_id && GetCurrentThreadId() != g_fake.disk_thread_id)
            g_fake.reads_off_disk_thread++;
        if (spec.gate && read_number++ == spec.wait_at_read && WaitForSingleObject(spec.gate, 20000) != WAIT_OBJECT_0)
            g_fake.gate_timeouts++;
        int n = sample_count;
        if (spec.sample_count >= 0 && spec.sample_count - delivered < n)
            n = (int)(spec.sample_count - delivered);
        for (int i = 0; i < n; i++)
            buffer[i] = fake_value(delivered + i);
        delivered += n;
        return n;
    }
    bool ReturnsFalse() override {
        return false;
    }
    int ReturnsMinusOne() override {
        return -1;
    }
};

InputSource *fake_create_for_file(const char *path) {
    auto it = g_fake_specs.find(path);
    if (it == g_fake_specs.end())
        return nullptr;
    FakeInput *input = new FakeInput;
    input->spec = it->second;
    g_fake.made++;
    return input;
}

InputServiceRecord g_fake_record = {nullptr, fake_create_for_file};

std::vector<double> fake_samples(int64_t sample_count) {
    std::vector<double> samples((size_t)sample_count);
    for (int64_t i = 0; i < sample_count; i++)
        samples[(size_t)i] = fake_value(i);
    return samples;
}

// ---------------------------------------------------------------- helpers

std::vector<unsigned char> read_bytes(const std::string &path) {
    std::vector<unsigned char> bytes;
    FileReader reader;
    file_reader_open(&reader, path.c_str(), 0, 65536, 1);
    if (file_reader_is_open(&reader)) {
        bytes.resize((size_t)file_reader_get_size(&reader));
        if (!bytes.empty())
            bytes.resize((size_t)file_reader_read(&reader, bytes.data(), (int)bytes.size()));
    }
    file_reader_close(&reader);
    return bytes;
}

std::string cache_path_of(const std::string &source) {
    Utf8String out;
    utf8_string_construct(&out);
    build_cache_path(source.c_str(), &out);
    std::string path = utf8_string_get(&out);
    utf8_string_destroy(&out);
    return path;
}

int job_count(DiskIoManager *manager) {
    EnterCriticalSection(&manager->job_list_lock);
    int count = manager->jobs.count;
    LeaveCriticalSection(&manager->job_list_lock);
    return count;
}

CacheStream *ready_stream(DiskIoManager *manager, bool is_deck, int index) {
    return disk_io_ready_stream(manager, is_deck, index);
}

// One pass as the disk I/O thread runs it.
void run_pass(DiskIoManager *manager) {
    EnterCriticalSection(&manager->threads.lock);
    disk_io_remove_leftovers(manager);
    while (!disk_io_step(manager)) {
    }
    LeaveCriticalSection(&manager->threads.lock);
}

void run_until_idle(DiskIoManager *manager) {
    for (int pass = 0; pass < 100 && job_count(manager) > 0; pass++)
        run_pass(manager);
}

PitchShifter *no_pitch_shifter() {
    return nullptr;
}

struct TestDecks {
    DeckList list = {};
    explicit TestDecks(int count) {
        for (int i = 0; i < count; i++) {
            Deck *deck = new Deck;
            deck_construct(deck);
            deck_list_append(&list, deck);
        }
    }
    ~TestDecks() {
        deck_list_destroy(&list);
    }
    Deck *at(int i) {
        return list.items[i];
    }
};

class DiskIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_preferences(48000, 0, 1, false);
        reset_cache_registry();
        g_peak_store = peak_store_construct();
        ASSERT_NE(nullptr, g_peak_store);
        g_deck_create_pitch_shifter = no_pitch_shifter;
        if (!fake_registered_) {
            register_service("input", &g_fake_record);
            fake_registered_ = true;
        }
        g_fake_specs.clear();
        g_fake.made = g_fake.destroyed = g_fake.reads = g_fake.reads_off_disk_thread = g_fake.gate_timeouts = 0;
        g_fake.disk_thread_id = 0;
        sources_ = g_env.root + "sources\\";
        CreateDirectoryA(sources_.c_str(), nullptr);
    }
    void TearDown() override {
        g_disk_io_manager = nullptr;
        disk_io_manager_destroy(manager_);
        manager_ = nullptr;
        peak_store_destroy(g_peak_store);
        g_peak_store = nullptr;
        reset_cache_registry();
        test_remove_tree(sources_);
        test_remove_tree(g_env.data_folder + "cache\\");
        g_deck_create_pitch_shifter = create_pitch_shifter;
        set_preferences(48000, 0, 1, false);
    }

    static void set_preferences(int rate, int code, int write_mode, bool normalise, const char *extra = "") {
        char text[512];
        snprintf(text, sizeof(text),
                 "{ \"audio_device_samplerate\": %d, \"antidote_bit_depth\": %d, \"disk_write_mode\": %d,"
                 " \"disk_read_mode\": 2, \"resample_mode\": 2, \"ebur128_normalization\": %s,"
                 " \"disk_io_sleepstep\": 1 %s }",
                 rate, code, write_mode, normalise ? "true" : "false", extra);
        ASSERT_TRUE(input_plugin_env_set_preferences(&g_env, text));
    }

    // A manager whose thread is stopped at once: the test drives the steps.
    DiskIoManager *make_stepped_manager() {
        manager_ = disk_io_manager_construct();
        EXPECT_NE(nullptr, manager_);
        if (manager_)
            worker_threads_stop(&manager_->threads);
        return manager_;
    }

    std::string write_wav(const std::string &name, int channels, int64_t frames, const FixtureTags &tags = {},
                          FixtureSampleFormat format = kFixturePcm16) {
        std::string path = sources_ + name;
        FixtureAudio audio{kFixtureWav, format, channels, 48000, tags};
        EXPECT_TRUE(fixture_write_file(path, fixture_encode(audio, fixture_sine(channels, 48000, frames))));
        return path;
    }

    // The fake decoder ignores the file, but a cache file is tied to the size
    // and write time of one that exists.
    std::string add_fake(const std::string &name, int channels, int64_t sample_count) {
        std::string path = sources_ + name;
        EXPECT_TRUE(fixture_write_file(path, {'f', 'a', 'k', 'e'}));
        FakeSpec spec;
        spec.channels = channels;
        spec.sample_count = sample_count;
        g_fake_specs[path] = spec;
        return path;
    }

    // What the plug-in decodes the file to, at the device rate.
    static std::vector<double> decode(const std::string &path) {
        std::vector<double> samples = input_decode_file(path);
        EXPECT_FALSE(samples.empty()) << "no plug-in decodes " << path;
        return samples;
    }

    static bool fake_registered_;
    DiskIoManager *manager_ = nullptr;
    std::string sources_;
};

bool DiskIoTest::fake_registered_ = false;

// ---------------------------------------------------------------- one load

TEST_F(DiskIoTest, QueuedLoadBecomesReadyStreamWithTheDecodedSamples) {
    struct Case {
        const char *name;
        int code, write_mode, channels;
        FixtureSampleFormat format;
    };
    const Case cases[] = {
        {"16-bit, buffered", 0, 1, 2, kFixturePcm16},
        {"24-bit, buffered", 1, 1, 2, kFixturePcm24},
        {"32-bit, synchronous", 2, 0, 2, kFixturePcm32},
        {"single, buffered, mono", 3, 1, 1, kFixtureFloat32},
        {"double, buffered, 3 channels", 4, 1, 3, kFixtureFloat64},
        {"16-bit, unbuffered: padded to 4096 bytes", 0, 3, 2, kFixturePcm16},
    };
    int slot = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_preferences(48000, c.code, c.write_mode, false);
        DiskIoManager *manager = make_stepped_manager();
        ASSERT_NE(nullptr, manager);
        bool is_deck = slot % 2 == 0;
        int index = slot++ % 4;
        FixtureTags tags;
        tags.title = "Night Train";
        tags.artist = "The Band";
        std::string source = write_wav("track.wav", c.channels, 9607, tags, c.format);
        std::vector<double> decoded = decode(source);
        ASSERT_FALSE(decoded.empty());

        ASSERT_TRUE(queue_track_load(manager, source.c_str(), is_deck, index));
        EXPECT_TRUE(is_load_pending(manager, is_deck, index));
        EXPECT_EQ(c.code, manager->sample_format.load());
        run_until_idle(manager);
        ASSERT_EQ(0, job_count(manager));

        CacheStream *stream = ready_stream(manager, is_deck, index);
        ASSERT_NE(nullptr, stream);
        EXPECT_TRUE(is_load_pending(manager, is_deck, index)) << "a ready stream is still pending";
        EXPECT_STREQ("Night Train", utf8_string_get(&stream->title));
        EXPECT_STREQ("The Band", utf8_string_get(&stream->artist));
        EXPECT_STREQ(source.c_str(), utf8_string_get(&stream->source_path));
        EXPECT_EQ(c.channels, stream->channels);
        EXPECT_EQ(48000.0, stream->source_rate);
        EXPECT_EQ(c.code, stream->sample_format);
        EXPECT_EQ(0.0, stream->position_s) << "peak collection hands the stream on at its start";

        std::vector<unsigned char> expected = cache_bytes(c.code, decoded);
        if (c.write_mode == 3)
            expected.resize((expected.size() + 4095) / 4096 * 4096, 0);
        std::vector<unsigned char> stored = read_bytes(cache_path_of(source));
        ASSERT_EQ(expected.size(), stored.size());
        EXPECT_TRUE(expected == stored) << "cache file bytes";

        int64_t frames = (int64_t)expected.size() / cache_format_bytes_per_sample(c.code) / c.channels;
        PeakBuffer *peaks = peak_store_buffer(g_peak_store, is_deck, index);
        EXPECT_EQ((uint64_t)(2 * (frames / 120)), peaks->count);
        EXPECT_FALSE(peaks->visible) << "shown only at attach";
        // Collected while writing: the same pairs a read of the file gives.
        std::vector<float> collected(peaks->values, peaks->values + peaks->count);
        ASSERT_TRUE(compute_track_peaks(g_peak_store, stream, is_deck, index));
        EXPECT_TRUE(collected == std::vector<float>(peaks->values, peaks->values + peaks->count))
            << "peaks collected while writing differ from the file's";

        // The feeder attaches it: the deck owns the stream, the peaks show.
        TestDecks decks(is_deck ? 4 : 8);
        track_install_ready(manager, &decks.list, is_deck);
        EXPECT_EQ(stream, decks.at(index)->stream);
        EXPECT_TRUE(peaks->visible);
        EXPECT_FALSE(is_load_pending(manager, is_deck, index));
        EXPECT_FALSE(has_pending_loads(manager));

        disk_io_manager_destroy(manager);
        manager_ = nullptr;
    }
}

TEST_F(DiskIoTest, TitleFromTagsOrFileName) {
    struct Case {
        const char *name;
        const char *file_name;
        const char *title;
    };
    const Case cases[] = {
        {"two dots", "song.name.mp3", "song.name"},  {"only an extension", ".mp3", ""},
        {"no extension", "track", "track"},          {"dot in a folder only", "some.dir\\track", "some.dir\\track"},
        {"forward slash", "a.b/track", "a.b/track"}, {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Utf8String title;
        utf8_string_construct(&title);
        title_from_file_name(c.file_name, &title);
        EXPECT_STREQ(c.title, utf8_string_get(&title));
        utf8_string_destroy(&title);
    }

    // A WAV without a title tag is named after its file; the artist is empty.
    DiskIoManager *manager = make_stepped_manager();
    std::string source = write_wav("Evening.Mix.wav", 2, 4800);
    ASSERT_TRUE(queue_track_load(manager, source.c_str(), true, 0));
    run_until_idle(manager);
    CacheStream *stream = ready_stream(manager, true, 0);
    ASSERT_NE(nullptr, stream);
    EXPECT_STREQ("Evening.Mix", utf8_string_get(&stream->title));
    EXPECT_STREQ("", utf8_string_get(&stream->artist));
}

// ---------------------------------------------------------------- loudness

TEST_F(DiskIoTest, LoudnessMeasuredOnlyWithNormalisationOn) {
    std::string source = write_wav("loud.wav", 2, 48000 * 3);
    std::vector<double> decoded = decode(source);
    // The same samples through libebur128 directly, at the device rate.
    ebur128_state *meter = ebur128_init(2, 48000, EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_M);
    ASSERT_NE(nullptr, meter);
    ebur128_set_channel(meter, 0, EBUR128_LEFT);
    ebur128_set_channel(meter, 1, EBUR128_RIGHT);
    ebur128_add_frames_double(meter, decoded.data(), decoded.size() / 2);
    double integrated = 0;
    ASSERT_EQ(EBUR128_SUCCESS, ebur128_loudness_global(meter, &integrated));
    ebur128_destroy(&meter);

    struct Case {
        const char *name;
        bool normalise;
    };
    const Case cases[] = {{"on", true}, {"off", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_preferences(48000, 0, 1, c.normalise, ", \"ebur128_mode\": 2, \"ebur128_downward_only\": false");
        reset_cache_registry();
        DiskIoManager *manager = make_stepped_manager();
        ASSERT_TRUE(queue_track_load(manager, source.c_str(), true, 1));
        run_until_idle(manager);
        CacheStream *stream = ready_stream(manager, true, 1);
        ASSERT_NE(nullptr, stream);
        const LoudnessInfo &info = stream->loudness;
        EXPECT_EQ(c.normalise, info.normalise);
        EXPECT_FALSE(info.downward_only);
        if (c.normalise) {
            EXPECT_EQ(7, info.mode_mask);
            EXPECT_NEAR(integrated, info.integrated, 1e-9);
            EXPECT_NEAR(-23.0 - integrated, info.gain_db, 1e-9);
            EXPECT_GT(info.max_momentary, -INFINITY);
        } else {
            EXPECT_EQ(-INFINITY, info.integrated);
            EXPECT_EQ(-INFINITY, info.gain_db);
            EXPECT_EQ(-INFINITY, info.max_momentary);
        }
        disk_io_manager_destroy(manager);
        manager_ = nullptr;
    }
}

// ---------------------------------------------------------------- reuse

TEST_F(DiskIoTest, CompleteCacheFileIsReusedUnchangedButMeasuredAgain) {
    set_preferences(48000, 0, 1, true, ", \"ebur128_mode\": 2");
    std::string source = add_fake("again.fake", 2, 48000 * 2); // 1 s: long enough to measure
    std::string cache = cache_path_of(source);
    DiskIoManager *manager = make_stepped_manager();
    ASSERT_TRUE(queue_track_load(manager, source.c_str(), false, 4));
    run_until_idle(manager);
    ASSERT_NE(nullptr, ready_stream(manager, false, 4)) << "the first load, kept in its map";
    std::vector<unsigned char> first_bytes = read_bytes(cache);
    ASSERT_FALSE(first_bytes.empty());

    ASSERT_TRUE(queue_track_load(manager, source.c_str(), false, 5));
    ASSERT_EQ(1, job_count(manager));
    EXPECT_EQ(nullptr, manager->jobs.items[0]->writer) << "no writer for a complete file";
    run_until_idle(manager);
    CacheStream *stream = ready_stream(manager, false, 5);
    ASSERT_NE(nullptr, stream);
    EXPECT_TRUE(read_bytes(cache) == first_bytes) << "the file keeps its bytes";
    EXPECT_GT(stream->loudness.integrated, -INFINITY) << "the source was decoded for the measurement";
    EXPECT_EQ(2, g_fake.made.load()) << "both loads decoded";
}

// An existing cache file that is not known to be complete and of this load's
// format is never played: one left half written, one of another sample
// format, one at another device rate or channel count, one whose record no
// longer fits its size. Each is decoded again, and the stream plays the
// source's own samples.
TEST_F(DiskIoTest, StaleCacheFileIsDecodedAgain) {
    struct Case {
        const char *name;
        bool record;                 // a completion record is left beside the file
        int format_offset;           // added to the record's format code
        double rate;                 // the record's rate
        int channels;                // the record's channel count
        int64_t size_offset;         // added to the record's byte count
        int64_t source_size_offset;  // added to the record's source size
        uint64_t source_time_offset; // added to the record's source write time
    };
    const Case cases[] = {
        {"half written, no record", false, 0, 48000, 2, 0, 0, 0},
        {"another sample format", true, 4, 48000, 2, 0, 0, 0},
        {"another device rate", true, 0, 44100, 2, 0, 0, 0},
        {"another channel count", true, 0, 48000, 1, 0, 0, 0},
        {"record of another size", true, 0, 48000, 2, 8, 0, 0},
        {"a source of another size", true, 0, 48000, 2, 0, 1, 0},
        {"a source written 100 ns later", true, 0, 48000, 2, 0, 0, 1},
    };
    const int64_t kSamples = 4096 * 2 + 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_cache_registry();
        DiskIoManager *manager = make_stepped_manager();
        std::string source = add_fake("stale.fake", 2, kSamples);
        std::string cache = cache_path_of(source);
        // What an earlier run left: bytes of another format that would play
        // as loud noise (doubles read as 16-bit), half the track long.
        std::vector<unsigned char> stale = cache_bytes(4, fake_samples(kSamples / 2));
        ASSERT_TRUE(fixture_write_file(cache, std::vector<uint8_t>(stale.begin(), stale.end())));
        if (c.record) {
            CacheCompletion record = {
                0 + c.format_offset, c.rate, c.channels, (int64_t)stale.size() + c.size_offset, -1, 0};
            ASSERT_TRUE(cache_completion_set_source(&record, source.c_str()));
            record.source_bytes += c.source_size_offset;
            record.source_write_time += c.source_time_offset;
            ASSERT_TRUE(cache_completion_write(cache.c_str(), &record));
        }
        ASSERT_TRUE(queue_track_load(manager, source.c_str(), true, 0));
        EXPECT_NE(nullptr, manager->jobs.items[0]->writer) << "written again";
        EXPECT_EQ(cache, utf8_string_get(&manager->jobs.items[0]->cache_path)) << "no stream holds the old file";
        run_until_idle(manager);
        ASSERT_NE(nullptr, ready_stream(manager, true, 0));
        EXPECT_TRUE(read_bytes(cache) == cache_bytes(0, fake_samples(kSamples)));
        CacheCompletion now = {0, 48000.0, 2, 0};
        EXPECT_FALSE(cache_completion_matches(cache.c_str(), &now)) << "a source not known matches nothing";
        ASSERT_TRUE(cache_completion_set_source(&now, source.c_str()));
        EXPECT_TRUE(cache_completion_matches(cache.c_str(), &now)) << "complete now, with its record";
        disk_io_manager_destroy(manager);
        manager_ = nullptr;
    }
}

// A source rewritten while its old cache file is in use: the stream that
// holds the old file and the load queued on a newer version keep theirs;
// each changed version gets the next free variant of the name, and a load of
// a version already queued shares that load's file.
TEST_F(DiskIoTest, ACacheFileInUseIsNeverRewrittenForAChangedSource) {
    DiskIoManager *manager = make_stepped_manager();
    std::string source = add_fake("rewritten.fake", 2, 4096);
    std::string base = cache_path_of(source);
    ASSERT_TRUE(queue_track_load(manager, source.c_str(), true, 0));
    run_until_idle(manager);
    ASSERT_NE(nullptr, ready_stream(manager, true, 0)) << "the first version, held by its stream";

    struct Step {
        const char *name;
        int64_t sample_count; // what this version decodes to; 0: the source is left as it is
        const char *variant;  // appended to the base name
        bool writes;
    };
    const Step steps[] = {
        {"rewritten while the first is held", 8192, "-1", true},
        {"the same again, while that load is queued", 0, "-1", false},
        {"rewritten again", 12288, "-2", true},
    };
    int index = 1;
    std::vector<std::pair<std::string, int64_t>> expected = {{base, 4096}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.sample_count) {
            // Another size: another source whatever the clock's resolution.
            ASSERT_TRUE(fixture_write_file(source, std::vector<uint8_t>((size_t)step.sample_count / 1024, 'v')));
            g_fake_specs[source].sample_count = step.sample_count;
        }
        ASSERT_TRUE(queue_track_load(manager, source.c_str(), true, index));
        const LoadJob *job = manager->jobs.items[manager->jobs.count - 1];
        EXPECT_EQ(base + step.variant, utf8_string_get(&job->cache_path));
        EXPECT_EQ(step.writes, job->writer != nullptr);
        expected.push_back({base + step.variant, g_fake_specs[source].sample_count});
        index++;
    }
    run_until_idle(manager);
    for (int slot = 0; slot < 4; slot++) {
        SCOPED_TRACE(slot);
        CacheStream *stream = ready_stream(manager, true, slot);
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(expected[(size_t)slot].first, utf8_string_get(&stream->cache_path));
        EXPECT_TRUE(read_bytes(expected[(size_t)slot].first) ==
                    cache_bytes(0, fake_samples(expected[(size_t)slot].second)))
            << "the samples of its own version";
    }
}

// Deck 1 plays the first version; the source is rewritten and loaded to
// deck 2, into "-1". Once deck 1 lets go of the base name, loading the
// unchanged source again takes "-1" as it is: the free base name in front
// of it must not cost a second decode into it.
TEST_F(DiskIoTest, AFreedEarlierVariantDoesNotHideACompleteLaterOne) {
    DiskIoManager *manager = make_stepped_manager();
    std::string source = add_fake("later.fake", 2, 4096);
    std::string base = cache_path_of(source);
    TestDecks decks(4);
    ASSERT_TRUE(queue_track_load(manager, source.c_str(), true, 0));
    run_until_idle(manager);
    track_install_ready(manager, &decks.list, true);
    ASSERT_NE(nullptr, decks.at(0)->stream);

    ASSERT_TRUE(fixture_write_file(source, std::vector<uint8_t>(8, 'v')));
    g_fake_specs[source].sample_count = 8192;
    ASSERT_TRUE(queue_track_load(manager, source.c_str(), true, 1));
    run_until_idle(manager);
    track_install_ready(manager, &decks.list, true);
    ASSERT_NE(nullptr, decks.at(1)->stream);
    EXPECT_EQ(base + "-1", utf8_string_get(&decks.at(1)->stream->cache_path));
    deck_unload(decks.at(0), true);

    // The base name is free now, gone with its release or left stale on
    // disk; "-1" is complete for this version and held by deck 2.
    for (bool stale_base : {false, true}) {
        SCOPED_TRACE(stale_base ? "a stale base file" : "no base file");
        if (stale_base) {
            ASSERT_TRUE(fixture_write_file(base, {'o', 'l', 'd'}));
        }
        ASSERT_TRUE(queue_track_load(manager, source.c_str(), true, 2));
        const LoadJob *job = manager->jobs.items[manager->jobs.count - 1];
        EXPECT_EQ(base + "-1", utf8_string_get(&job->cache_path));
        EXPECT_EQ(nullptr, job->writer) << "nothing is written again";
        run_until_idle(manager);
        track_install_ready(manager, &decks.list, true);
        ASSERT_NE(nullptr, decks.at(2)->stream);
        EXPECT_EQ(base + "-1", utf8_string_get(&decks.at(2)->stream->cache_path));
        EXPECT_TRUE(read_bytes(base + "-1") == cache_bytes(0, fake_samples(8192)));
        deck_unload(decks.at(2), true);
    }
}

// A full disk: the writer's error ends the load at once, its cache file is
// deleted and the slot gets nothing.
TEST_F(DiskIoTest, CacheWriteThatFailsFailsTheLoadAndDeletesItsFile) {
    for (int write_mode : {0, 1}) {
        SCOPED_TRACE(write_mode == 0 ? "synchronous writes" : "buffered writes");
        set_preferences(48000, 0, write_mode, false);
        reset_cache_registry();
        DiskIoManager *manager = make_stepped_manager();
        std::string source = add_fake("full.fake", 2, -1); // endless: only the failure ends it
        std::string cache = cache_path_of(source);
        g_fake.reads = 0;
        {
            FakeIoOptions options;
            options.fail_write = {2};
            FakeIoScope fake(options);
            ASSERT_TRUE(queue_track_load(manager, source.c_str(), true, 3));
            for (int step = 0; step < 200 && job_count(manager) > 0; step++)
                disk_io_step(manager);
        }
        EXPECT_EQ(0, job_count(manager)) << "the load ended";
        EXPECT_LT(g_fake.reads.load(), 200) << "decoding stopped at the failure";
        EXPECT_EQ(nullptr, ready_stream(manager, true, 3));
        EXPECT_FALSE(is_load_pending(manager, true, 3));
        EXPECT_FALSE(test_file_exists(cache)) << "the short file is gone";
        CacheCompletion any = {0, 48000.0, 2, 0};
        cache_completion_set_source(&any, source.c_str());
        EXPECT_FALSE(cache_completion_matches(cache.c_str(), &any));
        EXPECT_EQ(0, g_cache_registry.ref_counts.count);
        disk_io_manager_destroy(manager);
        manager_ = nullptr;
    }
}

// ---------------------------------------------------------------- failures

TEST_F(DiskIoTest, LoadsThatCannotBeQueuedLeaveNothingBehind) {
    DiskIoManager *manager = make_stepped_manager();
    std::string text_file = sources_ + "notes.txt";
    ASSERT_TRUE(fixture_write_file(text_file, {'h', 'i'}));
    std::string broken_wav = sources_ + "broken.wav";
    ASSERT_TRUE(fixture_write_file(broken_wav, {'R', 'I', 'F', 'F', 0, 0}));
    struct Case {
        const char *name;
        std::string path;
        bool is_deck;
        int index;
    };
    const Case cases[] = {
        {"missing file", sources_ + "missing.wav", true, 0},
        {"no plug-in takes the extension", text_file, true, 1},
        {"corrupt file", broken_wav, false, 0},
        {"deck slot out of range", write_wav("fine.wav", 2, 100), true, 4},
        {"sampler slot out of range", sources_ + "fine.wav", false, 8},
        {"negative slot", sources_ + "fine.wav", false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(queue_track_load(manager, c.path.c_str(), c.is_deck, c.index));
        EXPECT_FALSE(is_load_pending(manager, c.is_deck, c.index));
        EXPECT_FALSE(has_pending_loads(manager));
        EXPECT_FALSE(test_file_exists(g_env.data_folder + "cache")) << "no cache folder entry";
    }
    EXPECT_FALSE(queue_track_load(nullptr, (sources_ + "fine.wav").c_str(), true, 0));
}

TEST_F(DiskIoTest, CacheFileThatCannotBeCreatedFailsTheLoadAndFreesTheDecoder) {
    DiskIoManager *manager = make_stepped_manager();
    std::string source = add_fake("one.fake", 2, 4096);
    std::string saved = utf8_string_get(&g_data_folder);
    // The folders on the way cannot be made below a folder that is missing.
    utf8_string_set(&g_data_folder, (g_env.root + "no\\such\\folder\\").c_str());
    bool queued = queue_track_load(manager, source.c_str(), true, 2);
    utf8_string_set(&g_data_folder, saved.c_str());
    EXPECT_FALSE(queued);
    EXPECT_EQ(1, g_fake.made.load());
    EXPECT_EQ(1, g_fake.destroyed.load());
    EXPECT_FALSE(is_load_pending(manager, true, 2));
}

TEST_F(DiskIoTest, LoadWhosePeaksCannotBeStoredEndsWithoutAStream) {
    DiskIoManager *manager = make_stepped_manager();
    std::string source = add_fake("nopeaks.fake", 2, 10000);
    ASSERT_TRUE(queue_track_load(manager, source.c_str(), true, 3));
    PeakStore *store = g_peak_store;
    g_peak_store = nullptr; // no store: the reservation fails
    run_until_idle(manager);
    g_peak_store = store;
    EXPECT_EQ(0, job_count(manager));
    EXPECT_EQ(nullptr, ready_stream(manager, true, 3));
    EXPECT_FALSE(is_load_pending(manager, true, 3));
    EXPECT_EQ(1, g_fake.destroyed.load());
    EXPECT_EQ(0, g_cache_registry.ref_counts.count) << "the dropped stream released its file";
}

// ---------------------------------------------------------------- several loads

TEST_F(DiskIoTest, LoadsQueuedTogetherAreAttachedTogether) {
    DiskIoManager *manager = make_stepped_manager();
    TestDecks decks(4);
    TestDecks samplers(8);

    // An earlier load on deck 0, attached, with its peaks.
    std::string first = add_fake("first.fake", 2, 4096 * 3);
    ASSERT_TRUE(queue_track_load(manager, first.c_str(), true, 0));
    run_until_idle(manager);
    track_install_ready(manager, &decks.list, true);
    CacheStream *old_stream = decks.at(0)->stream;
    ASSERT_NE(nullptr, old_stream);

    std::string a = add_fake("a.fake", 2, 4096 * 2 + 100);
    std::string b = add_fake("b.fake", 1, 4096);
    std::string s = add_fake("s.fake", 2, 500);
    ASSERT_TRUE(queue_track_load(manager, a.c_str(), true, 0));
    ASSERT_TRUE(queue_track_load(manager, b.c_str(), true, 2));
    ASSERT_TRUE(queue_track_load(manager, s.c_str(), false, 7));
    EXPECT_TRUE(is_load_pending(manager, true, 0));
    EXPECT_TRUE(is_load_pending(manager, true, 2));
    EXPECT_TRUE(is_load_pending(manager, false, 7));
    EXPECT_FALSE(is_load_pending(manager, false, 0)) << "sampler 0 is not deck 0";
    EXPECT_FALSE(is_load_pending(manager, true, 7));

    // The first pass: when a ends, the walk goes on with s, which moved to
    // the second position; b, moved into a's place, starts at the next step
    // and ends within the pass; the walk then passes the end, so s's end
    // waits for the next pass.
    run_pass(manager);
    EXPECT_NE(nullptr, ready_stream(manager, true, 0));
    EXPECT_NE(nullptr, ready_stream(manager, true, 2));
    EXPECT_EQ(nullptr, ready_stream(manager, false, 7));
    EXPECT_EQ(1, job_count(manager));

    // Nothing is attached while a load is queued.
    track_install_ready(manager, &decks.list, true);
    track_install_ready(manager, &samplers.list, false);
    EXPECT_EQ(old_stream, decks.at(0)->stream);
    EXPECT_EQ(nullptr, decks.at(2)->stream);

    run_until_idle(manager);
    ASSERT_EQ(0, job_count(manager));
    EXPECT_EQ(4, g_fake.destroyed.load()) << "every decoder freed at the end of its load";
    CacheStream *stream_a = ready_stream(manager, true, 0);
    CacheStream *stream_b = ready_stream(manager, true, 2);
    ASSERT_NE(nullptr, stream_a);
    ASSERT_NE(nullptr, stream_b);

    // Old peaks stay until the new load's own: the unload at attach does not
    // clear them, the new ones show.
    track_install_ready(manager, &decks.list, true);
    EXPECT_EQ(stream_a, decks.at(0)->stream);
    EXPECT_EQ(stream_b, decks.at(2)->stream);
    EXPECT_EQ(nullptr, decks.at(1)->stream);
    PeakBuffer *peaks = peak_store_buffer(g_peak_store, true, 0);
    EXPECT_TRUE(peaks->visible);
    EXPECT_EQ((uint64_t)(2 * ((4096 * 2 + 100) / 2 / 120)), peaks->count);
    EXPECT_TRUE(is_load_pending(manager, false, 7)) << "samplers are attached by their own feeder";
    track_install_ready(manager, &samplers.list, false);
    EXPECT_NE(nullptr, samplers.at(7)->stream);
    EXPECT_FALSE(has_pending_loads(manager));

    // Each cache file holds its own decoder's samples.
    EXPECT_TRUE(read_bytes(cache_path_of(a)) == cache_bytes(0, fake_samples(4096 * 2 + 100)));
    EXPECT_TRUE(read_bytes(cache_path_of(b)) == cache_bytes(0, fake_samples(4096)));
    EXPECT_TRUE(read_bytes(cache_path_of(s)) == cache_bytes(0, fake_samples(500)));
}

TEST_F(DiskIoTest, ReadyEntryOutsideTheDeckListStaysInTheMap) {
    DiskIoManager *manager = make_stepped_manager();
    std::string source = add_fake("three.fake", 2, 1000);
    ASSERT_TRUE(queue_track_load(manager, source.c_str(), false, 6));
    run_until_idle(manager);
    TestDecks short_list(4);
    track_install_ready(manager, &short_list.list, false);
    EXPECT_NE(nullptr, ready_stream(manager, false, 6));
    EXPECT_TRUE(is_load_pending(manager, false, 6));
}

// ---------------------------------------------------------------- pending

TEST_F(DiskIoTest, PendingLoadsAnswerTheCacheRegistry) {
    EXPECT_FALSE(has_pending_loads(nullptr));
    EXPECT_FALSE(is_load_pending(nullptr, true, 0));
    EXPECT_EQ(nullptr, g_cache_pending_loads_probe);

    DiskIoManager *manager = make_stepped_manager();
    ASSERT_NE(nullptr, g_cache_pending_loads_probe);
    EXPECT_FALSE(g_cache_pending_loads_probe());
    std::string source = add_fake("p.fake", 2, 2000);
    ASSERT_TRUE(queue_track_load(manager, source.c_str(), false, 1));
    EXPECT_TRUE(g_cache_pending_loads_probe()) << "a queued job";
    run_until_idle(manager);
    EXPECT_TRUE(g_cache_pending_loads_probe()) << "a ready stream";

    // A file released while a load waits stays on disk until a release finds
    // nothing pending.
    std::string other = add_fake("q.fake", 2, 2000);
    ASSERT_TRUE(queue_track_load(manager, other.c_str(), true, 0));
    run_until_idle(manager);
    TestDecks decks(4);
    track_install_ready(manager, &decks.list, true);
    deck_unload(decks.at(0), true);
    EXPECT_TRUE(test_file_exists(cache_path_of(other))) << "sampler 1's stream still waits";
    TestDecks samplers(8);
    track_install_ready(manager, &samplers.list, false);
    EXPECT_FALSE(g_cache_pending_loads_probe());
    deck_unload(samplers.at(1), true);
    EXPECT_FALSE(test_file_exists(cache_path_of(other)));
    EXPECT_FALSE(test_file_exists(cache_path_of(source)));

    disk_io_manager_destroy(manager);
    manager_ = nullptr;
    EXPECT_EQ(nullptr, g_cache_pending_loads_probe) << "nothing pending without a manager";
}

// ---------------------------------------------------------------- leftovers of earlier runs

uintptr_t failing_begin_thread(unsigned(__stdcall *)(void *), void *, unsigned *) {
    return 0;
}

// What loads cut short in earlier runs left (cache files without their
// record, records without their file, an empty sub-folder, and a variant cut
// short beside the load's own file) goes when the clean-up is asked for, and
// a load queued at once still plays its whole file: stepped, with the load
// queued before the clean-up runs (its file has no record yet) or finished
// before it (its stream holds the file), and on the real disk I/O thread,
// queued and cleaned right after the manager is made.
TEST_F(DiskIoTest, LeftoversGoAndALoadQueuedAtOnceWorks) {
    const int64_t length = 4096 * 3 + 74;
    enum Order {
        kQueuedThenCleaned,
        kFinishedThenCleaned,
        kOnTheThread
    };
    struct Case {
        const char *name;
        Order order;
    } cases[] = {
        {"queued, then cleaned, then decoded", kQueuedThenCleaned},
        {"decoded, then cleaned", kFinishedThenCleaned},
        {"on the disk I/O thread", kOnTheThread},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = add_fake("at_once.fake", 2, length);
        std::string own = cache_path_of(source);
        std::string cache = g_env.data_folder + "cache\\";
        std::vector<std::string> leftovers = {own + "-1", own + "-2" + kCacheCompletionSuffix};
        // Five sub-folders other than the load's own: four with leftovers,
        // the last one empty.
        std::vector<std::string> folders;
        for (int n = 0; folders.size() < 5; n++) {
            char name[8];
            snprintf(name, sizeof name, "%02x", n);
            if (own.compare(cache.size(), 2, name) != 0)
                folders.push_back(name);
        }
        for (size_t i = 0; i < folders.size(); i++) {
            std::string sub = cache + folders[i] + "\\";
            ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr)) << sub << " error " << GetLastError();
            if (i + 1 == folders.size())
                break;
            leftovers.push_back(sub + std::string(38, 'a'));
            leftovers.push_back(sub + std::string(38, 'b') + kCacheCompletionSuffix);
        }
        for (const std::string &file : leftovers)
            ASSERT_TRUE(fixture_write_file(file, {1, 2, 3}));

        if (c.order != kOnTheThread)
            g_worker_threads_syscalls.begin_thread = failing_begin_thread;
        manager_ = disk_io_manager_construct();
        worker_threads_syscalls_restore();
        ASSERT_NE(nullptr, manager_);
        ASSERT_TRUE(queue_track_load(manager_, source.c_str(), true, 2));
        if (c.order == kFinishedThenCleaned)
            run_until_idle(manager_);
        ASSERT_TRUE(disk_io_request_leftovers_removal(manager_, g_env.data_folder.c_str()));
        if (c.order == kOnTheThread) {
            for (int i = 0; i < 4000 && !(manager_->leftovers_removed && ready_stream(manager_, true, 2)); i++)
                Sleep(5);
        } else {
            EXPECT_FALSE(manager_->leftovers_removed.load()) << "the clean-up waits for the disk I/O thread";
            run_pass(manager_); // as the thread runs it: the clean-up first
            EXPECT_TRUE(manager_->leftovers_removed.load());
            EXPECT_TRUE(test_file_exists(own));
            run_until_idle(manager_);
        }
        EXPECT_TRUE(manager_->leftovers_removed.load());
        ASSERT_EQ(0, job_count(manager_));
        CacheStream *stream = ready_stream(manager_, true, 2);
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(2, stream->channels);
        EXPECT_TRUE(read_bytes(own) == cache_bytes(0, fake_samples(length))) << "the whole track";
        EXPECT_TRUE(test_file_exists(own + kCacheCompletionSuffix)) << "its record";
        for (const std::string &file : leftovers)
            EXPECT_FALSE(test_file_exists(file)) << file;
        for (const std::string &folder : folders)
            EXPECT_FALSE(test_file_exists(cache + folder)) << folder << ": a sub-folder left empty goes";
        disk_io_manager_destroy(manager_);
        manager_ = nullptr;
        reset_cache_registry();
        test_remove_tree(cache);
    }
}

// ---------------------------------------------------------------- shutdown

TEST_F(DiskIoTest, ShutdownStopsTheThreadWithJobsQueued) {
    manager_ = disk_io_manager_construct();
    ASSERT_NE(nullptr, manager_);
    ASSERT_TRUE(manager_->threads.running);
    g_fake.disk_thread_id = manager_->threads.thread_list.entries[0].thread_id;
    std::string endless = add_fake("endless.fake", 2, -1);
    std::string behind = add_fake("behind.fake", 2, 4096);
    ASSERT_TRUE(queue_track_load(manager_, endless.c_str(), true, 0));
    ASSERT_TRUE(queue_track_load(manager_, behind.c_str(), false, 0));
    for (int i = 0; i < 2000 && g_fake.reads < 20; i++)
        Sleep(5);
    ASSERT_GE(g_fake.reads, 20) << "the disk I/O thread decodes";

    // A copy of the thread's handle shows whether the thread has ended.
    HANDLE thread = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), manager_->threads.thread_list.entries[0].handle,
                                GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0));
    disk_io_manager_destroy(manager_);
    manager_ = nullptr;
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0)) << "nothing can read after the manager is gone";
    CloseHandle(thread);
    EXPECT_EQ(2, g_fake.destroyed.load()) << "both decoders freed";
    EXPECT_EQ(0, g_cache_registry.ref_counts.count) << "the stream of the partial file was freed";
    EXPECT_EQ(0, g_fake.reads_off_disk_thread.load());
}

TEST_F(DiskIoTest, DestroyRightAfterConstructionEndsTheThread) {
    for (int i = 0; i < 5; i++) {
        DiskIoManager *manager = disk_io_manager_construct();
        ASSERT_NE(nullptr, manager);
        disk_io_manager_destroy(manager);
    }
}

TEST_F(DiskIoTest, ThreadThatCannotStartLeavesLoadsQueued) {
    g_worker_threads_syscalls.begin_thread = failing_begin_thread;
    manager_ = disk_io_manager_construct();
    worker_threads_syscalls_restore();
    ASSERT_NE(nullptr, manager_);
    EXPECT_FALSE(manager_->threads.running);
    EXPECT_EQ(0, manager_->threads.thread_list.count);
    std::string source = add_fake("stuck.fake", 2, 4096);
    ASSERT_TRUE(queue_track_load(manager_, source.c_str(), true, 1));
    // No thread runs (the list is empty), so nothing could have decoded.
    EXPECT_EQ(0, g_fake.reads.load());
    EXPECT_TRUE(is_load_pending(manager_, true, 1));
    disk_io_manager_destroy(manager_);
    manager_ = nullptr;
    EXPECT_EQ(1, g_fake.destroyed.load());
}

// ---------------------------------------------------------------- two threads

// The test thread queues loads for all twelve slots while the disk I/O thread
// decodes: the first decoder holds the disk thread in the middle of a pass
// (disk_io_lock held) until every other load is queued, so queueing must not
// wait for a decode. Every load ends in its ready map and attaches.
TEST_F(DiskIoTest, QueueingWhileTheDiskThreadDecodes) {
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, gate);
    std::vector<std::string> paths;
    std::vector<int64_t> lengths;
    for (int slot = 0; slot < 12; slot++) {
        int channels = 1 + slot % 2;
        int64_t length = (4096 * (slot % 3 + 1) + 37 * slot) * channels;
        paths.push_back(add_fake("slot" + std::to_string(slot) + ".fake", channels, length));
        lengths.push_back(length);
    }
    g_fake_specs[paths[0]].gate = gate;
    g_fake_specs[paths[0]].wait_at_read = 1;

    manager_ = disk_io_manager_construct();
    ASSERT_NE(nullptr, manager_);
    g_disk_io_manager = manager_;
    g_fake.disk_thread_id = manager_->threads.thread_list.entries[0].thread_id;
    ASSERT_TRUE(queue_track_load(manager_, paths[0].c_str(), true, 0));
    for (int i = 0; i < 2000 && g_fake.reads < 2; i++)
        Sleep(5);
    ASSERT_GE(g_fake.reads, 2) << "the first load is being decoded";
    for (int slot = 1; slot < 12; slot++) {
        bool is_deck = slot < 4;
        int index = is_deck ? slot : slot - 4;
        EXPECT_FALSE(is_load_pending(manager_, is_deck, index));
        ASSERT_TRUE(queue_track_load(manager_, paths[slot].c_str(), is_deck, index));
        EXPECT_TRUE(is_load_pending(manager_, is_deck, index));
    }
    SetEvent(gate);

    for (int i = 0; i < 4000 && job_count(manager_) > 0; i++)
        Sleep(5);
    ASSERT_EQ(0, job_count(manager_));
    EXPECT_EQ(0, g_fake.gate_timeouts.load()) << "queueing never waited for the held pass";
    EXPECT_EQ(0, g_fake.reads_off_disk_thread.load()) << "decoding only on the disk I/O thread";

    TestDecks decks(4);
    TestDecks samplers(8);
    install_ready_decks(&decks.list);
    install_ready_samplers(&samplers.list);
    EXPECT_FALSE(has_pending_loads(manager_));
    for (int slot = 0; slot < 12; slot++) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        Deck *deck = slot < 4 ? decks.at(slot) : samplers.at(slot - 4);
        ASSERT_NE(nullptr, deck->stream);
        EXPECT_EQ(1 + slot % 2, deck->stream->channels);
        EXPECT_TRUE(read_bytes(cache_path_of(paths[slot])) == cache_bytes(0, fake_samples(lengths[slot])));
    }
    g_disk_io_manager = nullptr;
    CloseHandle(gate);
}

} // namespace

namespace {

struct InstallCall {
    DiskIoManager *manager;
    DeckList *decks;
    HANDLE done;
};

unsigned __stdcall install_thread(void *argument) {
    InstallCall *call = (InstallCall *)argument;
    track_install_ready(call->manager, call->decks, true);
    SetEvent(call->done);
    return 0;
}

// A feeder attaches finished loads while the disk I/O thread is in the middle
// of a decode pass (here: the test holds the pass lock itself, and the decoder
// of a second load waits inside Read): the attach needs only job_list_lock,
// so it never waits for the decode.
TEST_F(DiskIoTest, AttachingNeverWaitsForADecodePass) {
    DiskIoManager *manager = make_stepped_manager();
    std::string ready = add_fake("ready.fake", 2, 4096);
    ASSERT_TRUE(queue_track_load(manager, ready.c_str(), true, 1));
    run_until_idle(manager);
    ASSERT_NE(nullptr, ready_stream(manager, true, 1));

    TestDecks decks(4);
    EnterCriticalSection(&manager->threads.lock); // a pass that decodes
    InstallCall call = {manager, &decks.list, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE thread = (HANDLE)_beginthreadex(nullptr, 0, install_thread, &call, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // A deadlock guard, not a speed check: the attach takes no lock the pass holds.
    bool attached = WaitForSingleObject(call.done, 10000) == WAIT_OBJECT_0;
    LeaveCriticalSection(&manager->threads.lock);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(call.done);
    EXPECT_TRUE(attached) << "the attach waited for the decode pass";
    EXPECT_NE(nullptr, decks.at(1)->stream);
    EXPECT_FALSE(is_load_pending(manager, true, 1));
}

} // namespace
