/*
 * A growable byte buffer that is read from the front. Append copies at size_bytes, take advances
 * read_offset_bytes, and compact slides the untaken bytes back to index 0. Bytes before the read
 * offset are dead space, reclaimed only by compact or by an append after everything was taken.
 * Capacity never shrinks before destroy.
 */
#include "plugins/mp3/byte_queue.h"

#include <stdlib.h>
#include <string.h>

static const int32_t kGrowthBytes = 4096;

void byte_queue_construct(ByteQueue *queue) {
    queue->data = nullptr;
    queue->size_bytes = 0;
    queue->capacity_bytes = 0;
    queue->read_offset_bytes = 0;
}

void byte_queue_destroy(ByteQueue *queue) {
    free(queue->data);
    // Resetting through construct leaves a destroyed queue ready to be appended to again.
    byte_queue_construct(queue);
}

void byte_queue_clear(ByteQueue *queue) {
    queue->size_bytes = 0;
    queue->read_offset_bytes = 0;
}

int32_t byte_queue_available(const ByteQueue *queue) {
    return queue->size_bytes - queue->read_offset_bytes;
}

const unsigned char *byte_queue_front(const ByteQueue *queue) {
    return queue->data ? queue->data + queue->read_offset_bytes : nullptr;
}

bool byte_queue_append(ByteQueue *queue, const void *bytes, int32_t byte_count) {
    if (byte_count <= 0)
        return true;
    // Once every byte is taken, writing restarts at index 0 and reuses the storage.
    if (queue->read_offset_bytes >= queue->size_bytes)
        byte_queue_clear(queue);
    int64_t needed = (int64_t)queue->size_bytes + byte_count;
    // 0x7FFFF000 is a multiple of 4096, so rounding up below keeps the capacity within int32_t.
    if (needed > 0x7FFFF000)
        return false;
    if (needed > queue->capacity_bytes) {
        // Rounds up to whole 4096-byte steps: needed 5000 gives (5000+4095)/4096 = 2 steps, so
        // 8192.
        int64_t capacity = (needed + kGrowthBytes - 1) / kGrowthBytes * kGrowthBytes;
        unsigned char *grown = (unsigned char *)realloc(queue->data, (size_t)capacity);
        if (!grown)
            return false;
        queue->data = grown;
        queue->capacity_bytes = (int32_t)capacity;
    }
    memcpy(queue->data + queue->size_bytes, bytes, (size_t)byte_count);
    queue->size_bytes += byte_count;
    return true;
}

void byte_queue_take(ByteQueue *queue, int32_t byte_count) {
    int32_t available = byte_queue_available(queue);
    // Clamped so the read offset never passes size_bytes.
    queue->read_offset_bytes += byte_count < available ? byte_count : available;
}

void byte_queue_compact(ByteQueue *queue) {
    // Compaction happens only past half the size. With size 10000 and offset 6000, 4000 bytes
    // move; at offset 5000 nothing moves.
    if (queue->read_offset_bytes <= queue->size_bytes / 2 || queue->read_offset_bytes == 0)
        return;
    int32_t rest = byte_queue_available(queue);
    if (rest > 0)
        memmove(queue->data, queue->data + queue->read_offset_bytes, (size_t)rest);
    queue->size_bytes = rest;
    queue->read_offset_bytes = 0;
}
