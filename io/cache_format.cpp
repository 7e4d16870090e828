// Cache file sample formats.
//
// A cache file has no header: byte 0 is the first byte of the first frame,
// frames are interleaved, every sample little-endian. Channel count, rate and
// format are not stored; the reader takes them from the track and the
// preferences of the run that wrote the file. Full scale is 1.0 on both sides,
// so +1.0 is written as 32767 (16-bit) and reads back as 32767/32768, while
// -1.0 round-trips exactly.
#include "io/cache_format.h"

#include <math.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <smmintrin.h>
#endif

int cache_format_checked(int code) {
    return code >= CACHE_FORMAT_INT16 && code <= CACHE_FORMAT_FLOAT64 ? code : CACHE_FORMAT_INT16;
}

int cache_format_bits_per_sample(int code) {
    static const int bits[] = {16, 24, 32, 32, 64};
    return bits[cache_format_checked(code)];
}

int cache_format_bytes_per_sample(int code) {
    return cache_format_bits_per_sample(code) / 8;
}

// x scaled by full_scale, clamped to [-full_scale, full_scale - 1] and rounded
// half up. A NaN would pass both clamps and make the conversion undefined.
static inline int64_t scale_to_integer(double x, double full_scale) {
    double v = x * full_scale;
    if (v != v)
        return 0;
    if (v <= -full_scale)
        return (int64_t)-full_scale;
    if (v >= full_scale - 1.0)
        return (int64_t)(full_scale - 1.0);
    return (int64_t)floor(v + 0.5);
}

// The 16-bit encoding of every decoded block: the same results as
// scale_to_integer, four samples at a time. NaN becomes 0, the clamp comes
// first (clamping before rounding gives the same ends), and floor(v + 0.5) is
// the truncation of v + 0.5 less one where the truncation went up (negative
// values), so no floor() call is made per sample.
#if defined(__SSE2__)
// floor(v + 0.5) of two clamped samples by SSE4.1's exact floor, and four
// samples stored with it: half the instructions of the SSE2 form. Every
// x86-64 of the last fifteen years has it; chosen at run time.
__attribute__((target("sse4.1"))) static inline __m128i round_two_sse41(__m128d v) {
    return _mm_cvttpd_epi32(_mm_floor_pd(_mm_add_pd(v, _mm_set1_pd(0.5))));
}

__attribute__((target("sse4.1"))) static int encode_int16_sse41(const double *src, int sample_count,
                                                                unsigned char *dst) {
    const __m128d scale = _mm_set1_pd(32768.0), low = _mm_set1_pd(-32768.0), high = _mm_set1_pd(32767.0);
    int i = 0;
    for (; i + 4 <= sample_count; i += 4) {
        __m128d x[2] = {_mm_mul_pd(_mm_loadu_pd(src + i), scale), _mm_mul_pd(_mm_loadu_pd(src + i + 2), scale)};
        __m128i r[2];
        for (int k = 0; k < 2; k++)
            r[k] = round_two_sse41(_mm_min_pd(_mm_max_pd(_mm_andnot_pd(_mm_cmpunord_pd(x[k], x[k]), x[k]), low), high));
        __m128i four = _mm_unpacklo_epi64(r[0], r[1]);
        _mm_storel_epi64((__m128i *)(dst + 2 * i), _mm_packs_epi32(four, four));
    }
    return i;
}

static const bool s_has_sse41 = __builtin_cpu_supports("sse4.1");
#endif

static void encode_int16(const double *src, int sample_count, unsigned char *dst) {
    int i = 0;
#if defined(__SSE2__)
    if (s_has_sse41)
        i = encode_int16_sse41(src, sample_count, dst);
    const __m128d scale = _mm_set1_pd(32768.0), low = _mm_set1_pd(-32768.0), high = _mm_set1_pd(32767.0);
    const __m128d half = _mm_set1_pd(0.5), one = _mm_set1_pd(1.0);
    auto round_two = [&](__m128d x) {
        __m128d v = _mm_mul_pd(x, scale);
        v = _mm_andnot_pd(_mm_cmpunord_pd(v, v), v);
        v = _mm_min_pd(_mm_max_pd(v, low), high);
        __m128d y = _mm_add_pd(v, half);
        __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(y));
        t = _mm_sub_pd(t, _mm_and_pd(_mm_cmpgt_pd(t, y), one));
        return _mm_cvttpd_epi32(t);
    };
    for (; i + 4 <= sample_count; i += 4) {
        __m128i a = round_two(_mm_loadu_pd(src + i));
        __m128i b = round_two(_mm_loadu_pd(src + i + 2));
        __m128i four = _mm_unpacklo_epi64(a, b);
        _mm_storel_epi64((__m128i *)(dst + 2 * i), _mm_packs_epi32(four, four));
    }
