// The render callback and mixer: routing by output channel count, exact sums,
// partial blocks and unget, underruns, time texts, the in-mix counters, and
// that the callback allocates nothing and takes no feeder lock.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string.h>
#include <string>
#include <vector>

#include "engine/block_queue.h"
#include "engine/deck.h"
#include "engine/mixer.h"
#include "engine/render_system.h"
#include "tests/engine/engine_test_memory.h"

namespace {

// ---- a render system without feeder threads ----

struct TestSystem {
    RenderSystem system;
    TestSystem() : system() {
        InitializeCriticalSection(&system.deck_feeder_lock);
        InitializeCriticalSection(&system.sampler_feeder_lock);
        utf8_string_construct(&system.context.scratch_text);
        for (int i = 0; i < kDeckCount + kSamplerCount; i++) {
            Deck *deck = new Deck;
            deck_construct(deck);
            deck_list_append(i < kDeckCount ? &system.decks : &system.samplers, deck);
        }
    }
    ~TestSystem() {
        deck_list_destroy(&system.decks);
        deck_list_destroy(&system.samplers);
        utf8_string_destroy(&system.context.scratch_text);
        DeleteCriticalSection(&system.deck_feeder_lock);
        DeleteCriticalSection(&system.sampler_feeder_lock);
    }
    // Slots 0-3 are the decks, 4-11 the samplers.
    Deck *slot(int n) {
        return n < kDeckCount ? system.decks.items[n] : system.samplers.items[n - kDeckCount];
    }
};

enum {
    SLOT_COUNT = kDeckCount + kSamplerCount
};

// Queues a block of frame_count frames whose frame i holds value(i, channel).
template <typename Value> void queue_block(Deck *deck, int channels, int frame_count, double stream_time, Value value) {
    std::vector<double> samples((size_t)frame_count * channels);
    for (int i = 0; i < frame_count; i++)
        for (int c = 0; c < channels; c++)
            samples[(size_t)i * channels + c] = value(i, c);
    deck->channels = channels;
    ASSERT_EQ(block_queue_add(deck, samples.data(), (int32_t)samples.size(), stream_time, stream_time),
              (int32_t)samples.size() * 8);
}

std::vector<double> render(TestSystem *test, int frame_count, int channel_count, double fill = 7.0) {
    std::vector<double> out((size_t)frame_count * channel_count, fill);
    RenderBuffer buffer = {out.data(), (int32_t)(out.size() * 8), (int32_t)(out.size() * 8)};
    render_system_process(&test->system, &buffer, (int)out.size(), channel_count);
    return out;
}

// ---- routing ----

// Slot s contributes (frame + 1) x 2^s on the left and (frame + 1) x 2^(s+12)
// on the right, so every output sum says exactly which slots reached it.
double left_weight(int slot) {
    return (double)(1 << slot);
}
double right_weight(int slot) {
    return (double)(1 << (slot + 12));
}

struct RoutingCase {
    const char *name;
    int channel_count;
    unsigned playing_mask; // bit s: slot s plays (0-3 decks, 4-11 samplers)
    unsigned mono_mask;    // bit s: slot s holds a mono track
    // First output channel of each deck's pair, -1: not heard.
    int deck_pair[4];
};

const unsigned ALL_DECKS = 0x00f, ALL_SAMPLERS = 0xff0, ALL_SLOTS = 0xfff;

const RoutingCase kRoutingCases[] = {
    {"2ch all decks", 2, ALL_DECKS, 0, {0, 0, 0, 0}},
    {"2ch deck 3 alone", 2, 1u << 2, 0, {0, 0, 0, 0}},
    {"2ch everything", 2, ALL_SLOTS, 0, {0, 0, 0, 0}},
    {"4ch all decks", 4, ALL_DECKS, 0, {0, 0, 2, 2}},
    {"4ch deck 2 and 3", 4, (1u << 1) | (1u << 2), 0, {0, 0, 2, 2}},
    {"4ch mono sampler 1", 4, 1u << 4, 1u << 4, {0, 0, 2, 2}},
    {"4ch everything, some mono", 4, ALL_SLOTS, (1u << 0) | (1u << 7), {0, 0, 2, 2}},
    {"8ch deck 3 alone", 8, 1u << 2, 0, {0, 2, 4, 6}},
    {"8ch all decks", 8, ALL_DECKS, 0, {0, 2, 4, 6}},
    {"8ch samplers only", 8, ALL_SAMPLERS, 0, {0, 2, 4, 6}},
    {"8ch everything, mono deck 4", 8, ALL_SLOTS, 1u << 3, {0, 2, 4, 6}},
    {"6ch decks unheard, samplers on 3 pairs", 6, ALL_SLOTS, 0, {-1, -1, -1, -1}},
    {"3ch samplers on 1-2 only", 3, ALL_SLOTS, 0, {-1, -1, -1, -1}},
    {"1ch nothing heard", 1, ALL_SLOTS, 0, {-1, -1, -1, -1}},
    {"nothing playing, 8ch", 8, 0, 0, {0, 2, 4, 6}},
};

TEST(Mixer, RoutesDecksAndSamplersByChannelCountWithExactSums) {
    const int kFrames = 64;
    for (const RoutingCase &row : kRoutingCases) {
        SCOPED_TRACE(row.name);
        TestSystem test;
        for (int s = 0; s < SLOT_COUNT; s++) {
            bool mono = (row.mono_mask >> s) & 1;
            queue_block(test.slot(s), mono ? 1 : 2, kFrames, 1.0,
                        [&](int i, int c) { return (i + 1) * (c == 0 ? left_weight(s) : right_weight(s)); });
            test.slot(s)->playing.store((row.playing_mask >> s) & 1);
        }
        std::vector<double> out = render(&test, kFrames, row.channel_count);

        int cc = row.channel_count;
        for (int i = 0; i < kFrames; i++) {
            for (int ch = 0; ch < cc; ch++) {
                double expected = 0;
                for (int s = 0; s < SLOT_COUNT; s++) {
                    if (!((row.playing_mask >> s) & 1))
                        continue;
                    bool mono = (row.mono_mask >> s) & 1;
                    bool heard = false, right = false;
                    if (s < kDeckCount) {
                        int k = row.deck_pair[s];
                        heard = k >= 0 && (ch == k || ch == k + 1);
                        right = ch == k + 1;
                    } else {
                        heard = ch < cc / 2 * 2; // every complete pair
                        right = ch % 2 == 1;
                    }
                    if (heard)
                        expected += (i + 1) * (right && !mono ? right_weight(s) : left_weight(s));
                }
                ASSERT_EQ(out[(size_t)i * cc + ch], expected) << "frame " << i << " channel " << ch;
            }
        }
        // A slot is consumed exactly when it plays and is heard or a sampler.
        for (int s = 0; s < SLOT_COUNT; s++) {
            bool plays = (row.playing_mask >> s) & 1;
            bool mixed = plays && (s >= kDeckCount || row.deck_pair[s] >= 0);
            int channels = ((row.mono_mask >> s) & 1) ? 1 : 2;
            EXPECT_EQ(test.slot(s)->queue.queued_bytes.load(), mixed ? 0 : kFrames * channels * 8) << "slot " << s;
        }
    }
}

TEST(Mixer, BlocksWithMoreThanTwoChannelsUseTheFirstTwo) {
    TestSystem test;
    Deck *deck = test.slot(0);
    queue_block(deck, 3, 4, 1.0, [](int i, int c) { return (double)(i * 10 + c + 1); });
    deck->playing.store(true);
    std::vector<double> out = render(&test, 4, 2);
    EXPECT_EQ(out, (std::vector<double>{1, 2, 11, 12, 21, 22, 31, 32}));
}

// An unload and an attach of a track with another channel count may come
// between a block's pop and its mix: every block is split into frames by the
// channel count it was queued with, whatever the deck says now.
TEST(Mixer, EveryBlockIsMixedWithTheChannelCountItWasQueuedWith) {
    TestSystem test;
    Deck *deck = test.slot(4);
    auto frame_value = [](int block, int i, int c) { return block * 1000.0 + i * 10 + c + 1; };
    queue_block(deck, 2, 3, 1.0, [&](int i, int c) { return frame_value(1, i, c); });
    queue_block(deck, 1, 3, 1.0, [&](int i, int c) { return frame_value(2, i, c); });
    queue_block(deck, 6, 3, 1.0, [&](int i, int c) { return frame_value(3, i, c); });
    deck->channels = 1; // what the deck's last attach left
    deck->playing.store(true);
    std::vector<double> out = render(&test, 9, 2);
    std::vector<double> want;
    for (int i = 0; i < 3; i++)
        want.insert(want.end(), {frame_value(1, i, 0), frame_value(1, i, 1)});
    for (int i = 0; i < 3; i++)
        want.insert(want.end(), {frame_value(2, i, 0), frame_value(2, i, 0)}); // mono on both sides
    for (int i = 0; i < 3; i++)
        want.insert(want.end(), {frame_value(3, i, 0), frame_value(3, i, 1)});
    EXPECT_EQ(want, out);
}

// ---- partial blocks, unget, underrun ----

struct StreamCase {
    const char *name;
    std::vector<int> block_frames;    // blocks queued before the first callback
    std::vector<int> callback_frames; // one callback each, in order
};

const StreamCase kStreamCases[] = {
    {"half a block, then the other half", {2048}, {1024, 1024}},
    {"short callback keeps its rest in place", {256, 256}, {300, 100, 112}},
    {"one callback spans three blocks", {100, 50, 30}, {180}},
    {"underrun after the data", {100}, {64, 64, 64}},
    {"empty queue is silence", {}, {32}},
    {"callback ends exactly on a block end", {64, 64}, {64, 64, 16}},
    {"many small callbacks over one block", {1000}, {7, 13, 500, 480, 100}},
};

TEST(Mixer, PlaysQueuedFramesInOrderAcrossPartialBlocksAndUnderruns) {
    for (const StreamCase &row : kStreamCases) {
        for (int channel_count : {2, 8}) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(channel_count) + " channels");
            TestSystem test;
            Deck *deck = test.slot(channel_count == 8 ? 1 : 0); // pair 3-4 with 8 channels
            int k = channel_count == 8 ? 2 : 0;
            int total = 0;
            for (int frames : row.block_frames) {
                int first = total;
                queue_block(deck, 2, frames, 1.0,
                            [&](int i, int c) { return c == 0 ? first + i + 1.0 : -(first + i + 1.0); });
                total += frames;
            }
            deck->playing.store(true);

            int played = 0;
            for (int frames : row.callback_frames) {
                std::vector<double> out = render(&test, frames, channel_count);
                for (int i = 0; i < frames; i++) {
                    int n = played + i;
                    double expected = n < total ? n + 1.0 : 0.0;
                    for (int ch = 0; ch < channel_count; ch++) {
                        double want = ch == k ? expected : ch == k + 1 ? -expected : 0.0;
                        ASSERT_EQ(out[(size_t)i * channel_count + ch], want) << "frame " << n << " channel " << ch;
                    }
                }
                played += frames;
                int left = total > played ? total - played : 0;
                ASSERT_EQ(deck->queue.queued_bytes.load(), left * 2 * 8) << "after frame " << played;
            }
            // Every block is either queued or back in free_blocks.
            EXPECT_EQ(deck->queue.queued.count + deck->queue.free_blocks.count, (int)row.block_frames.size());
        }
    }
}

