// Peak collection from a finished cache file: pairs per track length and
// rate, the frame taken per step, channels across blocks that do not hold
// whole frames, the step for odd rates (0 Hz included), failures, and the
// stream handed on at its start.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "fileio/file_reader.h"
#include "tests/fileio/fileio_test_files.h"
#include "io/cache_stream.h"
#include "io/peak_store.h"
#include "io/track_peaks.h"
#include "tests/io/test_cache_support.h"

namespace {

// Each test starts from an empty cache registry, its own temporary data folder and a new store.
// Teardown undoes these in reverse, so preferences and registry entries never leak into the next
// test.
class PeakCollectTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_cache_registry();
        set_test_data_folder(folder_.path());
        store_ = peak_store_construct();
        ASSERT_NE(nullptr, store_);
    }
    void TearDown() override {
        peak_store_destroy(store_);
        clear_test_preferences();
        reset_cache_registry();
    }
    // Builds the preference text from two numbers. For example, 48000 and 0 give
    // {"audio_device_samplerate": 48000, "antidote_bit_depth": 0}.
    void use_preferences(int rate, int code) {
        set_test_preferences(("{\"audio_device_samplerate\": " + std::to_string(rate) +
                              ", \"antidote_bit_depth\": " + std::to_string(code) + "}")
                                 .c_str());
    }
    // Copies the buffer's count floats in stored order, two per pair.
    std::vector<float> peaks(bool is_deck, int index) {
        PeakBuffer *buffer = peak_store_buffer(store_, is_deck, index);
        return std::vector<float>(buffer->values, buffer->values + buffer->count);
    }

    FileioTempFolder folder_;
    PeakStore *store_ = nullptr;
};

TEST_F(PeakCollectTest, OnePairPerStepOfFrames) {
    struct CountCase {
        const char *name;
        int rate, channels;
        int64_t frames;
        uint64_t pairs;
    };
    // The step cases below fit a step of the rate divided by 400, cut to a whole number. At 48 kHz
    // 480000 frames over a step of 120 give 4000 pairs. At 44.1 kHz 26460000 over 110 give 240545,
    // and the 50 frames left over yield nothing. At 96 kHz 96000 over 240 give 400.
    const CountCase cases[] = {
        {"stereo, 10 s at 48 kHz", 48000, 2, 480000, 4000},  {"mono, 10 min at 44.1 kHz", 44100, 1, 26460000, 240545},
        {"6 channels, 1 s at 96 kHz", 96000, 6, 96000, 400}, {"one step exactly", 48000, 2, 120, 1},
        {"shorter than one step", 48000, 2, 119, 0},         {"empty", 44100, 2, 0, 0},
    };
    // The six cases use slots 1 to 6, all inside the eight sampler buffers.
    int slot = 0; // a fresh buffer per case: storage is kept and reused
    for (const CountCase &c : cases) {
        SCOPED_TRACE(c.name);
        slot++;
        use_preferences(c.rate, 0);
        std::string path = folder_.file("count");
        // Code 0 is written as two bytes per sample, so the file is frames × channels × 2 bytes:
        // 1,920,000 for the first case.
        ASSERT_TRUE(make_sized_file(path, c.frames * c.channels * 2, {}));
        CacheStream *stream = open_test_stream(path, c.channels);
        ASSERT_NE(nullptr, stream);
        ASSERT_TRUE(compute_track_peaks(store_, stream, false, slot));
        PeakBuffer *buffer = peak_store_buffer(store_, false, slot);
        EXPECT_EQ(2 * c.pairs, buffer->count) << "every pair stored";
        // For example, 4000 pairs need 8000 floats, but 8002 are reserved.
        EXPECT_EQ(2 * (c.pairs + 1), buffer->capacity) << "room for one pair more than the track yields";
        // Collection fills the buffer but leaves it hidden; it only shows after peak_store_show.
        EXPECT_FALSE(buffer->visible);
        peak_store_show(store_, false, slot);
        EXPECT_EQ(c.pairs > 0, buffer->visible) << "an empty buffer is not shown";
        cache_stream_destroy(stream);
    }
}

