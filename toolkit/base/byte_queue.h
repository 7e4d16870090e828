// A growable FIFO of bytes: appended at the end, taken from the front, the
// untaken rest moved to the front on request. The one queue under the
// decoders' sample queues, the MP3 byte stream and the frame-index buffers.
// No lock of its own: one owner thread at a time.
#pragma once
#include <stdint.h>

struct ByteQueue {
    unsigned char *data;       // null until the first reserve
    int32_t size_bytes;        // bytes appended and not yet discarded
    int32_t capacity_bytes;    // allocated; at least doubles when it grows
    int32_t read_offset_bytes; // bytes already taken
};

// The most a queue holds: 2 GiB less one growth step.
const int32_t kByteQueueMaxBytes = 0x7FFFF000;

void byte_queue_construct(ByteQueue *queue);
// Frees the storage; the queue is empty and usable again.
void byte_queue_destroy(ByteQueue *queue);
// Forgets every byte and keeps the storage.
void byte_queue_clear(ByteQueue *queue);

// Bytes after the read offset.
int32_t byte_queue_available(const ByteQueue *queue);
// The first untaken byte, valid for byte_queue_available bytes until the next
// reserve, append or compaction; null while nothing was ever queued.
unsigned char *byte_queue_front(const ByteQueue *queue);

// Room for byte_count more bytes at the end (a queue taken to its end is
// emptied first); byte_queue_commit then counts in what was written. The
// storage grows geometrically, so filling a queue costs linear time. Null
// (queue unchanged) when memory ran out or the queue would pass
// kByteQueueMaxBytes.
unsigned char *byte_queue_reserve(ByteQueue *queue, int32_t byte_count);
void byte_queue_commit(ByteQueue *queue, int32_t byte_count);
// reserve + copy + commit. False (nothing added) on failure.
bool byte_queue_append(ByteQueue *queue, const void *bytes, int32_t byte_count);

// Advances the read offset by byte_count (at most byte_queue_available).
void byte_queue_take(ByteQueue *queue, int32_t byte_count);
// Moves the untaken rest to the front once at least half the size was taken.
void byte_queue_compact(ByteQueue *queue);