TEST(Mixer, RestOfABlockGoesBackToTheFrontCompactedOncePastHalf) {
    TestSystem test;
    Deck *deck = test.slot(0);
    queue_block(deck, 2, 2048, 5.0, [](int i, int) { return (double)i; });
    queue_block(deck, 2, 16, 6.0, [](int, int) { return -1.0; });
    deck->playing.store(true);

    render(&test, 1024, 2);
    SampleBlock *first = deck->queue.queued.first;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->stream_time, 5.0) << "the partly played block is first again";
    EXPECT_EQ(first->read_pos, 0) << "half consumed: the rest moved to the front";
    EXPECT_EQ(first->samples.size, 1024 * 2 * 8);
    EXPECT_EQ(((double *)first->samples.data)[0], 1024.0);

    render(&test, 100, 2);
    first = deck->queue.queued.first;
    EXPECT_EQ(first->read_pos, 100 * 2 * 8) << "less than half consumed: read_pos just moves on";
    EXPECT_EQ(first->samples.size, 1024 * 2 * 8);
}

TEST(Mixer, TrailingPartOfAFrameIsDroppedWithTheBlock) {
    TestSystem test;
    Deck *deck = test.slot(0);
    deck->channels = 2;
    const double odd[] = {1, 2, 3, 4, 5}; // two frames and half of one
    ASSERT_EQ(block_queue_add(deck, odd, 5, 1.0, 1.0), 40);
    queue_block(deck, 2, 2, 2.0, [](int i, int c) { return 10.0 + i * 2 + c; });
    deck->playing.store(true);
    std::vector<double> out = render(&test, 5, 2);
    EXPECT_EQ(out, (std::vector<double>{1, 2, 3, 4, 10, 11, 12, 13, 0, 0}));
    EXPECT_EQ(deck->queue.queued_bytes.load(), 0);
    EXPECT_EQ(deck->queue.free_blocks.count, 2);
}

