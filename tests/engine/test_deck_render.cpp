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

// A block popped from a mono queue: its mark, its stamps and the tags of the
// frames it holds (see render_test_frames).
struct PoppedBlock {
    int32_t mark;
    double start_time;
    double stream_time;
    std::vector<int64_t> tags;
};

// Pops every queued block, in queue order, and recycles it.
std::vector<PoppedBlock> pop_tagged_blocks(Deck *deck) {
    std::vector<PoppedBlock> popped;
    SampleBlock *block;
    while (block_queue_pop(deck, &block)) {
        const double *samples = (const double *)block->samples.data;
        PoppedBlock entry{block->mark, block->start_time, block->stream_time, {}};
        for (int32_t i = 0; i < block->samples.size / 8; i++)
            entry.tags.push_back((int64_t)lround(samples[i] * 32768.0 + 32768.0) / 8);
        popped.push_back(entry);
        block_queue_recycle(deck, block);
    }
    return popped;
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

    // Plays the queue as the mixer does (marks handled) while the deck plays;
    // the samples heard.
    std::vector<double> play_queue() {
        std::vector<double> heard;
        SampleBlock *block = nullptr;
        while (deck_.playing.load() && block_queue_pop_audio(&deck_, &block)) {
            const double *first = (const double *)(block->samples.data + block->read_pos);
            heard.insert(heard.end(), first, first + sample_block_unread_bytes(block) / 8);
            block_queue_recycle(&deck_, block);
        }
        return heard;
    }
    // Feeder and listener in turn: a pass of up to 8 render steps, then the
    // queue played, until the deck stops (or rounds are done). The step that
    // follows a stop (it handles the end) is left to the caller.
    std::vector<double> feed_and_play(int rounds = 100) {
        std::vector<double> heard;
        for (int round = 0; round < rounds && deck_.playing.load(); round++) {
            for (int step = 0; step < 8 && deck_render_block(&deck_); step++) {
            }
            std::vector<double> part = play_queue();
            heard.insert(heard.end(), part.begin(), part.end());
        }
        return heard;
    }
    static std::vector<double> repeated(const std::vector<double> &samples, int times) {
        std::vector<double> all;
        for (int i = 0; i < times; i++)
            all.insert(all.end(), samples.begin(), samples.end());
        return all;
    }

    FileioTempFolder folder_;
    Deck deck_;
    std::vector<double> samples_;
};

int g_delay_frames = 0;
PitchShifter *make_delay_shifter() {
    return new DelayPitchShifter(g_delay_frames);
}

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
    deck_seek(&deck_, deck_.length_s, true);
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

        deck_seek(&deck_, 0.0, false);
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
};

TEST_F(DeckRenderTest, PitchShiftedBlockSizes) {
    const ShiftSizeCase cases[] = {
        {"tempo 1, full output", 1.0, 2048, 2048},
        {"tempo 4, shifter gathers: nothing queued", 4.0, 0, 0},
        {"tempo 0.5, 4096 frames out", 0.5, 4096, 4096},
        {"tempo 0.5, shifter gathers: nothing queued", 0.5, 0, 0},
        {"tempo 8000 gives max_frames 0: nothing queued", 8000.0, 5, 0},
    };
    for (const ShiftSizeCase &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPitchShifter *shifter = new RecordingPitchShifter;
        shifter->output_frames = c.output_frames;
        g_render_test_next_shifter = shifter;
        deck_destroy(&deck_); // a fresh deck, which makes the shifter of its first attach
        deck_construct(&deck_);
        ASSERT_TRUE(attach(10000, 1));
        deck_.shift_ratio.store(2.0); // at pitch and tempo 1.0 the shifter is passed by
        deck_.tempo_ratio.store(c.tempo);
        ASSERT_TRUE(deck_render_block(&deck_));
        std::vector<double> got = queued_samples(&deck_);
        ASSERT_EQ((size_t)c.expected_frames, got.size());
        EXPECT_EQ(std::vector<double>(got.size(), 0.25), got) << "only the shifter's output, never raw input";
    }
}

struct EndCase {
    const char *name;
    bool is_deck;
    bool backward;
    int repeat;
    bool starts_over;
    bool reverse_after;
    int repeat_after;
};

