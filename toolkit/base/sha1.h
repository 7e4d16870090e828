// SHA-1 (FIPS 180-4) for naming cache files. A context is used by one thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct Sha1 {
    uint32_t state[5];
    uint64_t byte_count;
    uint8_t block[64];
    int block_used;
};

void sha1_init(Sha1 *sha);
void sha1_add(Sha1 *sha, const void *data, size_t byte_count);
void sha1_result(Sha1 *sha, uint8_t digest[20]);
// Lower-case hexadecimal digest of data: 40 digits and a NUL.
void sha1_hex(const void *data, size_t byte_count, char hex[41]);