TEST(Mixer, StoppedSlotsAndEmptyQueuesGiveZerosAndKeepTheirQueues) {
    for (int channel_count : {2, 4, 8}) {
        SCOPED_TRACE(channel_count);
        TestSystem test;
        for (int s = 0; s < SLOT_COUNT; s += 2) // loaded but stopped
            queue_block(test.slot(s), 2, 512, 3.0, [](int, int) { return 0.5; });
        std::vector<double> out = render(&test, 512, channel_count);
        EXPECT_EQ(out, std::vector<double>((size_t)512 * channel_count, 0.0));
        for (int s = 0; s < SLOT_COUNT; s += 2)
            EXPECT_EQ(test.slot(s)->queue.queued_bytes.load(), 512 * 2 * 8);
    }
}

TEST(Mixer, AbsentBufferIsNotWrittenAndNoQueueIsTouched) {
    struct Case {
        const char *name;
        bool null_buffer, null_data, zero_size;
        int sample_count, channel_count;
        bool zeroed; // the data is set to silence
    };
    const Case cases[] = {
        {"null buffer", true, false, false, 16, 2, false}, {"null data", false, true, false, 16, 2, false},
        {"size 0", false, false, true, 16, 2, false},      {"no samples", false, false, false, 0, 2, false},
        {"no channels", false, false, false, 16, 0, true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        TestSystem test;
        queue_block(test.slot(0), 2, 64, 75.5, [](int, int) { return 1.0; });
        queue_block(test.slot(4), 2, 64, 75.5, [](int, int) { return 1.0; });
        test.slot(0)->length_s = 200.9;
        test.slot(0)->playing.store(true);
        test.slot(4)->playing.store(true);
        std::vector<double> data(16, 7.0);
        RenderBuffer buffer = {row.null_data ? nullptr : data.data(), 128, row.zero_size ? 0 : 128};
        render_system_process(&test.system, row.null_buffer ? nullptr : &buffer, row.sample_count, row.channel_count);
        EXPECT_EQ(data, std::vector<double>(16, row.zeroed ? 0.0 : 7.0));
        EXPECT_EQ(test.slot(0)->queue.queued_bytes.load(), 64 * 16);
        EXPECT_EQ(test.slot(4)->queue.queued_bytes.load(), 64 * 16);
        EXPECT_STREQ(test.slot(0)->time_text, "1:15.500 / 3:20") << "time texts still follow";
    }
}

// Marks left by the read-ahead: playback decides at a loop mark from repeat
// as it stands then. Above 0 (one is used up) or without end, the frames
// after it follow in the same callback, and a stop mark stops the deck right
// after the last frame before it; at 0 the deck stops at the loop mark and
// what was queued beyond it is dropped. Until the feeder has handled a stop,
// nothing more is played, even when the deck is started again.
TEST(Mixer, LoopMarkIsSeamlessAndStopMarkStopsAfterTheLastFrame) {
    struct Row {
        const char *name;
        int repeat, repeat_after;
        bool loops;
    };
    const Row rows[] = {{"repeat 3: loops once, stops at the stop mark", 3, 2, true},
                        {"without end: loops once, stops at the stop mark", -1, -1, true},
                        {"repeat 0: stops at the loop mark", 0, 0, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TestSystem test;
        Deck *deck = test.slot(4);
        queue_block(deck, 2, 100, 1.0, [](int i, int c) { return i * 2.0 + c + 1; });
        ASSERT_TRUE(block_queue_add_mark(deck, kBlockLoopMark, 1.0, true));
        queue_block(deck, 2, 100, 0.1, [](int i, int c) { return 1000 + i * 2.0 + c; });
        ASSERT_TRUE(block_queue_add_mark(deck, kBlockStopMark, 0.2, false));
        EXPECT_EQ(1, deck->queue.loop_marks.load());
        deck->repeat.store(row.repeat);
        deck->playing.store(true);
        std::vector<double> out = render(&test, 512, 2);
        int heard = row.loops ? 200 : 100;
        for (int i = 0; i < 100; i++) {
            ASSERT_EQ(i * 2.0 + 1, out[(size_t)i * 2]) << "frame " << i;
            if (row.loops) {
                ASSERT_EQ(1000 + i * 2.0, out[(size_t)(100 + i) * 2]) << "frame " << 100 + i << " right after the loop";
            }
        }
        for (size_t i = (size_t)heard * 2; i < out.size(); i++)
            ASSERT_EQ(0.0, out[i]) << "silence after the stop, double " << i;
        EXPECT_FALSE(deck->playing.load());
        EXPECT_TRUE(deck->queue.end_reached.load());
        EXPECT_EQ(!row.loops, deck->queue.end_reverse.load()) << "the direction of the pass that ended";
        EXPECT_EQ(row.repeat_after, deck->repeat.load());
        EXPECT_EQ(0, deck->queue.loop_marks.load());
        EXPECT_EQ(0, deck->queue.queued_bytes.load()) << "what was queued beyond the stop is gone";
        EXPECT_EQ(nullptr, deck->queue.queued.first);

        queue_block(deck, 2, 100, 0.3, [](int, int) { return 5.0; }); // a feeder step racing the stop
        deck->playing.store(true);
        out = render(&test, 512, 2);
        EXPECT_EQ(std::vector<double>(out.size(), 0.0), out) << "nothing until the feeder has handled the end";
        EXPECT_EQ(100 * 16, deck->queue.queued_bytes.load());
    }
}

// An output that asks for more than its buffer holds: nothing is written past
// the buffer (size, or a smaller capacity the output filled in), only whole
// frames are mixed, and the frames not mixed stay queued for the next call.
TEST(Mixer, BufferSmallerThanAskedIsNeverWrittenPast) {
    struct Case {
        const char *name;
        int32_t size, capacity;
        int channel_count;
        bool with_system;
        int written; // doubles the callback may write
    };
    const Case cases[] = {
        {"64 bytes, 2048 frames asked", 64, 64, 2, true, 8}, {"capacity smaller than size", 4096, 48, 2, true, 6},
        {"capacity not filled in", 40, 0, 2, true, 4},       {"part of a frame at the end", 56, 56, 4, true, 4},
        {"64 bytes without an engine", 64, 64, 2, false, 8},
    };
    const double kGuard = 7.0;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        TestSystem test;
        queue_block(test.slot(4), 2, 2048, 1.0, [](int i, int c) { return i * 2.0 + c + 1; });
        test.slot(4)->playing.store(true);
        std::vector<double> memory(4096 * 2, kGuard);
        RenderBuffer buffer = {memory.data(), row.capacity, row.size};
        if (row.with_system) {
            g_render_system = &test.system;
            on_audio_render(&buffer, 2048 * row.channel_count, row.channel_count);
            g_render_system = nullptr;
        } else {
            on_audio_render(&buffer, 2048 * row.channel_count, row.channel_count);
        }
        for (size_t i = (size_t)row.written; i < memory.size(); i++)
            ASSERT_EQ(kGuard, memory[i]) << "written past the buffer at double " << i;
        int frames = row.written / row.channel_count;
        for (int f = 0; f < frames && row.with_system; f++)
            for (int c = 0; c < row.channel_count; c++)
                EXPECT_EQ(f * 2.0 + (c % 2) + 1, memory[(size_t)f * row.channel_count + c]) << "frame " << f;
        int expected_left = row.with_system ? 2048 - frames : 2048;
        EXPECT_EQ(expected_left * 2 * 8, test.slot(4)->queue.queued_bytes.load()) << "unmixed frames stay queued";
    }
}

TEST(Mixer, OnAudioRenderUsesTheGlobalSystemAndIsSilentWithoutOne) {
    std::vector<double> out(8, 7.0);
    RenderBuffer buffer = {out.data(), 64, 64};
    ASSERT_EQ(g_render_system, nullptr);
    on_audio_render(&buffer, 8, 2);
    EXPECT_EQ(out, std::vector<double>(8, 0.0));

    TestSystem test;
    queue_block(test.slot(5), 2, 4, 1.0, [](int i, int c) { return i * 2.0 + c; });
    test.slot(5)->playing.store(true);
    g_render_system = &test.system;
    on_audio_render(&buffer, 8, 2);
    g_render_system = nullptr;
    EXPECT_EQ(out, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// ---- time texts ----

TEST(Mixer, TimeTextFollowsTheFirstQueuedBlock) {
    struct Case {
        const char *name;
        double stream_time, length_s;
        bool halted;
        const char *text;
        double shown_s;
    };
    const Case cases[] = {
        {"middle of a track", 75.5, 200.9, false, "1:15.500 / 3:20", 75.5},
        {"near the start reads as the start, the position stays", 0.05, 200.9, false, "00:00.000 / 3:20", 0.05},
        {"exactly 0.1 s reads as the start", 0.1, 200.9, false, "00:00.000 / 3:20", 0.1},
        {"just above 0.1 s", 0.1000001, 200.9, false, "0:00.100 / 3:20", 0.1000001},
        {"negative time is the start", -3.0, 61.0, false, "00:00.000 / 1:01", 0.0},
        {"halted shows the length", 10.0, 200.9, true, "3:20.900 / 3:20", 200.9},
        {"over an hour", 3725.25, 3725.9, false, "62:05.250 / 62:05", 3725.25},
        {"just below a minute", 59.999, 59.9995, false, "0:59.999 / 0:59", 59.999},
        {"no length", 1.5, 0.0, false, "0:01.500 / 0:00", 1.5},
    };
    for (bool reserved : {false, true}) {
        for (const Case &row : cases) {
            SCOPED_TRACE(std::string(row.name) + (reserved ? ", reserved scratch" : ", unreserved scratch"));
            TestSystem test;
            if (reserved) {
                ASSERT_TRUE(render_context_reserve_text(&test.system.context));
            }
            Deck *deck = test.slot(2);
            queue_block(deck, 2, 8, row.stream_time, [](int, int) { return 0.0; });
            queue_block(deck, 2, 8, 999.0, [](int, int) { return 0.0; });
            deck->length_s = row.length_s;
            deck->halted.store(row.halted);
            render(&test, 4, 2); // stopped: the queue stays, the text follows its first block
            EXPECT_STREQ(deck->time_text, row.text);
            EXPECT_EQ(deck->shown_position_s.load(), row.shown_s);
            if (reserved) {
                EXPECT_STREQ(utf8_string_get(&test.system.context.scratch_text), row.text);
            }
        }
    }
}

// A block spans the track from its start_time to its stream_time: the shown
// position is the frame after the last one the callback mixed, inside a
// block too, also after the callback moved a block's rest to the front of
// its storage.
TEST(Mixer, ShownPositionIsTheNextFrameOfTheFirstBlock) {
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "backward block" : "forward block");
        TestSystem test;
        Deck *deck = test.slot(0);
        deck->channels = 2;
        deck->length_s = 300.0;
        std::vector<double> samples(1024 * 2, 0.5);
        double start = 10.0, end = backward ? 10.0 - 1024 / 48000.0 : 10.0 + 1024 / 48000.0;
        ASSERT_EQ(1024 * 16, block_queue_add(deck, samples.data(), 1024 * 2, start, end));
        deck->playing.store(true);
        for (int call = 0; call < 4; call++) {
            render(&test, 192, 2);             // 192 frames a call; the rest moves to the front once half is read
            double frame = 192.0 * (call + 1); // the frame after the call's last
            EXPECT_NEAR(backward ? 10.0 - frame / 48000.0 : 10.0 + frame / 48000.0, deck->shown_position_s.load(),
                        1e-12)
                << "call " << call;
        }
    }
}

TEST(Mixer, TimeTextRefreshedForEverySlotAtEveryCallbackAndKeptOnEmptyQueue) {
    TestSystem test;
    for (int s = 0; s < SLOT_COUNT; s++) {
        queue_block(test.slot(s), 2, 32, 61.0 + s, [](int, int) { return 0.0; });
        queue_block(test.slot(s), 2, 32, 120.0 + s, [](int, int) { return 0.0; });
        test.slot(s)->length_s = 300.0;
        test.slot(s)->playing.store(s % 3 == 0);
    }
    strcpy(test.slot(0)->time_text, "old");
    render(&test, 16, 6); // decks unheard with 6 channels, still refreshed
    for (int s = 0; s < SLOT_COUNT; s++) {
        SCOPED_TRACE(s);
        // Playing samplers used 16 of 32 frames: their first block stays first.
        std::string want = "1:" + std::string(s < 9 ? "0" : "") + std::to_string(1 + s) + ".000 / 5:00";
        EXPECT_EQ(std::string(test.slot(s)->time_text), want);
    }
    // The text is refreshed after the mix: the call that uses up deck 1's
    // first block shows where it ended, the next one the second block.
    render(&test, 16, 2);
    render(&test, 16, 2);
    EXPECT_STREQ(test.slot(0)->time_text, "1:01.000 / 5:00");
    render(&test, 16, 2);
    EXPECT_STREQ(test.slot(0)->time_text, "2:00.000 / 5:00") << "deck 1 plays with 2 channels";
    EXPECT_STREQ(test.slot(1)->time_text, "1:02.000 / 5:00") << "deck 2 is stopped";

    // An empty queue keeps the text it had.
    block_queue_flush(test.slot(1));
    render(&test, 16, 2);
    EXPECT_STREQ(test.slot(1)->time_text, "1:02.000 / 5:00");
}

// ---- threads: counters, no feeder lock, no allocation ----

bool wait_until(const std::atomic<int32_t> &value, int32_t wanted) {
    for (int i = 0; i < 10000; i++) {
        if (value.load() == wanted)
            return true;
        Sleep(1);
    }
    return false;
}

struct AudioThreadJob {
    TestSystem *test;
    bool watch_heap; // count this thread's heap calls while it renders
    int callback_count;
    int frame_count;
    int channel_count;
    std::vector<double> *buffer;
};

DWORD WINAPI audio_thread_proc(void *arg);

HANDLE start_audio_thread(AudioThreadJob *job, DWORD *thread_id) {
    return CreateThread(nullptr, 0, audio_thread_proc, job, CREATE_SUSPENDED, thread_id);
}

// ---- a count of every heap call the watched thread makes through the
// program's imports of the C runtime and kernel32 ----

std::atomic<DWORD> g_watched_thread{0};
std::atomic<int> g_heap_calls{0};

void count_heap_call() {
    if (GetCurrentThreadId() == g_watched_thread.load())
        g_heap_calls++;
}

void *(__cdecl *real_malloc)(size_t);
void *(__cdecl *real_calloc)(size_t, size_t);
void *(__cdecl *real_realloc)(void *, size_t);
void(__cdecl *real_free)(void *);
LPVOID(WINAPI *real_heap_alloc)(HANDLE, DWORD, SIZE_T);
LPVOID(WINAPI *real_heap_realloc)(HANDLE, DWORD, LPVOID, SIZE_T);
BOOL(WINAPI *real_heap_free)(HANDLE, DWORD, LPVOID);

void *__cdecl hook_malloc(size_t n) {
    count_heap_call();
    return real_malloc(n);
}
void *__cdecl hook_calloc(size_t n, size_t m) {
    count_heap_call();
    return real_calloc(n, m);
}
void *__cdecl hook_realloc(void *p, size_t n) {
    count_heap_call();
    return real_realloc(p, n);
}
void __cdecl hook_free(void *p) {
    count_heap_call();
    real_free(p);
}
LPVOID WINAPI hook_heap_alloc(HANDLE h, DWORD f, SIZE_T n) {
    count_heap_call();
    return real_heap_alloc(h, f, n);
}
LPVOID WINAPI hook_heap_realloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n) {
    count_heap_call();
    return real_heap_realloc(h, f, p, n);
}
BOOL WINAPI hook_heap_free(HANDLE h, DWORD f, LPVOID p) {
    count_heap_call();
    return real_heap_free(h, f, p);
}