#endif
    for (; i < sample_count; i++) {
        uint32_t v = (uint32_t)scale_to_integer(src[i], 32768.0);
        dst[2 * i] = (unsigned char)v;
        dst[2 * i + 1] = (unsigned char)(v >> 8);
    }
}

void cache_format_encode(int code, const double *src, int sample_count, unsigned char *dst) {
    switch (cache_format_checked(code)) {
    case CACHE_FORMAT_INT16: encode_int16(src, sample_count, dst); break;
    case CACHE_FORMAT_INT24:
        for (int i = 0; i < sample_count; i++) {
            uint32_t v = (uint32_t)scale_to_integer(src[i], 8388608.0);
            dst[3 * i] = (unsigned char)v;
            dst[3 * i + 1] = (unsigned char)(v >> 8);
            dst[3 * i + 2] = (unsigned char)(v >> 16);
        }
        break;
    case CACHE_FORMAT_INT32:
        for (int i = 0; i < sample_count; i++) {
            uint32_t v = (uint32_t)scale_to_integer(src[i], 2147483648.0);
            dst[4 * i] = (unsigned char)v;
            dst[4 * i + 1] = (unsigned char)(v >> 8);
            dst[4 * i + 2] = (unsigned char)(v >> 16);
            dst[4 * i + 3] = (unsigned char)(v >> 24);
        }
        break;
    case CACHE_FORMAT_FLOAT32:
        // The target is little-endian x86-64, so the in-memory layout is the file's.
        for (int i = 0; i < sample_count; i++) {
            float f = (float)src[i];
            memcpy(dst + 4 * i, &f, 4);
        }
        break;
    case CACHE_FORMAT_FLOAT64: memcpy(dst, src, (size_t)sample_count * 8); break;
    }
}

// 16-bit is the default cache format and its conversion is most of what a
// cache stream costs beyond the file read: eight samples at a time, each
// sign-extended by unpacking it into the high half of a 32-bit lane and
// shifting it back (x86-64 always has SSE2).
static void decode_int16(const unsigned char *src, int sample_count, double *dst) {
    int i = 0;
#if defined(__SSE2__)
    const __m128d scale = _mm_set1_pd(1.0 / 32768.0);
    for (; i + 8 <= sample_count; i += 8) {
        __m128i x = _mm_loadu_si128((const __m128i *)(src + 2 * i));
        __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
        __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
        _mm_storeu_pd(dst + i, _mm_mul_pd(_mm_cvtepi32_pd(low), scale));
        _mm_storeu_pd(dst + i + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(low, 0xEE)), scale));
        _mm_storeu_pd(dst + i + 4, _mm_mul_pd(_mm_cvtepi32_pd(high), scale));
        _mm_storeu_pd(dst + i + 6, _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(high, 0xEE)), scale));
    }
#endif
    for (; i < sample_count; i++) {
        int16_t s = (int16_t)(uint16_t)(src[2 * i] | (src[2 * i + 1] << 8));
        dst[i] = s * (1.0 / 32768.0);
    }
}

void cache_format_decode(int code, const unsigned char *src, int sample_count, double *dst) {
    switch (cache_format_checked(code)) {
    case CACHE_FORMAT_INT16: decode_int16(src, sample_count, dst); break;
    case CACHE_FORMAT_INT24:
        for (int i = 0; i < sample_count; i++) {
            uint32_t u = (uint32_t)src[3 * i] | ((uint32_t)src[3 * i + 1] << 8) | ((uint32_t)src[3 * i + 2] << 16);
            // Sign extension from bit 23: move it to bit 31, then shift back arithmetically.
            int32_t s = (int32_t)(u << 8) >> 8;
            dst[i] = s * (1.0 / 8388608.0);
        }
        break;
    case CACHE_FORMAT_INT32:
        for (int i = 0; i < sample_count; i++) {
            int32_t s;
            memcpy(&s, src + 4 * i, 4);
            dst[i] = s * (1.0 / 2147483648.0);
        }
        break;
    case CACHE_FORMAT_FLOAT32:
        for (int i = 0; i < sample_count; i++) {
            float f;
            memcpy(&f, src + 4 * i, 4);
            dst[i] = f;
        }
        break;
    case CACHE_FORMAT_FLOAT64: memcpy(dst, src, (size_t)sample_count * 8); break;
    }
}