// One frame out of every step, not the loudest of the frames between, with
// both channels of that frame, as absolute values capped at 1.
TEST_F(PeakCollectTest, TakesTheLastFrameOfEveryStep) {
    struct FrameCase {
        const char *name;
        int channels;
    };
    const FrameCase cases[] = {
        {"mono", 1},
        {"stereo", 2},
        {"3 channels (blocks of 4096 doubles split frames)", 3},
        {"7 channels", 7},
    };
    use_preferences(48000, 4); // step 120, doubles stored exactly
    const int64_t frames = 20000;
    auto value = [](int64_t frame, int channel) {
        // Frames 599, 3599, 6599 and so on end a step, since 600 is a multiple of 120 and of 1000
        // modulo 3000. There the pair must be capped: 1.5 gives 1.0 and -2.0 gives 1.0.
        if (frame % 1000 == 599)
            return channel == 0 ? 1.5 : -2.0; // beyond full scale
        // Multiplying by 7 makes neighbouring frames differ, so taking any other frame of the step
        // would change the pair. For example, frame 119 gives -0.833 on channel 0 and 0.834 on
        // channel 1.
        return (channel % 2 ? 1.0 : -1.0) * (double)((frame * 7 + channel) % 1000) / 1000.0;
    };
    for (const FrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Samples are interleaved frame by frame: all channels of frame 0, then all of frame 1.
        std::vector<double> samples((size_t)(frames * c.channels));
        for (int64_t f = 0; f < frames; f++)
            for (int ch = 0; ch < c.channels; ch++)
                samples[(size_t)(f * c.channels + ch)] = value(f, ch);
        std::string path = folder_.file("frames");
        ASSERT_TRUE(fileio_write_whole_file(path, cache_bytes(4, samples)));
        CacheStream *stream = open_test_stream(path, c.channels);
        ASSERT_NE(nullptr, stream);
        ASSERT_TRUE(compute_track_peaks(store_, stream, true, 3));
        std::vector<float> got = peaks(true, 3);
        // 20000 / 120 = 166 whole steps, so 332 floats. The last 80 frames do not fill a step and
        // give no pair.
        ASSERT_EQ((size_t)(2 * (frames / 120)), got.size());
        for (size_t k = 0; k < got.size() / 2; k++) {
            // Pair k comes from the last frame of step k: pair 0 from frame 119, pair 4 from frame
            // 599.
            int64_t frame = (int64_t)(k + 1) * 120 - 1;
            double first = fmin(fabs(value(frame, 0)), 1.0);
            // A mono track repeats its only channel in both halves of the pair. Channels after the
            // second never reach the buffer.
            double second = c.channels == 1 ? first : fmin(fabs(value(frame, 1)), 1.0);
            // Exact equality holds because code 4 keeps the doubles exactly and the only rounding
            // is the cast to float.
            ASSERT_EQ((float)first, got[2 * k]) << "pair " << k << " from frame " << frame;
            ASSERT_EQ((float)second, got[2 * k + 1]) << "pair " << k << " from frame " << frame;
        }
        cache_stream_destroy(stream);
    }
}

TEST_F(PeakCollectTest, StepFromTheRate) {
    struct StepCase {
        const char *name;
        double rate;
        int64_t step;
    };
    // Below 400 Hz the step does not fall to 0 but stays at one frame. Rates of 0, negative, NaN
    // or infinite give 0, which means no step at all.
    const StepCase cases[] = {
        {"44100 Hz", 44100.0, 110}, {"48000 Hz", 48000.0, 120},
        {"96000 Hz", 96000.0, 240}, {"a fraction is cut off first", 44100.9, 110},
        {"8000 Hz", 8000.0, 20},    {"below 400 Hz: every frame", 399.0, 1},
        {"0 Hz: no step", 0.0, 0},  {"negative: no step", -48000.0, 0},
        {"NaN: no step", NAN, 0},   {"infinite: no step", INFINITY, 0},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.step, track_peak_step(c.rate));
    }
}