struct ImportHook {
    const char *name;
    void *hook;
    void **real;
};

// Rewrites the import address table of this executable; returns how many
// entries were patched.
int patch_imports(const ImportHook *hooks, int hook_count) {
    unsigned char *base = (unsigned char *)GetModuleHandleW(nullptr);
    IMAGE_NT_HEADERS *nt = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int patched = 0;
    for (IMAGE_IMPORT_DESCRIPTOR *d = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress); d->Name; d++) {
        const char *dll = (const char *)(base + d->Name);
        if (_stricmp(dll, "msvcrt.dll") != 0 && _stricmp(dll, "kernel32.dll") != 0)
            continue;
        IMAGE_THUNK_DATA *names = (IMAGE_THUNK_DATA *)(base + d->OriginalFirstThunk);
        IMAGE_THUNK_DATA *slots = (IMAGE_THUNK_DATA *)(base + d->FirstThunk);
        for (; names->u1.AddressOfData; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const char *name = (const char *)((IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData))->Name;
            for (int h = 0; h < hook_count; h++) {
                if (strcmp(name, hooks[h].name) != 0)
                    continue;
                DWORD old;
                VirtualProtect(&slots->u1.Function, sizeof(void *), PAGE_READWRITE, &old);
                if (!*hooks[h].real)
                    *hooks[h].real = (void *)slots->u1.Function;
                slots->u1.Function = (ULONG_PTR)hooks[h].hook;
                VirtualProtect(&slots->u1.Function, sizeof(void *), old, &old);
                patched++;
            }
        }
    }
    return patched;
}

