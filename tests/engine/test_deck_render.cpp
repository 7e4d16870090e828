// Deck render step, attach, unload and seek: blocks forward and backward
// with their positions, the normalisation gain, the pitch shifter's calls and
// block sizes, every end-of-track rule and repeat count, and what attach,
// unload and seek leave behind.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "engine/deck.h"
#include "engine/deck_render.h"
#include "tests/engine/engine_render_support.h"
#include "tests/engine/engine_test_memory.h"
#include "tests/fileio/fileio_test_files.h"
#include "io/cache_registry.h"
#include "io/cache_stream.h"
#include "io/peak_store.h"
#include "pluginhost/service_lookup.h"
#include "tests/io/test_cache_support.h"

namespace {

std::vector<double> queued_samples(Deck *deck, std::vector<double> *times = nullptr) {
    std::vector<double> all;
    SampleBlock *block = nullptr;
    std::vector<SampleBlock *> popped;
    while (block_queue_pop(deck, &block)) {
        const double *samples = (const double *)block->samples.data;
        all.insert(all.end(), samples, samples + block->samples.size / 8);
        if (times)
            times->push_back(block->stream_time);
        popped.push_back(block);
    }
    for (SampleBlock *b : popped)
        block_queue_recycle(deck, b);
    return all;
}

std::vector<double> frames_reversed(const std::vector<double> &samples, int channels) {
    std::vector<double> reversed;
    for (size_t f = samples.size() / channels; f-- > 0;)
        reversed.insert(reversed.end(), samples.begin() + f * channels, samples.begin() + (f + 1) * channels);
    return reversed;
}

class DeckRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_cache_registry();
        set_test_data_folder(folder_.path());
        set_test_preferences(render_test_preferences("").c_str());
        engine_memory_probe_install();
        g_deck_create_pitch_shifter = render_test_create_shifter;
        g_render_test_next_shifter = nullptr;
        deck_construct(&deck_);
    }
    void TearDown() override {
        deck_destroy(&deck_);
        EXPECT_EQ(0, g_engine_memory_probe.live.load()) << "blocks or buffers leaked";
        engine_memory_probe_remove();
        g_deck_create_pitch_shifter = create_pitch_shifter;
        clear_test_preferences();
        reset_cache_registry();
    }

    // Attaches a track of frames tagged frames; false when it could not be made.
    bool attach(int64_t frames, int channels, bool is_deck = true, int index = 1) {
        samples_ = render_test_frames(frames, channels);
        CacheStream *stream = render_test_stream(folder_.file("track.cache"), samples_, channels);
        if (!stream)
            return false;
        deck_attach_stream(&deck_, stream, is_deck, index);
        return true;
    }
    // Renders until the step returns false; the number of blocks it queued.
    int render_until_false(int guard = 1000) {
        int blocks = 0;
        while (guard-- > 0 && deck_render_block(&deck_))
            blocks++;
        return blocks;
    }

    FileioTempFolder folder_;
    Deck deck_;
    std::vector<double> samples_;
};

TEST_F(DeckRenderTest, ForwardBlocksHold2048FramesStampedWithThePositionAfterTheirRead) {
    ASSERT_TRUE(attach(5000, 2));
    EXPECT_EQ(2, deck_.channels);
    EXPECT_DOUBLE_EQ(5000.0 / 48000.0, deck_.length_s);
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(deck_render_block(&deck_)) << "block " << i;
    std::vector<double> times;
    std::vector<double> got = queued_samples(&deck_, &times);
    EXPECT_EQ(samples_, got);
    ASSERT_EQ(3u, times.size());
    EXPECT_DOUBLE_EQ(2048.0 / 48000.0, times[0]);
    EXPECT_DOUBLE_EQ(4096.0 / 48000.0, times[1]);
    EXPECT_DOUBLE_EQ(5000.0 / 48000.0, times[2]);
}

TEST_F(DeckRenderTest, FirstStereoBlockIs4096Doubles) {
    ASSERT_TRUE(attach(10000, 2));
    ASSERT_TRUE(deck_render_block(&deck_));
    EXPECT_EQ(32768, deck_.queue.queued_bytes.load());
}

