// The sample formats of cache files: headerless little-endian PCM, one code
// per format. The disk I/O thread encodes decoded blocks with it, cache streams
// decode chunks with it. Pure functions; any thread.
#pragma once
#include <stdint.h>

// Format codes (the cache sample format preference):
//   0 signed 16-bit   1 signed 24-bit packed   2 signed 32-bit
//   3 IEEE single     4 IEEE double
// A code outside 0..4 is treated as 0 everywhere, as the preference itself is.
enum {
    CACHE_FORMAT_INT16 = 0,
    CACHE_FORMAT_INT24 = 1,
    CACHE_FORMAT_INT32 = 2,
    CACHE_FORMAT_FLOAT32 = 3,
    CACHE_FORMAT_FLOAT64 = 4,
};

// The code itself when it is 0..4, else 0.
int cache_format_checked(int code);
// 2, 3, 4, 4 or 8.
int cache_format_bytes_per_sample(int code);
// 16, 24, 32, 32 or 64.
int cache_format_bits_per_sample(int code);

// Writes sample_count doubles as stored samples into dst, which has room for
// sample_count x bytes_per_sample bytes. Integer formats scale by 2^(bits-1),
// clamp full scale on both sides (+1.0 gives the largest positive value) and
// round with floor(v + 0.5); a NaN is stored as 0.
void cache_format_encode(int code, const double *src, int sample_count, unsigned char *dst);

// Reads sample_count stored samples from src into doubles: s x 2^-(bits-1)
// for the integer formats (24-bit sign-extended from bit 23), the float
// formats widened or copied.
void cache_format_decode(int code, const unsigned char *src, int sample_count, double *dst);
