// Growth doubles the capacity (rounded up to 4096 bytes), so a queue filled
// to n bytes has been copied O(n) times in all: a fixed growth step made a
// decoder of 255 channels spend seconds reallocating its first block.
#include "toolkit/base/byte_queue.h"

#include <stdlib.h>
#include <string.h>

// Every new capacity is rounded up to this, and it is also the floor: even a one-byte first
// reserve allocates 4096 bytes.
static const int64_t kGrowthRoundBytes = 4096;

void byte_queue_construct(ByteQueue *queue) {
    queue->data = nullptr;
    queue->size_bytes = 0;
    queue->capacity_bytes = 0;
    queue->read_offset_bytes = 0;
}

void byte_queue_destroy(ByteQueue *queue) {
    free(queue->data);
    byte_queue_construct(queue);
}

void byte_queue_clear(ByteQueue *queue) {
    queue->size_bytes = 0;
    queue->read_offset_bytes = 0;
}

int32_t byte_queue_available(const ByteQueue *queue) {
    return queue->size_bytes - queue->read_offset_bytes;
}

unsigned char *byte_queue_front(const ByteQueue *queue) {
    return queue->data ? queue->data + queue->read_offset_bytes : nullptr;
}

unsigned char *byte_queue_reserve(ByteQueue *queue, int32_t byte_count) {
    if (byte_count < 0)
        return nullptr;
    // Once the reader has caught up, the offset restarts at 0, so the storage is reused from its
    // start instead of growing past bytes already taken.
    if (queue->read_offset_bytes >= queue->size_bytes)
        byte_queue_clear(queue);
    int64_t needed = (int64_t)queue->size_bytes + byte_count;
    if (needed > kByteQueueMaxBytes)
        return nullptr;
    // The !data test makes even a zero-byte first reserve allocate, so success never returns null.
    if (needed > queue->capacity_bytes || !queue->data) {
        // From empty, reserving 5000 gives 0 doubled, raised to 5000, rounded to 8192. With 4000
        // of 4096 held, reserving 200 doubles to 8192.
        int64_t capacity = (int64_t)queue->capacity_bytes * 2;
        if (capacity < needed)
            capacity = needed;
        capacity = (capacity + kGrowthRoundBytes - 1) / kGrowthRoundBytes * kGrowthRoundBytes;
        // kByteQueueMaxBytes is itself a multiple of 4096 and needed was checked against it, so
        // the clamp never drops below needed.
        if (capacity > kByteQueueMaxBytes)
            capacity = kByteQueueMaxBytes;
        if (capacity < kGrowthRoundBytes)
            capacity = kGrowthRoundBytes;
        // realloc leaves the old block in place when it fails, so a failed reserve changes
        // nothing.
        unsigned char *grown = (unsigned char *)realloc(queue->data, (size_t)capacity);
        if (!grown)
            return nullptr;
        queue->data = grown;
        queue->capacity_bytes = (int32_t)capacity;
    }
    return queue->data + queue->size_bytes;
}

void byte_queue_commit(ByteQueue *queue, int32_t byte_count) {
    // No check here: byte_count must lie within the room the last reserve returned.
    queue->size_bytes += byte_count;
}

bool byte_queue_append(ByteQueue *queue, const void *bytes, int32_t byte_count) {
    if (byte_count <= 0)
        return true;
    unsigned char *end = byte_queue_reserve(queue, byte_count);
    if (!end)
        return false;
    memcpy(end, bytes, (size_t)byte_count);
    byte_queue_commit(queue, byte_count);
    return true;
}

void byte_queue_take(ByteQueue *queue, int32_t byte_count) {
    int32_t available = byte_queue_available(queue);
    // byte_count is clamped to 0..available. A negative count takes nothing, and 100 with 40
    // available takes 40.
    queue->read_offset_bytes += byte_count < available ? (byte_count > 0 ? byte_count : 0) : available;
}

void byte_queue_compact(ByteQueue *queue) {
    // Size 1000 with offset 300 stays put, while offset 500 moves the other 500 bytes. A move
    // never copies more than was taken, which keeps its cost linear.
    if (queue->read_offset_bytes == 0 || queue->read_offset_bytes < queue->size_bytes / 2)
        return;
    int32_t rest = byte_queue_available(queue);
    if (rest > 0)
        memmove(queue->data, queue->data + queue->read_offset_bytes, (size_t)rest);
    queue->size_bytes = rest;
    queue->read_offset_bytes = 0;
}