TEST_F(PeakCollectTest, RateThatIsNoRateFailsTheCollection) {
    use_preferences(48000, 0);
    std::string path = folder_.file("rate");
    // 2000 samples of 16384 make 1000 stereo frames, each sample 16384 / 32768 = 0.5.
    ASSERT_TRUE(fileio_write_whole_file(path, pcm16_bytes(std::vector<int16_t>(2000, 16384))));
    CacheStream *stream = open_test_stream(path, 2);
    ASSERT_NE(nullptr, stream);

    // The rate is changed on the open stream itself, overriding the 48000 from the preferences.
    stream->rate = 0.0; // an audio output that reports 0 Hz
    EXPECT_FALSE(compute_track_peaks(store_, stream, true, 0));
    // Failing on the rate happens before any storage is taken for deck 0.
    EXPECT_EQ(nullptr, peak_store_buffer(store_, true, 0)->values) << "nothing reserved";

    // 300 Hz is below 400, so the step is one frame. The 1000 frames give 1000 pairs, that is 2000
    // floats of 0.5.
    stream->rate = 300.0;
    ASSERT_TRUE(compute_track_peaks(store_, stream, true, 0));
    EXPECT_EQ(std::vector<float>(2000, 0.5f), peaks(true, 0)) << "a step of one frame: every frame";
    cache_stream_destroy(stream);
}

TEST_F(PeakCollectTest, FailuresReturnFalse) {
    use_preferences(48000, 0);
    std::string path = folder_.file("fail");
    ASSERT_TRUE(fileio_write_whole_file(path, pcm16_bytes(std::vector<int16_t>(960, 100))));
    CacheStream *stream = open_test_stream(path, 2);
    ASSERT_NE(nullptr, stream);
    EXPECT_FALSE(compute_track_peaks(nullptr, stream, true, 0)) << "no store: nothing can be reserved";
    // Slot 4 is past the four decks.
    EXPECT_FALSE(compute_track_peaks(store_, stream, true, 4)) << "no such slot";
    cache_stream_destroy(stream);

    // A stream with no channels still opens; only the collection refuses it.
    CacheStream *no_channels = open_test_stream(path, 0);
    ASSERT_NE(nullptr, no_channels);
    EXPECT_FALSE(compute_track_peaks(store_, no_channels, true, 0));
    cache_stream_destroy(no_channels);
}

TEST_F(PeakCollectTest, BadFilesYieldNoPairs) {
    use_preferences(48000, 0);
    std::string path = folder_.file("short");
    // Three bytes are short of the four that one stereo 16-bit frame needs. The collection still
    // succeeds, with zero pairs.
    ASSERT_TRUE(fileio_write_whole_file(path, {0x00, 0x40, 0x00})); // less than one stereo frame
    CacheStream *stream = open_test_stream(path, 2);
    ASSERT_NE(nullptr, stream);
    ASSERT_TRUE(compute_track_peaks(store_, stream, false, 0));
    EXPECT_TRUE(peaks(false, 0).empty());
    cache_stream_destroy(stream);

    // A stream over a file that does not exist still opens, and collecting from it succeeds with
    // an empty buffer.
    CacheStream *missing = open_test_stream(folder_.file("missing"), 2);
    ASSERT_NE(nullptr, missing);
    ASSERT_TRUE(compute_track_peaks(store_, missing, false, 1));
    EXPECT_TRUE(peaks(false, 1).empty());
    cache_stream_destroy(missing);
}

TEST_F(PeakCollectTest, StreamIsHandedOnAtItsStart) {
    use_preferences(44100, 0);
    // One second of stereo at 44.1 kHz, with sample i holding i % 1000.
    std::vector<int16_t> samples(44100 * 2);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = (int16_t)(i % 1000);
    std::string path = folder_.file("start");
    ASSERT_TRUE(fileio_write_whole_file(path, pcm16_bytes(samples)));
    CacheStream *stream = open_test_stream(path, 2);
    ASSERT_NE(nullptr, stream);
    ASSERT_TRUE(compute_track_peaks(store_, stream, true, 2));
    // After collecting, the stream is back at its start: position 0, playing forward, not at the
    // end, and its reader at byte 0.
    EXPECT_EQ(0.0, stream->position_s);
    EXPECT_FALSE(stream->reverse);
    EXPECT_FALSE(stream->at_end);
    EXPECT_EQ(0, file_reader_get_position(stream->reader));
    double block[4];
    // The first read after collection returns samples 0 to 3. So sample 3 reads 3 / 32768, which
    // shows reading resumes at the file's first byte.
    ASSERT_EQ(4, cache_stream_read(stream, block, 4));
    EXPECT_EQ(0.0, block[0]);
    EXPECT_EQ(3.0 / 32768.0, block[3]);
    cache_stream_destroy(stream);
}

} // namespace