TEST_F(DeckRenderTest, BackwardBlocksHoldTheFramesInReverseOrder) {
    // 2976 frames = 62 ms: the stream seeks in whole milliseconds.
    ASSERT_TRUE(attach(2976, 2));
    deck_.stream->reverse = true;
    deck_seek(&deck_, deck_.length_s);
    ASSERT_TRUE(deck_render_block(&deck_));
    ASSERT_TRUE(deck_render_block(&deck_));
    std::vector<double> times;
    EXPECT_EQ(frames_reversed(samples_, 2), queued_samples(&deck_, &times));
    ASSERT_EQ(2u, times.size());
    EXPECT_NEAR(928.0 / 48000.0, times[0], 1e-12);
    EXPECT_NEAR(0.0, times[1], 1e-12);
}

TEST_F(DeckRenderTest, NoStreamOrHaltedRendersNothing) {
    EXPECT_FALSE(deck_render_block(&deck_));
    ASSERT_TRUE(attach(3000, 2));
    deck_.halted.store(true);
    EXPECT_FALSE(deck_render_block(&deck_));
    EXPECT_EQ(0, deck_.queue.queued_bytes.load());
    EXPECT_EQ(0.0, deck_.stream->position_s) << "a halted deck does not read";
}

struct GainCase {
    const char *name;
    bool normalise;
    bool downward_only;
    double gain_db;
    double factor;
};

TEST_F(DeckRenderTest, GainFollowsTheLoudnessRecord) {
    const GainCase cases[] = {
        {"off", false, false, -6.0, 1.0},
        {"minus 6 dB", true, false, -6.0, 0.50118723362727224},
        {"plus 3 dB", true, false, 3.0, 1.4125375446227544},
        {"downward only, plus 3 dB not applied", true, true, 3.0, 1.0},
        {"downward only, minus 3 dB applied", true, true, -3.0, 0.70794578438413791},
        {"downward only, 0 dB", true, true, 0.0, 1.0},
    };
    ASSERT_TRUE(attach(4096, 1));
    for (const GainCase &c : cases) {
        SCOPED_TRACE(c.name);
        deck_.stream->loudness.normalise = c.normalise;
        deck_.stream->loudness.downward_only = c.downward_only;
        deck_.stream->loudness.gain_db = c.gain_db;
        EXPECT_NEAR(c.factor, deck_gain_factor(deck_.stream), 1e-12);

        deck_seek(&deck_, 0.0);
        ASSERT_TRUE(deck_render_block(&deck_));
        std::vector<double> got = queued_samples(&deck_);
        ASSERT_EQ(2048u, got.size());
        for (size_t i = 0; i < got.size(); i += 511)
            ASSERT_DOUBLE_EQ(samples_[i] * c.factor, got[i]) << "sample " << i;
    }
}

TEST_F(DeckRenderTest, PitchShifterGetsItsSettingsBeforeEveryBlockAndShapesIt) {
    RecordingPitchShifter *shifter = new RecordingPitchShifter;
    shifter->output_frames = 300;
    g_render_test_next_shifter = shifter;
    ASSERT_TRUE(attach(10000, 2));
    ASSERT_EQ(shifter, deck_.pitch_shifter);
    deck_.shift_ratio.store(2.0);
    deck_.tempo_ratio.store(4.0);
    deck_.stream->loudness.normalise = true;
    deck_.stream->loudness.gain_db = -6.0;
    ASSERT_TRUE(deck_render_block(&deck_));

    const std::vector<std::string> expected = {"rate 48000", "channels 2",  "shift 2",   "tempo 4",
                                               "input 2048", "commit 2048", "output 512"};
    EXPECT_EQ(expected, shifter->calls);
    ASSERT_EQ(4096u, shifter->input.size());
    EXPECT_DOUBLE_EQ(samples_[4095] * 0.50118723362727224, shifter->input[4095]) << "gain comes first";
    std::vector<double> got = queued_samples(&deck_);
    EXPECT_EQ(std::vector<double>(600, 0.25), got) << "300 frames of the shifter's output";
}