// The end is marked in the read-ahead and takes effect when playback reaches
// it: every frame is heard, a repeat follows without a gap, a stop stands
// the track by the rule only after its last frame was played.
TEST_F(DeckRenderTest, EndOfTrackRule) {
    const EndCase cases[] = {
        {"deck backward, repeat 0: stops forward at 0", true, true, 0, false, false, 0},
        {"sampler backward, repeat 0", false, true, 0, false, false, 0},
        {"deck backward, repeat 3: again from the end", true, true, 3, true, true, 2},
        {"sampler backward, repeat -1", false, true, -1, true, true, -1},
        {"deck forward, repeat 2: again from 0", true, false, 2, true, false, 1},
        {"sampler forward, repeat -1", false, false, -1, true, false, -1},
        {"sampler forward, repeat 0: stops at 0", false, false, 0, false, false, 0},
        {"deck forward, repeat 0: stops backward at the end", true, false, 0, false, true, 0},
        {"repeat above 99 held to 99", true, false, 150, true, false, 99},
    };
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.name);
        deck_unload(&deck_, false);
        ASSERT_TRUE(attach(96, 2, c.is_deck, 0)); // 2 ms
        if (c.backward) {
            deck_seek(&deck_, deck_.length_s, true);
        }
        std::vector<double> track = c.backward ? frames_reversed(samples_, 2) : samples_;
        deck_.playing.store(true);
        deck_.repeat.store(c.repeat);
        ASSERT_TRUE(deck_render_block(&deck_));
        EXPECT_EQ(c.starts_over, deck_render_block(&deck_)) << "the end is marked";
        EXPECT_EQ(c.repeat, deck_.repeat.load()) << "nothing used up before playback gets there";
        EXPECT_TRUE(deck_.playing.load());

        EXPECT_EQ(track, play_queue()) << "every frame heard";
        EXPECT_EQ(c.repeat_after, deck_.repeat.load());
        EXPECT_EQ(c.starts_over, deck_.playing.load());
        EXPECT_FALSE(deck_.halted.load());

        // The next step reads from where the track now stands: right after
        // the loop mark, or where the rule stood it.
        ASSERT_TRUE(deck_render_block(&deck_));
        EXPECT_EQ(c.reverse_after, deck_.stream->reverse);
        std::vector<double> got = queued_samples(&deck_);
        EXPECT_EQ(c.reverse_after ? frames_reversed(samples_, 2) : samples_, got);
    }
}

TEST_F(DeckRenderTest, SamplerWithRepeatTwoPlaysThreeTimesThenStopsAtItsStart) {
    ASSERT_TRUE(attach(3000, 2, false, 3));
    deck_.playing.store(true);
    deck_.repeat.store(2);
    EXPECT_EQ(repeated(samples_, 3), feed_and_play()) << "three times, seamless";
    EXPECT_FALSE(deck_.playing.load());
    EXPECT_EQ(0, deck_.repeat.load());
    ASSERT_TRUE(deck_render_block(&deck_));
    EXPECT_FALSE(deck_.stream->reverse);
    std::vector<double> got = queued_samples(&deck_);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), samples_.begin())) << "stands at its start";
}

TEST_F(DeckRenderTest, DeckStopsBackwardAtItsEndThenBackwardAtItsStartForward) {
    ASSERT_TRUE(attach(2976, 2, true, 0));
    deck_.playing.store(true);
    EXPECT_EQ(samples_, feed_and_play());
    EXPECT_FALSE(deck_.playing.load());
    ASSERT_TRUE(deck_render_block(&deck_)); // the end is handled, the read-ahead refills
    EXPECT_TRUE(deck_.stream->reverse);

    deck_.playing.store(true); // the next start plays it backward, all of it
    EXPECT_EQ(frames_reversed(samples_, 2), feed_and_play());
    EXPECT_FALSE(deck_.playing.load());
    ASSERT_TRUE(deck_render_block(&deck_));
    EXPECT_FALSE(deck_.stream->reverse);
    std::vector<double> got = queued_samples(&deck_);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), samples_.begin())) << "stands forward at 0";
}

TEST_F(DeckRenderTest, RepeatWithoutEndNeverChanges) {
    ASSERT_TRUE(attach(100, 1, true, 0));
    deck_.playing.store(true);
    deck_.repeat.store(-1);
    std::vector<double> heard = feed_and_play(5);
    ASSERT_EQ(0u, heard.size() % samples_.size());
    EXPECT_GE(heard.size() / samples_.size(), 5u);
    EXPECT_EQ(repeated(samples_, (int)(heard.size() / samples_.size())), heard);
    EXPECT_EQ(-1, deck_.repeat.load());
    EXPECT_TRUE(deck_.playing.load());
}

