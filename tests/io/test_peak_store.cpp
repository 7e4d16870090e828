// Peak store: preallocation sizes, reservation (first allocation, reuse,
// growth, failure), appends that do not fit, clearing, showing, and slots
// outside the twelve.
#include <gtest/gtest.h>

#include <stdint.h>
#include <windows.h>

#include "io/peak_store.h"

namespace {

// Every test gets a newly constructed store and destroys it afterwards.
class PeakStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = peak_store_construct();
        ASSERT_NE(nullptr, store_);
    }
    void TearDown() override {
        peak_store_destroy(store_);
    }
    // Decks are indices 0 to 3; any other index gives null.
    PeakBuffer *deck(int i) {
        return peak_store_buffer(store_, true, i);
    }
    // Samplers are indices 0 to 7; any other index gives null.
    PeakBuffer *sampler(int i) {
        return peak_store_buffer(store_, false, i);
    }
    PeakStore *store_ = nullptr;
};

TEST_F(PeakStoreTest, StartsHiddenWithoutStorage) {
    // Twelve buffers: the loop maps 0–3 to decks and 4–11 to samplers 0–7.
    for (int i = 0; i < 12; i++) {
        PeakBuffer *buffer = i < 4 ? deck(i) : sampler(i - 4);
        SCOPED_TRACE(i);
        ASSERT_NE(nullptr, buffer);
        EXPECT_FALSE(buffer->visible);
        EXPECT_EQ(nullptr, buffer->values);
        EXPECT_EQ(0u, buffer->count);
        EXPECT_EQ(0u, buffer->capacity);
    }
    EXPECT_EQ(nullptr, deck(4));
    EXPECT_EQ(nullptr, deck(-1));
    EXPECT_EQ(nullptr, sampler(8));
}

TEST_F(PeakStoreTest, PreallocationGivesRoomForAtLeast300Seconds) {
    struct PreallocateCase {
        const char *name;
        double seconds;
        uint64_t floats;
    };
    // The numbers fit 800 floats per second: 400 pairs a second, two floats each. The room is for
    // the larger of 300 s and the whole seconds asked plus 10. So 100 s gives 300 × 800 = 240000,
    // 600 s gives 610 × 800 = 488000, and 1000 s gives 1010 × 800 = 808000. A smaller request
    // keeps the larger capacity.
    const PreallocateCase cases[] = {
        {"100 s gives room for 300 s", 100.0, 240000},   {"600 s gives room for 610 s", 600.0, 488000},
        {"600.9 s counts whole seconds", 600.9, 488000}, {"a shorter request never shrinks", 1.0, 488000},
        {"1000 s grows every buffer", 1000.0, 808000},
    };
    for (const PreallocateCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Deck 0 gets one pair before each preallocation, and afterwards every count is 0. From
        // the second case on, preallocation empties a buffer that held data.
        peak_store_append(store_, 0.5f, 0.5f, true, 0);
        peak_store_preallocate(store_, c.seconds);
        for (int i = 0; i < 12; i++) {
            PeakBuffer *buffer = i < 4 ? deck(i) : sampler(i - 4);
            EXPECT_EQ(c.floats, buffer->capacity) << "buffer " << i;
            EXPECT_NE(nullptr, buffer->values);
            EXPECT_EQ(0u, buffer->count);
            EXPECT_FALSE(buffer->visible);
        }
    }
}