struct ShiftSizeCase {
    const char *name;
    double tempo;
    int output_frames;
    int expected_frames; // of the queued block
    bool unshifted;      // the block starts with this block's own input
};

TEST_F(DeckRenderTest, PitchShiftedBlockSizes) {
    const ShiftSizeCase cases[] = {
        {"tempo 1, full output", 1.0, 2048, 2048, false},
        {"tempo 4, shifter gathers: unshifted 512 frames", 4.0, 0, 512, true},
        {"tempo 0.5, 4096 frames out", 0.5, 4096, 4096, false},
        {"tempo 0.5, shifter gathers: own input then silence", 0.5, 0, 4096, true},
        {"tempo 8000 gives max_frames 0: unshifted whole block", 8000.0, 5, 2048, true},
    };
    for (const ShiftSizeCase &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPitchShifter *shifter = new RecordingPitchShifter;
        shifter->output_frames = c.output_frames;
        g_render_test_next_shifter = shifter;
        deck_unload(&deck_, false);
        ASSERT_TRUE(attach(10000, 1));
        deck_.tempo_ratio.store(c.tempo);
        ASSERT_TRUE(deck_render_block(&deck_));
        std::vector<double> got = queued_samples(&deck_);
        ASSERT_EQ((size_t)c.expected_frames, got.size());
        if (c.unshifted) {
            size_t own = got.size() < 2048 ? got.size() : 2048;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + own, samples_.begin()));
            for (size_t i = own; i < got.size(); i++)
                ASSERT_EQ(0.0, got[i]) << "frame " << i << " past the block's own input";
        } else {
            EXPECT_EQ(std::vector<double>(got.size(), 0.25), got);
        }
    }
}

struct EndCase {
    const char *name;
    bool is_deck;
    bool backward;
    int repeat;
    bool playing_after;
    bool reverse_after;
    bool at_length_after; // else at 0
    int repeat_after;
};

TEST_F(DeckRenderTest, EndOfTrackRule) {
    const EndCase cases[] = {
        {"deck backward, repeat 0: stops forward at 0", true, true, 0, false, false, false, 0},
        {"sampler backward, repeat 0", false, true, 0, false, false, false, 0},
        {"deck backward, repeat 3: again from the end", true, true, 3, true, true, true, 2},
        {"sampler backward, repeat -1", false, true, -1, true, true, true, -1},
        {"deck forward, repeat 2: again from 0", true, false, 2, true, false, false, 1},
        {"sampler forward, repeat -1", false, false, -1, true, false, false, -1},
        {"sampler forward, repeat 0: stops at 0", false, false, 0, false, false, false, 0},
        {"deck forward, repeat 0: stops backward at the end", true, false, 0, false, true, true, 0},
        {"repeat above 99 held to 99", true, false, 150, true, false, false, 99},
    };
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.name);
        deck_unload(&deck_, false);
        ASSERT_TRUE(attach(96, 2, c.is_deck, 0)); // 2 ms
        if (c.backward) {
            deck_.stream->reverse = true;
            deck_seek(&deck_, deck_.length_s);
        }
        deck_.playing.store(true);
        deck_.repeat.store(c.repeat);
        ASSERT_TRUE(deck_render_block(&deck_));
        EXPECT_FALSE(deck_render_block(&deck_)) << "the end is handled";
        EXPECT_EQ(0, deck_.queue.queued_bytes.load()) << "the queue is flushed";
        EXPECT_FALSE(deck_.halted.load());
        EXPECT_EQ(c.playing_after, deck_.playing.load());
        EXPECT_EQ(c.reverse_after, deck_.stream->reverse);
        EXPECT_EQ(c.repeat_after, deck_.repeat.load());
        EXPECT_NEAR(c.at_length_after ? deck_.length_s : 0.0, deck_.stream->position_s, 1e-12);
        // The next step reads from where the rule stood the track.
        ASSERT_TRUE(deck_render_block(&deck_));
        std::vector<double> got = queued_samples(&deck_);
        EXPECT_EQ(c.reverse_after ? frames_reversed(samples_, 2) : samples_, got);
    }
}

