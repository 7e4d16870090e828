// The engine end to end where what plays depends on the cache file and on the
// samples a decoder delivers: real WAV files through the real disk I/O
// manager and vorn-waveform.dll (loaded by the environment of this program's
// main end-to-end file), the feeder passes and render calls stepped by the
// shared harness. A source replaced at its path never plays the cache file of
// the one before, and a deck that still plays that file keeps playing it
// untouched; one absurd sample in a float file is silenced and leaves the
// loudness gain, the peaks and the rest of the track as they would be without
// it.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/deck.h"
#include "engine/mixer.h"
#include "engine/render_system.h"
#include "engine/transport.h"
#include "io/cache_completion.h"
#include "io/cache_registry.h"
#include "io/cache_stream.h"
#include "io/disk_io_manager.h"
#include "io/peak_store.h"
#include "prefs/preference_getters.h"
#include "tests/fileio/fileio_test_files.h"
#include "tests/engine/engine_harness.h"
#include "tests/io/test_cache_support.h"
#include "tests/plugins/input_plugin_test.h"
#include "tests/plugins/wav_writer.h"

namespace {

const int kRate = EngineHarnessTest::kRate;

class CacheAndSamplesEndToEnd : public EngineHarnessTest {
protected:
    void SetUp() override {
        use_preferences(false);
        reset_cache_registry();
        folder_ = g_env.root + "e2e_cache\\";
        CreateDirectoryA(folder_.c_str(), nullptr);
        ASSERT_TRUE(start_engine());
    }
    void TearDown() override {
        stop_engine();
        reset_cache_registry();
        test_remove_tree(folder_);
    }

    static void use_preferences(bool normalise) {
        char text[512];
        snprintf(text, sizeof text,
                 "{ \"audio_device_samplerate\": %d, \"antidote_bit_depth\": 4, \"disk_write_mode\": 1,"
                 " \"disk_read_mode\": 2, \"media_buffer_size\": 200, \"render_system_sleepstep\": 5,"
                 " \"disk_io_sleepstep\": 1, \"ebur128_normalization\": %s, \"ebur128_mode\": 2 }",
                 kRate, normalise ? "true" : "false");
        ASSERT_TRUE(input_plugin_env_set_preferences(&g_env, text));
    }

    // A stereo WAV of doubles at the device rate: the samples written are
    // the samples decoded.
    std::string write_track(const std::string &name, const std::vector<double> &samples) {
        std::string path = folder_ + name;
        FixtureAudio audio{kFixtureWav, kFixtureFloat64, 2, kRate, {}};
        EXPECT_TRUE(fixture_write_file(path, fixture_encode(audio, samples)));
        return path;
    }
    static std::vector<double> sine(double gain) {
        std::vector<double> samples = fixture_sine(2, kRate, kRate); // 1 s: 48,000 frames
        for (double &s : samples)
            s *= gain;
        return samples;
    }

    Deck *deck(int index) {
        return slot(true, index);
    }
    // Queues a load; with wait, waits (bounded) until it is attached and the
    // read-ahead is full.
    void load(const std::string &path, int index, bool wait = true) {
        if (!wait) {
            queue_load(path, true, index);
            return;
        }
        EngineHarnessTest::load(path, true, index);
        wait_for_read_ahead(index);
    }
    void wait_for_read_ahead(int index) {
        for (int i = 0; i < 2000 && !deck(index)->stream; i++) {
            feed();
            Sleep(2);
        }
        ASSERT_NE(nullptr, deck(index)->stream) << "deck " << index + 1 << " was never attached";
        wait_filled(deck(index));
    }