TEST_F(DeckRenderTest, EmptyTrackUsesUpOneRepeatEachTimePlaybackPassesItsEnd) {
    ASSERT_TRUE(attach(0, 2, false, 0));
    deck_.playing.store(true);
    deck_.repeat.store(2);
    EXPECT_TRUE(deck_render_block(&deck_)) << "a loop mark";
    EXPECT_FALSE(deck_render_block(&deck_)) << "one mark at a time";
    EXPECT_TRUE(play_queue().empty());
    EXPECT_EQ(1, deck_.repeat.load());
    EXPECT_TRUE(deck_render_block(&deck_));
    EXPECT_FALSE(deck_render_block(&deck_));
    play_queue();
    EXPECT_EQ(0, deck_.repeat.load());
    EXPECT_FALSE(deck_render_block(&deck_)) << "a stop mark";
    play_queue();
    EXPECT_FALSE(deck_.playing.load());
    EXPECT_FALSE(deck_render_block(&deck_));
    EXPECT_FALSE(deck_.playing.load());
}

// A stopped slot's read-ahead reaches the end (a cue released near it): the
// end waits for playback. Nothing turns, no repeat is used up, and the next
// start plays the rest of the track before the rule applies.
TEST_F(DeckRenderTest, StoppedReadAheadAtTheEndLeavesTheEndToPlayback) {
    struct Case {
        const char *name;
        bool is_deck;
        int repeat;
        int plays_after_the_rest; // whole plays that follow the rest
        bool reverse_after;
    };
    const Case cases[] = {
        {"deck, repeat 0", true, 0, 0, true},
        {"sampler, repeat 0", false, 0, 0, false},
        {"sampler, repeat 1", false, 1, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        deck_unload(&deck_, false);
        ASSERT_TRUE(attach(5000, 2, c.is_deck, 0));
        deck_.repeat.store(c.repeat);
        deck_seek(&deck_, 0.083, false); // frame 3984
        for (int step = 0; step < 8; step++)
            deck_render_block(&deck_);
        EXPECT_FALSE(deck_.stream->reverse) << "not turned";
        EXPECT_EQ(c.repeat, deck_.repeat.load()) << "no repeat used up";

        deck_.playing.store(true);
        std::vector<double> expected(samples_.begin() + 3984 * 2, samples_.end());
        std::vector<double> whole = repeated(samples_, c.plays_after_the_rest);
        expected.insert(expected.end(), whole.begin(), whole.end());
        EXPECT_EQ(expected, feed_and_play());
        EXPECT_FALSE(deck_.playing.load());
        EXPECT_EQ(0, deck_.repeat.load());
        ASSERT_TRUE(deck_render_block(&deck_));
        EXPECT_EQ(c.reverse_after, deck_.stream->reverse);
    }
}

// A shifter that holds back some frames: none of the track is lost at the
// end (the tail is drained), nothing is queued while it still gathers, and
// nothing from before a seek is heard after it.
TEST_F(DeckRenderTest, ShifterLatencyIsDrainedAndNeverCrossesASeek) {
    g_deck_create_pitch_shifter = make_delay_shifter;
    struct Case {
        const char *name;
        int latency;
        bool backward;
    };
    const Case cases[] = {
        {"latency of 3000 frames, forward", 3000, false},
        {"latency of 700 frames, backward", 700, true},
        {"no latency", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_delay_frames = c.latency;
        deck_destroy(&deck_); // a fresh deck, whose first attach makes a shifter of this latency
        deck_construct(&deck_);
        ASSERT_TRUE(attach(9600, 2, true, 0)); // 200 ms
        deck_.shift_ratio.store(2.0);          // the delay shifter ignores it; 1.0 would pass it by
        if (c.backward) {
            deck_seek(&deck_, deck_.length_s, true);
        }
        deck_.playing.store(true);
        EXPECT_EQ(c.backward ? frames_reversed(samples_, 2) : samples_, feed_and_play());
    }

    g_delay_frames = 1000;
    deck_destroy(&deck_);
    deck_construct(&deck_);
    ASSERT_TRUE(attach(9600, 2, true, 0)); // 200 ms
    deck_.shift_ratio.store(2.0);
    for (int step = 0; step < 3; step++)
        ASSERT_TRUE(deck_render_block(&deck_));
    deck_seek(&deck_, 0.1, false); // frame 4800
    deck_.playing.store(true);
    EXPECT_EQ(std::vector<double>(samples_.begin() + 4800 * 2, samples_.end()), feed_and_play());
    deck_unload(&deck_, false);
    EXPECT_EQ(1, DelayPitchShifter::live) << "one shifter, kept cleared for the next attach";
    ASSERT_TRUE(attach(9600, 2, true, 0));
    EXPECT_EQ(1, DelayPitchShifter::live) << "and taken by it";
    deck_destroy(&deck_);
    deck_construct(&deck_);
    EXPECT_EQ(0, DelayPitchShifter::live) << "destroyed with the deck";
}

// Every block, shifted or not, carries the positions of the frames it holds:
// its first frame at start_time and the position after its last at
// stream_time, however much input the shifter still holds. At pitch and
// tempo 1.0 the shifter gets nothing and the blocks are the track itself.
// Looped, each loop mark stands right after its pass's last frame, stamped
// at its end, also where the shifter holds more than a pass.
TEST_F(DeckRenderTest, BlocksAreStampedWithTheFramesTheyHold) {
    g_deck_create_pitch_shifter = make_delay_shifter;
    struct Case {
        const char *name;
        double shift;
        int latency;
        bool backward;
        int repeat;
    };
    const Case cases[] = {
        {"shifted, 6144 frames held, forward", 2.0, 6144, false, 0},
        {"shifted, 3000 frames held, backward", 0.5, 3000, true, 0},
        {"pitch 1.0 passes the shifter by, forward", 1.0, 6144, false, 0},
        {"pitch 1.0 passes the shifter by, backward", 1.0, 6144, true, 0},
        {"shifted, 6144 frames held, forward, looped twice", 2.0, 6144, false, 2},
        {"shifted, 3000 frames held, backward, looped once", 0.5, 3000, true, 1},
        {"shifted, 9000 frames held (more than the track), forward, looped twice", 2.0, 9000, false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_delay_frames = c.latency;
        deck_unload(&deck_, false);
        ASSERT_TRUE(attach(7200, 1, true, 0)); // 150 ms; frame tags are unique below 8192
        deck_.shift_ratio.store(c.shift);
        deck_.repeat.store(c.repeat);
        if (c.backward) {
            deck_seek(&deck_, deck_.length_s, true);
        }
        ASSERT_TRUE(deck_render_block(&deck_));
        // The delay holds back more than a block: only a block that passed it by is queued at once.
        EXPECT_EQ(c.shift == 1.0, deck_.queue.queued_bytes.load() > 0) << "the first block";
        int steps = 0;
        while (steps < 40 && deck_render_block(&deck_))
            steps++;
        int64_t next = c.backward ? 7199 : 0; // the frame the next block must begin with
        int blocks = 0, loops = 0;
        for (const PoppedBlock &block : pop_tagged_blocks(&deck_)) {
            if (block.mark == kBlockLoopMark) {
                // Right after the pass's last frame, at its end: the shifter ran on into the next pass.
                loops++;
                EXPECT_EQ(c.backward ? -1 : 7200, next) << "loop " << loops << ": the whole pass before it";
                EXPECT_NEAR(c.backward ? 0.0 : 0.15, block.stream_time, 1e-12) << "loop " << loops;
                next = c.backward ? 7199 : 0;
            }
            if (block.mark == kBlockAudio && !block.tags.empty()) {
                blocks++;
                int64_t first = block.tags.front();
                int64_t last = block.tags.back();
                EXPECT_EQ(next, first) << "block " << blocks << ": no frame lost or doubled";
                EXPECT_NEAR((double)(c.backward ? first + 1 : first), block.start_time * 48000.0, 1e-6)
                    << "block " << blocks;
                EXPECT_NEAR((double)(c.backward ? last : last + 1), block.stream_time * 48000.0, 1e-6)
                    << "block " << blocks;
                next = c.backward ? last - 1 : last + 1;
            }
        }
        EXPECT_EQ(c.backward ? -1 : 7200, next) << "every frame queued";
        EXPECT_EQ(c.repeat, loops) << "a loop mark for every start over";
    }
    deck_unload(&deck_, false);
}

// Memory that runs out while a looped track's output goes through the
// shifter (each allocation in turn) may lose frames, but never the order: a
// loop mark still waiting for its pass's output goes in before any frame of
// the next pass, and nothing leaks.
TEST_F(DeckRenderTest, LoopMarkThatRunsOutOfMemoryStaysAheadOfTheNextPass) {
    g_deck_create_pitch_shifter = make_delay_shifter;
    g_delay_frames = 3000;
    struct Case {
        const char *name;
        bool backward;
    };
    const Case cases[] = {
        {"forward", false},
        {"backward", true},
    };
    for (const Case &c : cases) {
        bool failed = true;
        for (int fail_at = 1; failed; fail_at++) {
            SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(fail_at) + " fails");
            ASSERT_LT(fail_at, 300);
            deck_destroy(&deck_); // a fresh deck: no free blocks, so every block and mark allocates
            deck_construct(&deck_);
            ASSERT_TRUE(attach(7200, 1, true, 0));
            deck_.shift_ratio.store(2.0);
            deck_.repeat.store(1);
            if (c.backward)
                deck_seek(&deck_, deck_.length_s, true);
            int base = g_engine_memory_probe.calls.load();
            g_engine_memory_probe.fail_at = base + fail_at;
            for (int step = 0; step < 40; step++)
                deck_render_block(&deck_); // a failed step is tried again, as the feeder does
            failed = g_engine_memory_probe.calls.load() >= base + fail_at;
            g_engine_memory_probe.fail_at = 0;
            int64_t last = -1; // the last frame queued in this pass
            int loops = 0, out_of_order = 0;
            for (const PoppedBlock &block : pop_tagged_blocks(&deck_)) {
                if (block.mark == kBlockLoopMark) {
                    loops++;
                    last = -1;
                }
                for (int64_t tag : block.tags) {
                    int64_t along = c.backward ? 7199 - tag : tag; // frames into the pass
                    out_of_order += along <= last;
                    last = along;
                }
            }
            EXPECT_EQ(0, out_of_order) << "frames of the next pass ahead of its loop mark";
            EXPECT_LE(loops, 1);
            deck_unload(&deck_, false);
        }
    }
}

// A cache file that holds values no track has (a damaged file, bytes of
// another format read as doubles): nothing that is not finite is queued, and
// nothing so large that a sum of slots could overflow.
TEST_F(DeckRenderTest, SamplesThatAreNotFiniteOrAbsurdNeverLeaveTheRenderStep) {
    std::vector<double> samples = {NAN, INFINITY, -INFINITY, 1.9e306, -1.9e306, 0.5, -0.25, 1e12};
    CacheStream *stream = render_test_stream(folder_.file("bad.cache"), samples, 2);
    ASSERT_NE(nullptr, stream);
    deck_attach_stream(&deck_, stream, true, 0);
    ASSERT_TRUE(deck_render_block(&deck_));
    std::vector<double> expected = {0.0, 0.0, 0.0, 1e12, -1e12, 0.5, -0.25, 1e12};
    EXPECT_EQ(expected, queued_samples(&deck_));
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
    block_queue_add(&deck_, some, 8, 1.0, 1.0);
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
    EXPECT_EQ(shifter, deck_.spare_shifter) << "kept for the next attach";
    EXPECT_EQ("clear", shifter->calls.back()) << "cleared";
    EXPECT_EQ(0, destroyed_flags);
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
    EXPECT_EQ(shifter, deck_.pitch_shifter) << "the next attach takes the spare";
    deck_unload(&deck_, false);
    deck_unload(&deck_, false);
    EXPECT_TRUE(peak_store_buffer(g_peak_store, true, 1)->visible);
    EXPECT_FALSE(deck_render_block(&deck_));

    deck_destroy(&deck_);
    deck_construct(&deck_);
    EXPECT_EQ(1, destroyed_flags) << "destroyed with the deck, through slot 0 with flag 1";
    peak_store_destroy(g_peak_store);
    g_peak_store = nullptr;
}

TEST_F(DeckRenderTest, SeekFlushesUnhaltsAndRepositions) {
    deck_.halted.store(true);
    deck_seek(&deck_, 1.0, false);
    EXPECT_TRUE(deck_.halted.load()) << "no stream: nothing changes";

    ASSERT_TRUE(attach(48000, 2));
    ASSERT_TRUE(deck_render_block(&deck_));
    deck_.halted.store(true);
    deck_seek(&deck_, 0.5, false);
    EXPECT_FALSE(deck_.halted.load());
    EXPECT_EQ(0, deck_.queue.queued_bytes.load());
    EXPECT_DOUBLE_EQ(0.5, deck_.stream->position_s);
    ASSERT_TRUE(deck_render_block(&deck_));
    std::vector<double> got = queued_samples(&deck_);
    ASSERT_EQ(4096u, got.size());
    EXPECT_EQ(samples_[24000 * 2], got[0]);
}

} // namespace