TEST_F(DeckRenderTest, SamplerWithRepeatTwoPlaysThreeTimesThenStopsAtItsStart) {
    ASSERT_TRUE(attach(100, 2, false, 3));
    deck_.playing.store(true);
    deck_.repeat.store(2);
    int plays = 0;
    for (int guard = 0; guard < 10 && deck_.playing.load(); guard++) {
        plays += render_until_false();
    }
    EXPECT_EQ(3, plays);
    EXPECT_FALSE(deck_.playing.load());
    EXPECT_EQ(0, deck_.repeat.load());
    EXPECT_FALSE(deck_.stream->reverse);
    EXPECT_EQ(0.0, deck_.stream->position_s);
}

TEST_F(DeckRenderTest, DeckStopsBackwardAtItsEndThenBackwardAtItsStartForward) {
    ASSERT_TRUE(attach(2976, 2, true, 0));
    deck_.playing.store(true);
    EXPECT_EQ(2, render_until_false());
    EXPECT_FALSE(deck_.playing.load());
    EXPECT_TRUE(deck_.stream->reverse);
    EXPECT_DOUBLE_EQ(deck_.length_s, deck_.stream->position_s);

    deck_.playing.store(true); // the next start plays it backward
    EXPECT_EQ(2, render_until_false());
    EXPECT_FALSE(deck_.playing.load());
    EXPECT_FALSE(deck_.stream->reverse);
    EXPECT_EQ(0.0, deck_.stream->position_s);
}

TEST_F(DeckRenderTest, RepeatWithoutEndNeverChanges) {
    ASSERT_TRUE(attach(100, 1, true, 0));
    deck_.playing.store(true);
    deck_.repeat.store(-1);
    for (int pass = 0; pass < 5; pass++)
        EXPECT_EQ(1, render_until_false()) << "pass " << pass;
    EXPECT_EQ(-1, deck_.repeat.load());
    EXPECT_TRUE(deck_.playing.load());
}

TEST_F(DeckRenderTest, EmptyTrackUsesUpOneRepeatPerStep) {
    ASSERT_TRUE(attach(0, 2, false, 0));
    deck_.playing.store(true);
    deck_.repeat.store(2);
    EXPECT_FALSE(deck_render_block(&deck_));
    EXPECT_EQ(1, deck_.repeat.load());
    EXPECT_FALSE(deck_render_block(&deck_));
    EXPECT_FALSE(deck_render_block(&deck_));
    EXPECT_EQ(0, deck_.repeat.load());
    EXPECT_FALSE(deck_.playing.load());
}

TEST_F(DeckRenderTest, AttachKeepsTransportStateAndQueue) {
    RecordingPitchShifter *shifter = new RecordingPitchShifter;
    g_render_test_next_shifter = shifter;
    deck_.halted.store(true);
    deck_.playing.store(true);
    deck_.repeat.store(5);
    deck_.shift_ratio.store(1.5);
    deck_.tempo_ratio.store(0.75);
    deck_.shown_position_s.store(12.0);
    strcpy(deck_.time_text, "0:12.000 / 3:20");
    double some[8] = {};
    block_queue_add(&deck_, some, 8, 1.0);
    ASSERT_TRUE(attach(48000, 2, false, 6));

    EXPECT_EQ(shifter, deck_.pitch_shifter);
    EXPECT_FALSE(deck_.is_deck);
    EXPECT_EQ(6, deck_.index);
    EXPECT_DOUBLE_EQ(1.0, deck_.length_s);
    EXPECT_STREQ("", deck_.time_text);
    EXPECT_EQ(0.0, deck_.shown_position_s.load());
    EXPECT_FALSE(deck_.halted.load());
    EXPECT_TRUE(deck_.playing.load());
    EXPECT_EQ(5, deck_.repeat.load());
    EXPECT_EQ(1.5, deck_.shift_ratio.load());
    EXPECT_EQ(0.75, deck_.tempo_ratio.load());
    EXPECT_EQ(64, deck_.queue.queued_bytes.load());
}