    // Starts a deck and renders until it stopped; what was heard. during
    // (when given) runs after render call number at_call.
    std::vector<double> play_through(int index, int at_call = -1, const std::function<void()> &during = nullptr) {
        deck_toggle_play(true, index);
        std::vector<double> heard;
        for (int call = 0; call < 200 && deck(index)->playing.load(); call++) {
            std::vector<double> part = pull(2);
            heard.insert(heard.end(), part.begin(), part.end());
            if (call == at_call)
                during();
        }
        EXPECT_FALSE(deck(index)->playing.load()) << "deck " << index + 1 << " never stopped";
        std::vector<double> last = pull(2); // the last frames a stopping deck hands over
        heard.insert(heard.end(), last.begin(), last.end());
        return heard;
    }

    std::string folder_;
};

// The track and nothing else: every frame in order, then silence. Counts the
// frames of `track` heard in place, so a failure names how much of it played.
void expect_only(const std::vector<double> &track, const std::vector<double> &heard, const char *what) {
    size_t matching = 0;
    while (matching < track.size() && matching < heard.size() && track[matching] == heard[matching])
        matching++;
    EXPECT_EQ(track.size(), matching) << what << ": " << matching / 2 << " of " << track.size() / 2
                                      << " frames heard as the track has them";
    for (size_t i = track.size(); i < heard.size(); i++)
        ASSERT_EQ(0.0, heard[i]) << what << ": not silent after the track, frame " << i / 2;
}

// Moves a file's last-write time by delta (100 ns units).
void shift_write_time(const std::string &path, int64_t delta) {
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    FILETIME written;
    ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
    uint64_t value = (((uint64_t)written.dwHighDateTime << 32) | written.dwLowDateTime) + (uint64_t)delta;
    written.dwLowDateTime = (DWORD)value;
    written.dwHighDateTime = (DWORD)(value >> 32);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
}

std::string cache_of(const CacheStream *stream) {
    return utf8_string_get(&stream->cache_path);
}

// ---------------------------------------------------------------- stale caches

TEST_F(CacheAndSamplesEndToEnd, ASourceReplacedAtItsPathNeverPlaysTheCacheOfTheOneBefore) {
    const std::vector<double> before = sine(0.5), after = sine(-0.3);
    int n = 0;
    auto replace = [&](const std::string &path) {
        std::string bytes_from = write_track("replacement" + std::to_string(n++) + ".wav", after);
        int64_t size_before = test_file_size(path);
        ASSERT_TRUE(CopyFileA(bytes_from.c_str(), path.c_str(), FALSE));
        ASSERT_EQ(size_before, test_file_size(path)) << "the same size: only the write time differs";
        shift_write_time(path, 10000000);
    };

    {
        SCOPED_TRACE("loaded again to the deck that holds the cache of the file before");
        std::string path = write_track("same_deck.wav", before);
        load(path, 0);
        std::string old_cache = cache_of(deck(0)->stream);
        replace(path);
        load(path, 0);
        EXPECT_NE(old_cache, cache_of(deck(0)->stream)) << "not the file the deck held at the load";
        expect_only(after, play_through(0), "the new file");
        deck_unload_if_stopped(true, 0);
    }
    {
        SCOPED_TRACE("the cache and record an earlier run left from the file before");
        std::string path = write_track("left_behind.wav", before);
        load(path, 1);
        std::string cache = cache_of(deck(1)->stream), record = cache + ".done";
        std::vector<unsigned char> cache_bytes = fileio_read_whole_file(cache);
        std::vector<unsigned char> record_bytes = fileio_read_whole_file(record);
        ASSERT_FALSE(cache_bytes.empty());
        ASSERT_FALSE(record_bytes.empty());
        deck_unload_if_stopped(true, 1);
        for (int i = 0; i < 1000 && test_file_exists(cache); i++)
            Sleep(2);
        ASSERT_FALSE(test_file_exists(cache)) << "deleted at the unload";
        ASSERT_TRUE(fixture_write_file(cache, cache_bytes));
        ASSERT_TRUE(fixture_write_file(record, record_bytes));
        load(path, 1);
        expect_only(before, play_through(1), "the same file reuses what was left");
        deck_unload_if_stopped(true, 1);
        for (int i = 0; i < 1000 && test_file_exists(cache); i++)
            Sleep(2);
        ASSERT_TRUE(fixture_write_file(cache, cache_bytes));
        ASSERT_TRUE(fixture_write_file(record, record_bytes));
        replace(path);
        load(path, 1);
        expect_only(after, play_through(1), "the new file");
        deck_unload_if_stopped(true, 1);
    }
    {
        SCOPED_TRACE("loaded to another deck while a deck plays the cache of the file before");
        std::string path = write_track("playing.wav", before);
        load(path, 2);
        // Deck 3 plays the old file through; a third of the way in, the file
        // is replaced and loaded to deck 4.
        std::vector<double> first = play_through(2, 15, [&]() {
            replace(path);
            load(path, 3, false);
        });
        expect_only(before, first, "the deck that played on");
        wait_for_read_ahead(3);
        ASSERT_NE(nullptr, deck(3)->stream);
        EXPECT_NE(cache_of(deck(2)->stream), cache_of(deck(3)->stream)) << "a file of its own";
        expect_only(after, play_through(3), "the new file");
        deck_to_start(true, 2);
        wait_for_read_ahead(2);
        expect_only(before, play_through(2), "the old file, played again");
    }
}

// ---------------------------------------------------------------- absurd samples

// One sample of 1e30 in a float file: silenced before anything sees it, so
// the track sounds, measures and draws as the same track with a 0 there.
TEST_F(CacheAndSamplesEndToEnd, AnAbsurdSampleIsSilencedWithNormalisationOnAndOff) {
    std::vector<double> clean = sine(0.5);
    clean[2 * 1000] = 0.0;
    std::vector<double> spiked = clean;
    spiked[2 * 1000] = 1e30;
    for (bool normalise : {false, true}) {
        SCOPED_TRACE(normalise ? "normalisation on" : "normalisation off");
        use_preferences(normalise);
        std::string clean_path = write_track(normalise ? "clean_on.wav" : "clean_off.wav", clean);
        std::string spiked_path = write_track(normalise ? "spiked_on.wav" : "spiked_off.wav", spiked);
        load(clean_path, 0);
        load(spiked_path, 1);
        double clean_gain = deck(0)->stream->loudness.gain_db, spiked_gain = deck(1)->stream->loudness.gain_db;
        EXPECT_EQ(normalise, deck(1)->stream->loudness.normalise);
        if (normalise) {
            EXPECT_EQ(clean_gain, spiked_gain) << "measured as the clean track";
            EXPECT_GT(spiked_gain, -40.0);
        }
        peak_store_lock(g_peak_store);
        PeakBuffer *clean_peaks = peak_store_buffer(g_peak_store, true, 0);
        PeakBuffer *spiked_peaks = peak_store_buffer(g_peak_store, true, 1);
        ASSERT_EQ(clean_peaks->count, spiked_peaks->count);
        size_t peaks_differing = 0;
        for (uint64_t i = 0; i < clean_peaks->count; i++)
            peaks_differing += clean_peaks->values[i] != spiked_peaks->values[i];
        peak_store_unlock(g_peak_store);
        EXPECT_EQ(0u, peaks_differing) << "drawn as the clean track";

        std::vector<double> heard_clean = play_through(0), heard_spiked = play_through(1);
        double loudest = 0;
        for (double v : heard_spiked)
            loudest = fmax(loudest, fabs(v));
        printf("  %s: gain %.2f dB (clean track %.2f dB), loudest sample heard %g\n",
               normalise ? "normalisation on" : "normalisation off", spiked_gain, clean_gain, loudest);
        expect_only(std::vector<double>(heard_clean.begin(), heard_clean.begin() + (long)clean.size()), heard_spiked,
                    "heard as the clean track");
        if (!normalise)
            expect_only(clean, heard_spiked, "the clean track's own samples");
        deck_unload_if_stopped(true, 0);
        deck_unload_if_stopped(true, 1);
    }
}

} // namespace
