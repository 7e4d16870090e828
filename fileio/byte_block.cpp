// Aligned heap blocks for the file reader and writer.
#include "fileio/byte_block.h"

#include <stdint.h>
#include <stdlib.h>

void byte_block_init(ByteBlock *block) {
    block->allocation = nullptr;
    block->data = nullptr;
    block->byte_count = 0;
}

bool byte_block_allocate(ByteBlock *block, size_t byte_count, size_t alignment) {
    byte_block_free(block);
    // Keeps byte_count + alignment - 1 from wrapping past SIZE_MAX.
    if (byte_count > SIZE_MAX - alignment)
        return false;
    void *allocation = malloc(byte_count + alignment - 1);
    if (!allocation)
        return false;
    // Rounds up to the next multiple of alignment, e.g. address 4099 with alignment 16 gives 4112;
    // the extra alignment - 1 bytes keep data + byte_count inside the allocation.
    uintptr_t address = ((uintptr_t)allocation + alignment - 1) & ~(uintptr_t)(alignment - 1);
    block->allocation = allocation;
    block->data = (unsigned char *)address;
    block->byte_count = byte_count;
    return true;
}

void byte_block_free(ByteBlock *block) {
    free(block->allocation);
    // Resetting makes a second free a no-op, since free(nullptr) does nothing.
    byte_block_init(block);
}