TEST_F(DeckRenderTest, WithoutPitchShiftServiceTheDeckPlaysUnshifted) {
    ASSERT_TRUE(attach(4096, 2));
    EXPECT_EQ(nullptr, deck_.pitch_shifter);
    deck_.tempo_ratio.store(4.0);
    ASSERT_TRUE(deck_render_block(&deck_));
    EXPECT_EQ(32768, deck_.queue.queued_bytes.load());
}

TEST_F(DeckRenderTest, UnloadLeavesTheDeckHaltedAndEmpty) {
    g_peak_store = peak_store_construct();
    ASSERT_NE(nullptr, g_peak_store);
    ASSERT_TRUE(peak_store_reserve(g_peak_store, 4096, true, 2));
    peak_store_append(g_peak_store, 0.5f, 0.5f, true, 2);
    peak_store_show(g_peak_store, true, 2);
    ASSERT_TRUE(peak_store_reserve(g_peak_store, 4096, true, 1));
    peak_store_append(g_peak_store, 0.5f, 0.5f, true, 1);
    peak_store_show(g_peak_store, true, 1);

    RecordingPitchShifter *shifter = new RecordingPitchShifter;
    int destroyed_flags = 0;
    shifter->destroyed_flags = &destroyed_flags;
    g_render_test_next_shifter = shifter;
    shifter->output_frames = 2048;
    ASSERT_TRUE(attach(10000, 2, true, 2));
    ASSERT_TRUE(deck_render_block(&deck_));
    deck_.playing.store(true);
    deck_.repeat.store(3);
    strcpy(deck_.time_text, "0:00.042 / 0:00");
    std::string cache_path = folder_.file("track.cache");
    ASSERT_GE(sorted_array_find(&g_cache_registry.ref_counts, cache_path.c_str()), 0);

    deck_unload(&deck_, true);
    EXPECT_TRUE(deck_.halted.load());
    EXPECT_EQ(nullptr, deck_.stream);
    EXPECT_EQ(nullptr, deck_.pitch_shifter);
    EXPECT_EQ(1, destroyed_flags);
    EXPECT_EQ(0, deck_.queue.queued_bytes.load());
    EXPECT_EQ(nullptr, deck_.queue.queued.first);
    EXPECT_STREQ("", deck_.time_text);
    EXPECT_TRUE(deck_.playing.load());
    EXPECT_EQ(3, deck_.repeat.load());
    EXPECT_EQ(2, deck_.channels);
    EXPECT_LT(sorted_array_find(&g_cache_registry.ref_counts, cache_path.c_str()), 0) << "cache file released";
    PeakBuffer *cleared = peak_store_buffer(g_peak_store, true, 2);
    EXPECT_FALSE(cleared->visible);
    EXPECT_EQ(0u, cleared->count);
    PeakBuffer *other = peak_store_buffer(g_peak_store, true, 1);
    EXPECT_TRUE(other->visible) << "another slot keeps its peaks";

    // Without clearing, the peaks stay; an unload of an empty deck is harmless.
    ASSERT_TRUE(attach(100, 2, true, 1));
    deck_unload(&deck_, false);
    deck_unload(&deck_, false);
    EXPECT_TRUE(peak_store_buffer(g_peak_store, true, 1)->visible);
    EXPECT_FALSE(deck_render_block(&deck_));

    peak_store_destroy(g_peak_store);
    g_peak_store = nullptr;
}

TEST_F(DeckRenderTest, SeekFlushesUnhaltsAndRepositions) {
    deck_.halted.store(true);
    deck_seek(&deck_, 1.0);
    EXPECT_TRUE(deck_.halted.load()) << "no stream: nothing changes";

    ASSERT_TRUE(attach(48000, 2));
    ASSERT_TRUE(deck_render_block(&deck_));
    deck_.halted.store(true);
    deck_seek(&deck_, 0.5);
    EXPECT_FALSE(deck_.halted.load());
    EXPECT_EQ(0, deck_.queue.queued_bytes.load());
    EXPECT_DOUBLE_EQ(0.5, deck_.stream->position_s);
    ASSERT_TRUE(deck_render_block(&deck_));
    std::vector<double> got = queued_samples(&deck_);
    ASSERT_EQ(4096u, got.size());
    EXPECT_EQ(samples_[24000 * 2], got[0]);
}

} // namespace