const ImportHook kHeapHooks[] = {
    {"malloc", (void *)hook_malloc, (void **)&real_malloc},
    {"calloc", (void *)hook_calloc, (void **)&real_calloc},
    {"realloc", (void *)hook_realloc, (void **)&real_realloc},
    {"free", (void *)hook_free, (void **)&real_free},
    {"HeapAlloc", (void *)hook_heap_alloc, (void **)&real_heap_alloc},
    {"HeapReAlloc", (void *)hook_heap_realloc, (void **)&real_heap_realloc},
    {"HeapFree", (void *)hook_heap_free, (void **)&real_heap_free},
};

bool install_heap_hooks() {
    static int patched = patch_imports(kHeapHooks, sizeof kHeapHooks / sizeof kHeapHooks[0]);
    return patched >= 4;
}

DWORD WINAPI audio_thread_proc(void *arg) {
    AudioThreadJob *job = (AudioThreadJob *)arg;
    // Watched from here on: the runtime's own thread start-up is not ours.
    if (job->watch_heap)
        g_watched_thread = GetCurrentThreadId();
    for (int n = 0; n < job->callback_count; n++) {
        RenderBuffer buffer = {job->buffer->data(), (int32_t)(job->buffer->size() * 8),
                               (int32_t)(job->buffer->size() * 8)};
        render_system_process(&job->test->system, &buffer, job->frame_count * job->channel_count, job->channel_count);
    }
    if (job->watch_heap)
        g_watched_thread = 0;
    return 0;
}