TEST_F(PeakStoreTest, ReservationReusesAndGrowsStorage) {
    // A reservation is in bytes: 80 bytes are 20 floats.
    EXPECT_TRUE(peak_store_reserve(store_, 80, true, 1));
    PeakBuffer *buffer = deck(1);
    EXPECT_EQ(20u, buffer->capacity);
    for (int i = 0; i < 3; i++)
        peak_store_append(store_, 0.25f, 0.75f, true, 1);
    peak_store_show(store_, true, 1);
    EXPECT_TRUE(buffer->visible);
    float *first_values = buffer->values;

    // 40 bytes fit in the existing 20 floats. The same storage is kept, the count is reset and the
    // buffer is hidden.
    EXPECT_TRUE(peak_store_reserve(store_, 40, true, 1)) << "enough room: reused";
    EXPECT_EQ(first_values, buffer->values);
    EXPECT_EQ(20u, buffer->capacity);
    EXPECT_EQ(0u, buffer->count);
    EXPECT_FALSE(buffer->visible) << "a reservation hides the buffer";

    // 4000 bytes exceed the 20 floats, so the buffer grows to 1000 floats.
    EXPECT_TRUE(peak_store_reserve(store_, 4000, true, 1));
    EXPECT_EQ(1000u, buffer->capacity);
    EXPECT_EQ(0u, buffer->count);

    // When the request cannot be met, the buffer ends with no storage and zero capacity rather
    // than keeping its old 1000 floats.
    EXPECT_FALSE(peak_store_reserve(store_, UINT64_MAX, true, 1)) << "no memory for that";
    EXPECT_EQ(nullptr, buffer->values);
    EXPECT_EQ(0u, buffer->capacity);
    EXPECT_TRUE(peak_store_reserve(store_, 8, true, 1)) << "the next load reserves again";

    // Deck 4, sampler 8 and a null store are all refused.
    EXPECT_FALSE(peak_store_reserve(store_, 8, true, 4));
    EXPECT_FALSE(peak_store_reserve(store_, 8, false, 8));
    EXPECT_FALSE(peak_store_reserve(nullptr, 8, false, 0));
}

TEST_F(PeakStoreTest, AppendsOnlyWhatFits) {
    // 20 bytes are 5 floats. Two pairs fill 4, and a third pair would need a sixth, so pairs 2 and
    // 3 are dropped whole.
    ASSERT_TRUE(peak_store_reserve(store_, 2 * 2 * 4 + 4, false, 7)); // room for 5 floats: two pairs
    for (int i = 0; i < 4; i++)
        peak_store_append(store_, 0.1f * (float)i, 0.2f, false, 7);
    PeakBuffer *buffer = sampler(7);
    ASSERT_EQ(4u, buffer->count) << "the count stays even";
    // The kept pairs are those of i = 0 and i = 1: 0.0 and 0.1 first, each followed by 0.2.
    EXPECT_EQ(0.0f, buffer->values[0]);
    EXPECT_EQ(0.1f, buffer->values[2]);
    EXPECT_EQ(0.2f, buffer->values[3]);
    // An index past the samplers and a null store are both ignored without effect.
    peak_store_append(store_, 1.0f, 1.0f, false, 9);
    peak_store_append(nullptr, 1.0f, 1.0f, false, 0);
}

TEST_F(PeakStoreTest, ClearHidesAndEmptiesOnlyStorage) {
    // Clearing a buffer that never had storage does not give it any.
    peak_store_clear(store_, false, 3); // never had storage
    EXPECT_EQ(nullptr, sampler(3)->values);
    EXPECT_EQ(0u, sampler(3)->capacity);

    ASSERT_TRUE(peak_store_reserve(store_, 64, false, 3));
    peak_store_append(store_, 0.5f, 0.5f, false, 3);
    peak_store_show(store_, false, 3);
    ASSERT_TRUE(sampler(3)->visible);
    peak_store_clear(store_, false, 3);
    EXPECT_FALSE(sampler(3)->visible);
    EXPECT_EQ(0u, sampler(3)->count);
    // 64 bytes reserved earlier are 16 floats, still held after the clear.
    EXPECT_EQ(16u, sampler(3)->capacity) << "storage stays with the buffer";

    peak_store_show(store_, false, 3);
    EXPECT_FALSE(sampler(3)->visible) << "an empty buffer is not shown";
    peak_store_show(store_, true, 2);
    EXPECT_FALSE(deck(2)->visible) << "nor one without storage";
    peak_store_clear(store_, true, 17);
}

