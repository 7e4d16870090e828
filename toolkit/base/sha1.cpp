// SHA-1 as FIPS 180-4 defines it: 64-byte blocks, big-endian words, the
// message padded with 0x80, zeros and its bit length as a 64-bit big-endian
// number. sha1_result finishes the context; sha1_init starts it again.
#include "toolkit/base/sha1.h"

#include <string.h>

static uint32_t rotate_left(uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

static void sha1_process_block(Sha1 *sha, const uint8_t *block) {
    uint32_t w[80];
    for (int i = 0; i < 16; i++)
        w[i] = (uint32_t)block[i * 4] << 24 | (uint32_t)block[i * 4 + 1] << 16 | (uint32_t)block[i * 4 + 2] << 8 |
               block[i * 4 + 3];
    for (int i = 16; i < 80; i++)
        w[i] = rotate_left(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = sha->state[0], b = sha->state[1], c = sha->state[2], d = sha->state[3], e = sha->state[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = rotate_left(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotate_left(b, 30);
        b = a;
        a = t;
    }
    sha->state[0] += a;
    sha->state[1] += b;
    sha->state[2] += c;
    sha->state[3] += d;
    sha->state[4] += e;
}

void sha1_init(Sha1 *sha) {
    sha->state[0] = 0x67452301;
    sha->state[1] = 0xEFCDAB89;
    sha->state[2] = 0x98BADCFE;
    sha->state[3] = 0x10325476;
    sha->state[4] = 0xC3D2E1F0;
    sha->byte_count = 0;
    sha->block_used = 0;
}

// byte_count grows by the whole input up front, since sha1_result needs only the total for its
// length field. The loop hashes whole 64-byte runs straight from the caller's memory while no
// partial block is pending, and copies the rest into sha->block until it is full.
void sha1_add(Sha1 *sha, const void *data, size_t byte_count) {
    const uint8_t *bytes = (const uint8_t *)data;
    sha->byte_count += byte_count;
    while (byte_count > 0) {
        // This shortcut applies only when block_used is 0, so bytes always reach the hash in their
        // original order. Data that starts mid-block goes through the copy path until that block
        // fills.
        if (sha->block_used == 0 && byte_count >= 64) {
            sha1_process_block(sha, bytes);
            bytes += 64;
            byte_count -= 64;
            continue;
        }
        size_t take = 64 - (size_t)sha->block_used;
        if (take > byte_count)
            take = byte_count;
        memcpy(sha->block + sha->block_used, bytes, take);
        sha->block_used += (int)take;
        bytes += take;
        byte_count -= take;
        // A full block is hashed and emptied at once, so block_used stays below 64 between calls.
        // That leaves room for the 0x80 byte in sha1_result.
        if (sha->block_used == 64) {
            sha1_process_block(sha, sha->block);
            sha->block_used = 0;
        }
    }
}

void sha1_result(Sha1 *sha, uint8_t digest[20]) {
    // The length is the message's length in bits modulo 2^64, which is what the uint64_t multiply
    // gives.
    uint64_t bit_count = sha->byte_count * 8;
    sha->block[sha->block_used++] = 0x80;
    // The last 8 bytes of a block hold the length. With more than 56 bytes used, this block is
    // zero-filled, hashed, and a fresh block starts. For example, 60 pending bytes become 61 after
    // 0x80, giving two final blocks.
    if (sha->block_used > 56) {
        memset(sha->block + sha->block_used, 0, 64 - (size_t)sha->block_used);
        sha1_process_block(sha, sha->block);
        sha->block_used = 0;
    }
    memset(sha->block + sha->block_used, 0, 56 - (size_t)sha->block_used);
    // The bit count is written big-endian, high byte first, into bytes 56..63.
    for (int i = 0; i < 8; i++)
        sha->block[56 + i] = (uint8_t)(bit_count >> (56 - 8 * i));
    sha1_process_block(sha, sha->block);
    sha->block_used = 0;
    // Each of the five state words gives four digest bytes, high byte first: 20 bytes in all.
    for (int i = 0; i < 20; i++)
        digest[i] = (uint8_t)(sha->state[i / 4] >> (24 - 8 * (i % 4)));
}

void sha1_hex(const void *data, size_t byte_count, char hex[41]) {
    // Each byte becomes two digits, high nibble first, so 0x3A gives "3a".
    static const char digits[] = "0123456789abcdef";
    Sha1 sha;
    uint8_t digest[20];
    sha1_init(&sha);
    sha1_add(&sha, data, byte_count);
    sha1_result(&sha, digest);
    for (int i = 0; i < 20; i++) {
        hex[i * 2] = digits[digest[i] >> 4];
        hex[i * 2 + 1] = digits[digest[i] & 15];
    }
    hex[40] = 0;
}