DWORD WINAPI heap_probe_thread_proc(void *) {
    g_watched_thread = GetCurrentThreadId();
    int *volatile p = new int[100];
    delete[] p;
    void *volatile q = malloc(32);
    free(q);
    g_watched_thread = 0;
    return 0;
}

TEST(Mixer, HeapHookCountsTheWatchedThreadOnly) {
    ASSERT_TRUE(install_heap_hooks());
    DWORD id;
    HANDLE thread = CreateThread(nullptr, 0, heap_probe_thread_proc, nullptr, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    g_heap_calls = 0;
    void *volatile mine = malloc(16); // not the watched thread
    free(mine);
    ResumeThread(thread);
    ASSERT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_GE(g_heap_calls.load(), 2) << "the hook sees allocations of the watched thread";
}

// The callback runs on its own thread while this thread holds both feeder
// locks: if it took one it would never finish. Meanwhile every heap call it
// makes and every g_engine_memory call is counted; there must be none, from
// the first callback on, reserved scratch text or not.
TEST(Mixer, CallbackAllocatesNothingAndTakesNoFeederLock) {
    ASSERT_TRUE(install_heap_hooks());
    for (bool reserved : {false, true}) {
        for (int channel_count : {2, 4, 6, 8}) {
            SCOPED_TRACE(std::to_string(channel_count) + (reserved ? " channels, reserved" : " channels"));
            TestSystem test;
            if (reserved) {
                ASSERT_TRUE(render_context_reserve_text(&test.system.context));
            }
            for (int s = 0; s < SLOT_COUNT; s++) {
                for (int b = 0; b < 6; b++)
                    queue_block(test.slot(s), s % 4 == 3 ? 1 : 2, 700, 10.0 + b, [](int, int) { return 0.25; });
                test.slot(s)->length_s = 100.0;
                test.slot(s)->playing.store(s != 5);
            }
            test.slot(6)->halted.store(true);
            std::vector<double> buffer((size_t)256 * channel_count);
            AudioThreadJob job = {&test, true, 40, 256, channel_count, &buffer}; // runs past the data: underruns too

            engine_memory_probe_install();
            EnterCriticalSection(&test.system.deck_feeder_lock);
            EnterCriticalSection(&test.system.sampler_feeder_lock);
            DWORD id;
            HANDLE thread = start_audio_thread(&job, &id);
            ASSERT_NE(thread, nullptr);
            g_heap_calls = 0;
            ResumeThread(thread);
            DWORD waited = WaitForSingleObject(thread, 10000);
            LeaveCriticalSection(&test.system.sampler_feeder_lock);
            LeaveCriticalSection(&test.system.deck_feeder_lock);
            if (waited != WAIT_OBJECT_0)
                WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
            int engine_calls = g_engine_memory_probe.calls.load();
            engine_memory_probe_remove();

            EXPECT_EQ(waited, WAIT_OBJECT_0) << "the callback waited for a feeder lock";
            EXPECT_EQ(g_heap_calls.load(), 0);
            EXPECT_EQ(engine_calls, 0);
            for (int s = 0; s < SLOT_COUNT; s++)
                EXPECT_EQ(test.slot(s)->queue.queued.count + test.slot(s)->queue.free_blocks.count, 6) << "slot " << s;
        }
    }
}

// The feeders back off while their group is mixed: decks_rendering is set
// exactly while the decks are mixed, samplers_rendering while the samplers
// are. A held deck_queue_lock stops the audio thread inside each group.
TEST(Mixer, InMixCountersCoverEachGroupInTurn) {
    TestSystem test;
    queue_block(test.slot(0), 2, 16, 1.0, [](int, int) { return 1.0; });
    queue_block(test.slot(4), 2, 16, 1.0, [](int, int) { return 1.0; });
    test.slot(0)->playing.store(true);
    test.slot(4)->playing.store(true);
    std::vector<double> buffer(32);
    AudioThreadJob job = {&test, false, 1, 16, 2, &buffer};

    EnterCriticalSection(&test.slot(0)->queue.deck_queue_lock);
    EnterCriticalSection(&test.slot(4)->queue.deck_queue_lock);
    DWORD id;
    HANDLE thread = start_audio_thread(&job, &id);
    ASSERT_NE(thread, nullptr);
    ResumeThread(thread);

    EXPECT_TRUE(wait_until(test.system.decks_rendering, 1));
    EXPECT_EQ(test.system.samplers_rendering.load(), 0);
    LeaveCriticalSection(&test.slot(0)->queue.deck_queue_lock);

    EXPECT_TRUE(wait_until(test.system.samplers_rendering, 1));
    EXPECT_EQ(test.system.decks_rendering.load(), 0);
    LeaveCriticalSection(&test.slot(4)->queue.deck_queue_lock);

    ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(test.system.decks_rendering.load(), 0);
    EXPECT_EQ(test.system.samplers_rendering.load(), 0);
    EXPECT_EQ(buffer, std::vector<double>(32, 2.0));
}

// ---- an unload and an attach while a block is being mixed ----

struct ChangingTrackJob {
    TestSystem *test;
    std::atomic<bool> stop{false};
    std::vector<double> heard; // pair 1-2 of every call
};

DWORD WINAPI changing_track_audio_proc(void *arg) {
    ChangingTrackJob *job = (ChangingTrackJob *)arg;
    std::vector<double> out(256 * 2);
    while (!job->stop.load()) {
        RenderBuffer buffer = {out.data(), (int32_t)out.size() * 8, (int32_t)out.size() * 8};
        render_system_process(&job->test->system, &buffer, (int)out.size(), 2);
        job->heard.insert(job->heard.end(), out.begin(), out.end());
    }
    return 0;
}

// Track number g has g % 3 of {2, 1, 6} channels and sample g x 10^6 +
// channel x 10^5 + frame. While the audio thread mixes, this thread flushes
// and attaches the next track again and again, as an unload and an attach
// do: every frame heard is one of a track's frames with its own
// interleaving (the first two channels, a mono track on both sides), and no
// frame of a track is heard after one of the track that replaced it.
TEST(Mixer, TrackChangedWhileABlockIsMixedKeepsEachBlocksInterleaving) {
    TestSystem test;
    Deck *deck = test.slot(4);
    deck->playing.store(true);
    const int kChannels[] = {2, 1, 6};
    ChangingTrackJob job;
    job.test = &test;
    HANDLE thread = CreateThread(nullptr, 0, changing_track_audio_proc, &job, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    for (int g = 1; g <= 400; g++) {
        block_queue_flush(deck);
        int channels = kChannels[g % 3];
        deck->channels = channels;
        for (int b = 0; b < 3; b++) {
            std::vector<double> samples((size_t)300 * channels);
            for (int i = 0; i < 300; i++)
                for (int c = 0; c < channels; c++)
                    samples[(size_t)i * channels + c] = g * 1e6 + c * 1e5 + b * 300 + i;
            block_queue_add(deck, samples.data(), (int32_t)samples.size(), 1.0, 1.0);
        }
        Sleep(g % 4 == 0 ? 1 : 0);
    }
    job.stop.store(true);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    int last_track = 0;
    size_t track_frames = 0;
    for (size_t f = 0; f + 1 < job.heard.size(); f += 2) {
        double left = job.heard[f], right = job.heard[f + 1];
        if (left == 0.0 && right == 0.0)
            continue; // an empty queue
        int g = (int)(left / 1e6);
        double frame = left - g * 1e6;
        ASSERT_TRUE(g >= 1 && g <= 400 && frame < 1e5) << "frame " << f / 2 << ": " << left << ", " << right;
        double want_right = kChannels[g % 3] == 1 ? left : left + 1e5;
        ASSERT_EQ(want_right, right) << "frame " << f / 2 << " of track " << g << " with another interleaving";
        ASSERT_GE(g, last_track) << "frame " << f / 2 << ": a track heard after the one that replaced it";
        last_track = g;
        track_frames++;
    }
    EXPECT_GT(track_frames, 1000u) << "the tracks were heard";
}

} // namespace
