// A heap block whose usable start is aligned for unbuffered file I/O. Owned
// by one reader, writer or buffer; any thread, one at a time.
#pragma once
#include <stddef.h>

struct ByteBlock {
    void *allocation;    // what malloc returned; null when nothing is held
    unsigned char *data; // first address inside it that is a multiple of the alignment
    size_t byte_count;   // usable bytes from data on
};

void byte_block_init(ByteBlock *block);
// Frees what the block held, then allocates byte_count + alignment - 1 bytes.
// alignment must be a power of two. False (block empty) when malloc fails.
bool byte_block_allocate(ByteBlock *block, size_t byte_count, size_t alignment);
void byte_block_free(ByteBlock *block);
