// The toolkit's byte queue: order of bytes through append, reserve/commit,
// take and compaction; geometric growth, so filling it costs few copies;
// the size limit.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "toolkit/base/byte_queue.h"

TEST(ByteQueue, BytesComeOutInTheOrderTheyWentIn) {
    ByteQueue queue;
    byte_queue_construct(&queue);
    EXPECT_EQ(nullptr, byte_queue_front(&queue));
    unsigned char next_in = 0, next_out = 0;
    // Pieces of odd sizes, taken in other odd sizes, compacted now and then.
    for (int round = 0; round < 400; round++) {
        int piece = 1 + (round * 37) % 700;
        unsigned char *end = byte_queue_reserve(&queue, piece);
        ASSERT_NE(nullptr, end);
        for (int i = 0; i < piece; i++)
            end[i] = next_in++;
        byte_queue_commit(&queue, piece);
        int take = (round * 53) % 650;
        if (take > byte_queue_available(&queue))
            take = byte_queue_available(&queue);
        const unsigned char *front = byte_queue_front(&queue);
        for (int i = 0; i < take; i++)
            ASSERT_EQ(next_out++, front[i]) << "round " << round;
        byte_queue_take(&queue, take);
        if (round % 3 == 0)
            byte_queue_compact(&queue);
        ASSERT_EQ((unsigned char)(next_in - next_out), (unsigned char)byte_queue_available(&queue));
    }
    byte_queue_take(&queue, 1 << 30); // more than queued: takes what is there
    EXPECT_EQ(0, byte_queue_available(&queue));
    byte_queue_destroy(&queue);
}

TEST(ByteQueue, CompactionMovesTheRestOnlyOnceHalfWasTaken) {
    ByteQueue queue;
    byte_queue_construct(&queue);
    std::vector<unsigned char> bytes(100);
    for (int i = 0; i < 100; i++)
        bytes[(size_t)i] = (unsigned char)i;
    ASSERT_TRUE(byte_queue_append(&queue, bytes.data(), 100));
    byte_queue_take(&queue, 49);
    byte_queue_compact(&queue);
    EXPECT_EQ(49, queue.read_offset_bytes);
    byte_queue_take(&queue, 1);
    byte_queue_compact(&queue);
    EXPECT_EQ(0, queue.read_offset_bytes);
    EXPECT_EQ(50, byte_queue_available(&queue));
    EXPECT_EQ(50, byte_queue_front(&queue)[0]);
    // A queue taken to its end starts again at the front of its storage.
    byte_queue_take(&queue, 50);
    ASSERT_TRUE(byte_queue_append(&queue, bytes.data(), 10));
    EXPECT_EQ(0, queue.read_offset_bytes);
    EXPECT_EQ(10, queue.size_bytes);
    byte_queue_destroy(&queue);
}

// 64 MB appended 4096 bytes at a time: the storage grows by doubling, so it
// is reallocated a few dozen times, not once per piece.
TEST(ByteQueue, GrowsGeometrically) {
    ByteQueue queue;
    byte_queue_construct(&queue);
    std::vector<unsigned char> piece(4096, 7);
    int growths = 0;
    int32_t capacity = 0;
    for (int i = 0; i < 16384; i++) {
        ASSERT_TRUE(byte_queue_append(&queue, piece.data(), 4096));
        if (queue.capacity_bytes != capacity) {
            EXPECT_GE(queue.capacity_bytes, capacity * 2);
            capacity = queue.capacity_bytes;
            growths++;
        }
    }
    EXPECT_LE(growths, 16);
    EXPECT_EQ(64 << 20, byte_queue_available(&queue));
    byte_queue_destroy(&queue);
}

TEST(ByteQueue, RefusesToPassTheLimit) {
    ByteQueue queue;
    byte_queue_construct(&queue);
    EXPECT_EQ(nullptr, byte_queue_reserve(&queue, -1));
    EXPECT_EQ(nullptr, byte_queue_reserve(&queue, kByteQueueMaxBytes + 1));
    unsigned char byte = 1;
    EXPECT_TRUE(byte_queue_append(&queue, &byte, 1));
    EXPECT_EQ(nullptr, byte_queue_reserve(&queue, kByteQueueMaxBytes));
    EXPECT_EQ(1, byte_queue_available(&queue)) << "a refused reserve changes nothing";
    byte_queue_destroy(&queue);
}
