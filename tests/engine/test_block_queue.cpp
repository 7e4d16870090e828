/*
 * Tests the deck's block queue. Adds copy doubles into blocks, and pops hand a block to the
 * consumer. An unget puts a partly read block back at the front, counting only its whole unread
 * doubles, while recycle and flush move blocks to the free list, whose storage later adds reuse.
 * queued_bytes follows the unread bytes of the queued blocks through every move. Every test runs
 * with the counting memory probe, so TearDown can check that destroying the deck releases
 * everything, and some tests count or fail allocations.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/block_queue.h"
#include "engine/deck.h"
#include "tests/engine/engine_test_memory.h"

namespace {

std::vector<double> ramp(int count, double first) {
    // Each value equals first plus its index, so a sample shows where it came from.
    std::vector<double> samples((size_t)count);
    for (int i = 0; i < count; i++)
        samples[(size_t)i] = first + i;
    return samples;
}

class BlockQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The probe goes in before deck_construct so that the deck's own allocations are counted.
        // TearDown destroys the deck before checking live, and only then removes the probe.
        engine_memory_probe_install();
        deck_construct(&deck_);
    }
    void TearDown() override {
        deck_destroy(&deck_);
        EXPECT_EQ(0, g_engine_memory_probe.live.load()) << "blocks or buffers leaked";
        engine_memory_probe_remove();
    }

    // Both stream times are the same. The return value is the bytes added, count * 8.
    int32_t add(int count, double stream_time, double first = 0.0) {
        std::vector<double> samples = ramp(count, first);
        return block_queue_add(&deck_, samples.data(), count, stream_time, stream_time);
    }
    int32_t queued_bytes() {
        return deck_.queue.queued_bytes.load();
    }
    int32_t queued_count() {
        return deck_.queue.queued.count;
    }
    int32_t free_count() {
        return deck_.queue.free_blocks.count;
    }

    Deck deck_;
};

TEST_F(BlockQueueTest, PopOnEmptyQueueReturnsFalseAndChangesNothing) {
    // out is preset to an arbitrary pointer that is never dereferenced, only compared, to show
    // that a failed pop leaves it as it was.
    SampleBlock *out = reinterpret_cast<SampleBlock *>(0x1234);
    EXPECT_FALSE(block_queue_pop(&deck_, &out));
    EXPECT_EQ(reinterpret_cast<SampleBlock *>(0x1234), out);
    EXPECT_EQ(0, queued_bytes());
    EXPECT_EQ(0, queued_count());
    EXPECT_EQ(0, free_count());
}

// The mixer holds a block while it mixes it; a flush meanwhile (an unload, a
// seek, a hold) makes the block's rest unreturnable: the unget recycles it,
// so nothing of the old track or position is heard after the flush. A block
// popped after the flush goes back as usual.
TEST_F(BlockQueueTest, BlockPoppedBeforeAFlushIsRecycledWhenGivenBack) {
    deck_.channels = 2;
    add(4096, 0.5);
    SampleBlock *held;
    ASSERT_TRUE(block_queue_pop(&deck_, &held));
    EXPECT_EQ(2, held->channels) << "a block carries its channel count";
    block_queue_flush(&deck_);
    deck_.channels = 1;
    add(1024, 2.0);
    held->read_pos = 1000 * 8;
    // held was popped before the flush, so the unget recycles it: the queue holds only the new
    // 1024-double mono block, and the free list gains one block.
    block_queue_unget(&deck_, held);
    EXPECT_EQ(1, queued_count()) << "only the new block is queued";
    EXPECT_EQ(1024 * 8, queued_bytes());
    EXPECT_EQ(1, free_count());
    EXPECT_EQ(1, deck_.queue.queued.first->channels);

    SampleBlock *fresh;
    ASSERT_TRUE(block_queue_pop(&deck_, &fresh));
    fresh->read_pos = 24 * 8;
    // fresh was popped after the flush, so it goes back with (1024 - 24) * 8 = 8000 unread bytes.
    block_queue_unget(&deck_, fresh);
    EXPECT_EQ(1, queued_count());
    EXPECT_EQ(1000 * 8, queued_bytes());
}

TEST_F(BlockQueueTest, AddPopAndUngetKeepQueuedBytes) {
    // 4096 doubles are 32768 bytes. The pop takes them all out of queued_bytes, and the unget
    // returns 32768 - 8000 = 24768.
    EXPECT_EQ(32768, add(4096, 0.5));
    EXPECT_EQ(32768, queued_bytes());

    SampleBlock *block = nullptr;
    ASSERT_TRUE(block_queue_pop(&deck_, &block));
    EXPECT_EQ(0, queued_bytes());
    EXPECT_EQ(0, queued_count());
    EXPECT_EQ(32768, block->samples.size);
    EXPECT_EQ(0.5, block->stream_time);
    EXPECT_EQ(4095.0, ((double *)block->samples.data)[4095]);

    block->read_pos = 1000 * 8; // 1000 doubles consumed
    block_queue_unget(&deck_, block);
    EXPECT_EQ(24768, queued_bytes());
    EXPECT_EQ(1, queued_count());
}

TEST_F(BlockQueueTest, UngetAddsUnreadWholeDoublesOnly) {
    struct UngetCase {
        const char *name;
        int32_t read_pos;
        int32_t expected_bytes;
    };
    // The unread bytes are size minus read_pos, cut down to whole doubles. For example, 32768 -
    // 32763 = 5 gives 0, and 32768 - 3 = 32765 gives 32760.
    const UngetCase cases[] = {
        {"nothing read", 0, 32768},    {"1000 doubles read", 8000, 24768}, {"one double left", 32760, 8},
        {"five bytes left", 32763, 0}, {"one byte left", 32767, 0},        {"all read", 32768, 0},
        {"odd offset", 3, 32760},
    };
    for (const UngetCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty queue; the recycle at the end keeps the one block in use.
        block_queue_flush(&deck_);
        add(4096, 1.0);
        SampleBlock *block = nullptr;
        ASSERT_TRUE(block_queue_pop(&deck_, &block));
        block->read_pos = c.read_pos;
        EXPECT_EQ(c.expected_bytes, sample_block_unread_bytes(block));
        block_queue_unget(&deck_, block);
        EXPECT_EQ(c.expected_bytes, queued_bytes());
        // Popping it again takes away exactly what the unget added.
        ASSERT_TRUE(block_queue_pop(&deck_, &block));
        EXPECT_EQ(0, queued_bytes());
        block_queue_recycle(&deck_, block);
    }
}

TEST_F(BlockQueueTest, BlocksComeOutInOrderAndUngetPutsBackAtTheFront) {
    for (int i = 0; i < 3; i++)
        add(8, 10.0 + i, i * 100.0);
    EXPECT_EQ(3 * 64, queued_bytes());

    SampleBlock *first = nullptr;
    ASSERT_TRUE(block_queue_pop(&deck_, &first));
    EXPECT_EQ(10.0, first->stream_time);
    first->read_pos = 16;
    block_queue_unget(&deck_, first);
    // 16 bytes were read, so 48 go back, plus the two untouched 64-byte blocks: 176.
    EXPECT_EQ(48 + 2 * 64, queued_bytes());

    const double expected_times[] = {10.0, 11.0, 12.0};
    for (double t : expected_times) {
        SampleBlock *block = nullptr;
        ASSERT_TRUE(block_queue_pop(&deck_, &block));
        EXPECT_EQ(t, block->stream_time);
        block_queue_recycle(&deck_, block);
    }
    EXPECT_EQ(0, queued_bytes());
    EXPECT_EQ(3, free_count());
    EXPECT_FALSE(block_queue_pop(&deck_, &first));
}

TEST_F(BlockQueueTest, PushFrontInsertsBeforeTheFirstBlockUnderTheCallersLock) {
    add(8, 1.0);
    add(8, 2.0);
    SampleBlock *first = nullptr;
    SampleBlock *block = nullptr;
    ASSERT_TRUE(block_queue_pop(&deck_, &first));
    ASSERT_TRUE(block_queue_pop(&deck_, &block)); // the 2.0 block
    block_queue_recycle(&deck_, first);
    // With no samples and a count of 0, the add queues an empty block at 3.0 in the recycled one;
    // push_front then puts the 2.0 block ahead of it.
    block_queue_add(&deck_, nullptr, 0, 3.0, 3.0); // reuses the first block, empty

    EnterCriticalSection(&deck_.queue.deck_queue_lock);
    block_queue_push_front(&deck_, block);
    LeaveCriticalSection(&deck_.queue.deck_queue_lock);

    ASSERT_EQ(2, queued_count());
    EXPECT_EQ(2.0, deck_.queue.queued.first->stream_time);
    EXPECT_EQ(3.0, deck_.queue.queued.last->stream_time);
    // Leaves queued_bytes to the caller: only the zero-length block counted.
    EXPECT_EQ(0, queued_bytes());
}

TEST_F(BlockQueueTest, FlushMovesEveryBlockToFreeBlocksAndAddReusesTheLastOne) {
    std::vector<SampleBlock *> made;
    for (int i = 0; i < 3; i++) {
        // made keeps each block in the order it was queued.
        add(4096, i);
        made.push_back(deck_.queue.queued.last);
    }
    block_queue_flush(&deck_);
    EXPECT_EQ(0, queued_count());
    EXPECT_EQ(0, queued_bytes());
    ASSERT_EQ(3, free_count());
    for (SampleBlock *b = deck_.queue.free_blocks.first; b; b = b->next) {
        EXPECT_EQ(0, b->read_pos);
        EXPECT_EQ(0, b->samples.size);
        EXPECT_EQ(32768, b->samples.capacity) << "storage kept";
    }

    // The free list's end is the last block flushed; adds take it from there.
    for (int i = 2; i >= 0; i--) {
        SCOPED_TRACE(i);
        unsigned char *storage = made[(size_t)i]->samples.data;
        EXPECT_EQ(24000, add(3000, 7.0, 500.0));
        EXPECT_EQ(made[(size_t)i], deck_.queue.queued.last);
        EXPECT_EQ(storage, deck_.queue.queued.last->samples.data);
        EXPECT_EQ(24000, deck_.queue.queued.last->samples.size) << "emptied before the append";
        EXPECT_EQ(500.0, ((double *)deck_.queue.queued.last->samples.data)[0]);
    }
    EXPECT_EQ(0, free_count());
    EXPECT_EQ(72000, queued_bytes());
}

TEST_F(BlockQueueTest, RecycledBlockIsTheNextOneAdded) {
    add(16, 1.0);
    add(16, 2.0);
    SampleBlock *block = nullptr;
    ASSERT_TRUE(block_queue_pop(&deck_, &block));
    block->read_pos = 64;
    block_queue_recycle(&deck_, block);
    EXPECT_EQ(0, block->read_pos);
    EXPECT_EQ(0, block->samples.size);
    EXPECT_EQ(1, free_count());
    EXPECT_EQ(128, queued_bytes());

    // 4 doubles are 32 bytes on top of the remaining 128, giving 160.
    add(4, 3.0);
    EXPECT_EQ(block, deck_.queue.queued.last);
    EXPECT_EQ(0, free_count());
    EXPECT_EQ(160, queued_bytes());
}

TEST_F(BlockQueueTest, SteadyPlayAllocatesNothingOnceBlocksHaveGrown) {
    // Warm up: three full stereo blocks of 2048 frames at once.
    for (int i = 0; i < 3; i++)
        add(4096, i);
    block_queue_flush(&deck_);
    int calls_after_warm_up = g_engine_memory_probe.calls.load();

    std::vector<double> samples = ramp(4096, 0.0);
    for (int round = 0; round < 200; round++) {
        // count runs from 4096 down to 3496 in steps of 100. Each need is at least half of the
        // 32768-byte storage, so every reused block keeps its storage. Each round tops the queue
        // up to three blocks, reads 1024 doubles, ungets, then pops and recycles the block, and
        // every 50th round flushes.
        int count = 4096 - (round % 7) * 100;
        while (deck_.queue.queued.count < 3)
            ASSERT_EQ(count * 8, block_queue_add(&deck_, samples.data(), count, round, round));
        SampleBlock *block = nullptr;
        ASSERT_TRUE(block_queue_pop(&deck_, &block));
        block->read_pos += 8 * 1024;
        block_queue_unget(&deck_, block);
        ASSERT_TRUE(block_queue_pop(&deck_, &block));
        block_queue_recycle(&deck_, block);
        if (round % 50 == 49)
            block_queue_flush(&deck_);
    }
    EXPECT_EQ(calls_after_warm_up, g_engine_memory_probe.calls.load());
    EXPECT_EQ(3, deck_.queue.queued.count + deck_.queue.free_blocks.count);
}

// A reused block keeps its storage while it needs at least half of it, and
// is made anew at what it needs otherwise: the blocks of a deck whose block
// size changed (at tempo 4.0 a shifted block is an eighth of one at 0.5)
// never hold the largest storage each.
TEST_F(BlockQueueTest, ReusedBlockStorageIsFittedToWhatItTakes) {
    struct FitCase {
        const char *name;
        int first_doubles, then_doubles;
        int32_t capacity; // bytes the block's storage has after the second add
        bool same_storage;
    };
    // 2100 doubles are 16800 bytes, at least half of 32768, so the storage is kept. 1024 doubles
    // are exactly 8192 bytes, and 2 doubles (16 bytes) are expected to give 4096.
    const FitCase cases[] = {
        {"the same size keeps it", 4096, 4096, 32768, true},  {"just over half keeps it", 4096, 2100, 32768, true},
        {"an eighth is cut to fit", 8192, 1024, 8192, false}, {"one frame gets one step", 4096, 2, 4096, false},
        {"more grows it", 1024, 8192, 65536, false},
    };
    for (const FitCase &c : cases) {
        SCOPED_TRACE(c.name);
        block_queue_free_blocks(&deck_.queue);
        add(c.first_doubles, 1.0);
        SampleBlock *block = nullptr;
        ASSERT_TRUE(block_queue_pop(&deck_, &block));
        unsigned char *storage = block->samples.data;
        block_queue_recycle(&deck_, block);
        EXPECT_EQ(c.then_doubles * 8, add(c.then_doubles, 2.0, 7.0));
        ASSERT_EQ(block, deck_.queue.queued.last);
        EXPECT_EQ(c.capacity, block->samples.capacity);
        if (c.same_storage) {
            EXPECT_EQ(storage, block->samples.data);
        }
        const double *samples = (const double *)block->samples.data;
        EXPECT_EQ(7.0, samples[0]);
        EXPECT_EQ(7.0 + c.then_doubles - 1, samples[c.then_doubles - 1]);
    }
}

// Among the free blocks an add takes one whose storage fits, so that a deck
// whose blocks alternate between two sizes allocates nothing once it has
// both; a mark takes a small one, and never keeps large storage.
TEST_F(BlockQueueTest, AddTakesAFreeBlockThatFitsAndAMarkKeepsLittle) {
    // After both are recycled, the small block is the free list's end. Each round must still put
    // the 8000 doubles into the large block and the 1000 into the small one, with no new storage.
    add(8192, 1.0); // 64 KB, as at tempo 0.5
    add(1024, 2.0); // 8 KB, as at tempo 4.0
    SampleBlock *large = nullptr, *small = nullptr;
    ASSERT_TRUE(block_queue_pop(&deck_, &large));
    ASSERT_TRUE(block_queue_pop(&deck_, &small));
    block_queue_recycle(&deck_, large);
    block_queue_recycle(&deck_, small); // the end of free_blocks
    int calls = g_engine_memory_probe.calls.load();
    for (int round = 0; round < 3; round++) {
        add(8000, 3.0);
        EXPECT_EQ(large, deck_.queue.queued.last);
        add(1000, 4.0);
        EXPECT_EQ(small, deck_.queue.queued.last);
        SampleBlock *block = nullptr;
        while (block_queue_pop(&deck_, &block))
            block_queue_recycle(&deck_, block);
    }
    EXPECT_EQ(calls, g_engine_memory_probe.calls.load()) << "no storage made anew";

    ASSERT_TRUE(block_queue_add_mark(&deck_, kBlockLoopMark, 5.0, false));
    EXPECT_EQ(small, deck_.queue.queued.last) << "the small free block";
    SampleBlock *block = nullptr;
    ASSERT_TRUE(block_queue_pop(&deck_, &block));
    block_queue_recycle(&deck_, block);
    // With only the large block free, the mark gives its storage up.
    add(1000, 6.0);
    ASSERT_EQ(small, deck_.queue.queued.last);
    ASSERT_TRUE(block_queue_add_mark(&deck_, kBlockStopMark, 7.0, false));
    EXPECT_EQ(large, deck_.queue.queued.last);
    EXPECT_LE(large->samples.capacity, 8192);
}

TEST_F(BlockQueueTest, AddThatRunsOutOfMemoryQueuesNothingAndLosesNothing) {
    struct FaultCase {
        const char *name;
        int free_block_doubles; // -1: no free block, the add makes a new one
    };
    const FaultCase cases[] = {
        {"new block", -1},
        {"free block that must grow", 8},
    };
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass rebuilds the deck and fails the add's fail_at-th allocation call. The first
        // add that succeeds ends the loop, so each allocation the add makes has been failed once,
        // and ASSERT_LT bounds the loop at 10 passes.
        for (int fail_at = 1;; fail_at++) {
            SCOPED_TRACE(fail_at);
            // Rebuilding checks first that the previous pass released everything, the failed add
            // included.
            deck_destroy(&deck_);
            ASSERT_EQ(0, g_engine_memory_probe.live.load());
            deck_construct(&deck_);
            if (c.free_block_doubles >= 0) {
                // The deck is left with one 4-double block queued and a free 8-double block that
                // must grow to take 4096 doubles.
                add(c.free_block_doubles, 0.0);
                add(4, 1.0);
                SampleBlock *block = nullptr;
                ASSERT_TRUE(block_queue_pop(&deck_, &block));
                block_queue_recycle(&deck_, block);
            } else {
                add(4, 1.0);
            }
            int before_free = free_count();
            int32_t before_bytes = queued_bytes();

            // calls restarts so that fail_at counts only this add's calls.
            g_engine_memory_probe.calls = 0;
            g_engine_memory_probe.fail_at = fail_at;
            int32_t added = add(4096, 2.0);
            g_engine_memory_probe.fail_at = 0;
            if (added == 32768) {
                EXPECT_EQ(2, queued_count());
                break;
            }
            // The failed add leaves everything as it was: no block is queued, none is taken from
            // the free list, and no bytes are counted.
            EXPECT_EQ(0, added);
            EXPECT_EQ(1, queued_count());
            EXPECT_EQ(before_free, free_count());
            EXPECT_EQ(before_bytes, queued_bytes());
            ASSERT_LT(fail_at, 10);
        }
    }
}

TEST_F(BlockQueueTest, NegativeCountQueuesNothing) {
    double sample = 1.0;
    EXPECT_EQ(0, block_queue_add(&deck_, &sample, -1, 0.0, 0.0));
    EXPECT_EQ(0, queued_count());
    EXPECT_EQ(0, queued_bytes());
}

// A feeder adds numbered samples while an audio thread drains them in pieces,
// ungetting partly read blocks; every sample must arrive once, in order.
TEST_F(BlockQueueTest, ProducerAndConsumerThreadsLoseNothingAndKeepOrder) {
    const int block_total = 100000;
    // 50000 blocks of 32 and 50000 of 33 make 3250000 samples, numbered 0 upward across blocks.
    const int64_t sample_total = (int64_t)(block_total / 2) * (32 + 33); // sizes 32 and 33 alternate
    std::atomic<bool> producer_done{false};

    std::thread producer([&] {
        double next = 0.0;
        std::vector<double> samples(64);
        for (int i = 0; i < block_total; i++) {
            int count = (i % 2) ? 33 : 32;
            for (int k = 0; k < count; k++)
                samples[(size_t)k] = next + k;
            // Bound the queue as the feeder does; the lock-free read is the point.
            while (deck_.queue.queued_bytes.load() > 64 * 1024)
                std::this_thread::yield();
            // A zero return is retried, so each block is queued exactly once.
            while (block_queue_add(&deck_, samples.data(), count, (double)i, (double)i) == 0)
                std::this_thread::yield();
            next += count;
        }
        producer_done = true;
    });

    int64_t received = 0;
    int expected_block = 0;
    bool order_ok = true;
    int ungets = 0;
    while (received < sample_total) {
        SampleBlock *block = nullptr;
        if (!block_queue_pop(&deck_, &block)) {
            // producer_done is set only after the last add, so an empty queue at that point means
            // samples were lost.
            if (producer_done && deck_.queue.queued.count == 0 && received < sample_total) {
                ADD_FAILURE() << "queue ran dry after " << received << " samples";
                break;
            }
            std::this_thread::yield();
            continue;
        }
        // A block with read_pos 0 is popped for the first time, since every take reads at least
        // one double. Its stream_time must be the next block index.
        if (block->read_pos == 0) {
            order_ok = order_ok && block->stream_time == (double)expected_block;
            expected_block++;
        }
        // Take up to 20 doubles, then give the rest back.
        int32_t unread = sample_block_unread_bytes(block) / 8;
        int32_t take = unread < 20 ? unread : 20;
        const double *samples = (const double *)(block->samples.data + block->read_pos);
        for (int32_t k = 0; k < take; k++)
            order_ok = order_ok && samples[k] == (double)(received + k);
        received += take;
        block->read_pos += take * 8;
        // A block with unread bytes goes back to the front; an empty one is recycled.
        if (sample_block_unread_bytes(block) > 0) {
            block_queue_unget(&deck_, block);
            ungets++;
        } else {
            block_queue_recycle(&deck_, block);
        }
    }
    producer.join();

    EXPECT_TRUE(order_ok);
    EXPECT_EQ(sample_total, received);
    EXPECT_EQ(block_total, expected_block);
    EXPECT_GT(ungets, 0);
    EXPECT_EQ(0, queued_bytes());
    EXPECT_EQ(0, queued_count());
    // Every block ever made is back in the free list.
    EXPECT_EQ(g_engine_memory_probe.live.load() / 2, free_count());
}

} // namespace
