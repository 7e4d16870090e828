// The FIFO of file bytes between the MP3 decoder's reads and its frame
// search: a growable buffer with a read offset. Owned by one decoder state,
// so by one thread at a time.
#pragma once
#include <stdint.h>

struct ByteQueue {
    unsigned char *data;       // null until the first append
    int32_t size_bytes;        // bytes appended and not yet discarded
    int32_t capacity_bytes;    // allocated; grows in steps of 4096 bytes
    int32_t read_offset_bytes; // bytes already taken
};

void byte_queue_construct(ByteQueue *queue);
void byte_queue_destroy(ByteQueue *queue);
// Forgets every byte and keeps the storage.
void byte_queue_clear(ByteQueue *queue);

// Bytes after the read offset.
int32_t byte_queue_available(const ByteQueue *queue);
// The first untaken byte (valid for byte_queue_available bytes, until the
// next append or compaction).
const unsigned char *byte_queue_front(const ByteQueue *queue);

// Adds byte_count bytes at the end; a queue taken to its end is emptied
// first. False when memory ran out or the queue would pass 2 GB (nothing
// added).
bool byte_queue_append(ByteQueue *queue, const void *bytes, int32_t byte_count);
// Advances the read offset by byte_count (at most byte_queue_available).
void byte_queue_take(ByteQueue *queue, int32_t byte_count);
// Moves the untaken rest to the front once the read offset has passed half
// the size.
void byte_queue_compact(ByteQueue *queue);