// The disk I/O thread appends while the user-interface thread draws: under
// the lock a reader always sees whole pairs.
TEST_F(PeakStoreTest, ReaderUnderTheLockSeesWholePairs) {
    // 400000 bytes are 100000 floats, exactly room for the writer's 50000 pairs.
    ASSERT_TRUE(peak_store_reserve(store_, 2 * 50000 * 4, true, 0));
    struct Writer {
        static DWORD WINAPI run(void *argument) {
            PeakStore *store = (PeakStore *)argument;
            for (int i = 0; i < 50000; i++)
                peak_store_append(store, (float)i, (float)i, true, 0);
            return 0;
        }
    };
    HANDLE writer = CreateThread(nullptr, 0, Writer::run, store_, 0, nullptr);
    PeakBuffer *buffer = deck(0);
    bool done = false;
    int looks = 0, torn = 0;
    while (!done) {
        // Whether the writer has ended is read before the look. The loop therefore ends only after
        // a look taken once the writer has finished, so the final count is seen.
        done = WaitForSingleObject(writer, 0) == WAIT_OBJECT_0;
        peak_store_lock(store_);
        uint64_t count = buffer->count;
        // Torn means an odd count, the last two floats differing, or a last pair that is not the
        // pair for its index. For example, a count of 10 must end with 4.0, 4.0.
        if (count % 2 != 0 || (count > 0 && (buffer->values[count - 2] != buffer->values[count - 1] ||
                                             buffer->values[count - 1] != (float)(count / 2 - 1))))
            torn++;
        peak_store_unlock(store_);
        looks++;
    }
    CloseHandle(writer);
    EXPECT_EQ(0, torn);
    EXPECT_EQ(100000u, buffer->count);
    EXPECT_GT(looks, 0);
}

// True when another thread can take the store's lock at this moment (and
// gives it back at once).
DWORD WINAPI try_lock_elsewhere(void *store) {
    // Uses the store's critical section directly to probe it from outside.
    CRITICAL_SECTION *lock = &((PeakStore *)store)->peak_store_lock;
    // The probe fails while another thread owns the section. The exit code then reports 0;
    // otherwise the probe releases at once and reports 1.
    if (!TryEnterCriticalSection(lock))
        return 0;
    LeaveCriticalSection(lock);
    return 1;
}

bool lock_free_for_another_thread(PeakStore *store) {
    HANDLE thread = CreateThread(nullptr, 0, try_lock_elsewhere, store, 0, nullptr);
    EXPECT_NE(nullptr, thread);
    if (!thread)
        return false;
    // Waiting for the thread to end makes its exit code final before it is read.
    WaitForSingleObject(thread, INFINITE);
    DWORD free_for_it = 0;
    GetExitCodeThread(thread, &free_for_it);
    CloseHandle(thread);
    return free_for_it != 0;
}

// The waveform view holds the lock around a row while the operations take it
// again: each unlock gives back one level, and only the last lets another
// thread in.
TEST_F(PeakStoreTest, LockIsRecursiveAndExcludesOtherThreads) {
    ASSERT_TRUE(peak_store_reserve(store_, 64, true, 0));
    EXPECT_TRUE(lock_free_for_another_thread(store_));
    peak_store_lock(store_);
    peak_store_lock(store_);
    EXPECT_FALSE(lock_free_for_another_thread(store_)) << "held twice";
    // The append succeeds on the same thread while the lock is held twice. The pair lands, so the
    // count is 2.
    peak_store_append(store_, 0.5f, 0.25f, true, 0); // takes the lock once more
    EXPECT_EQ(2u, deck(0)->count);
    EXPECT_FALSE(lock_free_for_another_thread(store_)) << "after an operation inside the held lock";
    peak_store_unlock(store_);
    EXPECT_FALSE(lock_free_for_another_thread(store_)) << "held once";
    peak_store_unlock(store_);
    EXPECT_TRUE(lock_free_for_another_thread(store_)) << "released";
    // Destroying a null store does nothing.
    peak_store_destroy(nullptr);
}

} // namespace
