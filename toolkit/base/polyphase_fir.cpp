// Polyphase FIR resampler: see polyphase_fir.h for the contract.
//
// With whole-number rates in lowest terms the ratio is M/L input frames per
// output frame, so output frame k stands for input time k * M / L, which
// falls on frame n = floor(k * M / L) plus phase (k * M mod L) / L. Row
// `phase` of the table holds the filter sampled at that offset, so one output
// sample per channel is one dot product, and n and the phase are counted in
// whole numbers however long the stream. A row reads the frames n - back to
// n + half; its leading coefficients are zero so that its length is a
// multiple of 8, the width of an AVX register of floats. Each row is
// normalised to unit gain at DC, so a constant comes out as itself whatever
// the phase.
//
// Input is kept as floats, one plane a channel, with silence before the
// stream's first frame. Frames no row will read again are moved out when
// they are at least as many as the live ones, so compaction costs O(1) a
// frame over a stream.
#include "toolkit/base/polyphase_fir.h"

#include "toolkit/base/filter_math.h"

#include <immintrin.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

const double kPi = 3.14159265358979323846;
// The filter at the lower rate, in fractions of its Nyquist frequency.
const double kPassEdge = 0.88;
const double kStopEdge = 1.04;
const double kAttenuationDb = 118.0; // with the window's falling side lobes, spurs below 20 kHz stay under -130 dB
const int kMaxPhases = 4096;
const int64_t kMaxTableFloats = 1 << 19; // 2 MB
const int kMaxTaps = 16384;

bool avx2_allowed = true;

bool whole_rate(double rate, int64_t *out) {
    if (!(rate >= 1.0 && rate <= 1e8) || rate != floor(rate))
        return false;
    *out = (int64_t)rate;
    return true;
}

float *plane(const PolyphaseFir *f, int ch) {
    return f->planes + (size_t)ch * (size_t)f->frames.capacity;
}

// A run of output frames: where each one reads, and how it steps on. The
// step needs no division, which would cost as much as the dot products.
struct Walk {
    const float *table;
    int taps;
    const float *x; // channel 0's plane at input frame n - back
    size_t stride;  // floats from one plane to the next
    int channels;
    int phase, phases, step_rows;
    int64_t step_frames;

    const float *row() const {
        return table + (size_t)phase * (size_t)taps;
    }
    void next() {
        x += step_frames;
        phase += step_rows;
        if (phase >= phases) {
            phase -= phases;
            x++;
        }
    }
};

// Two dot products at once, row_a with a and row_b with b: two channels of
// one output frame (one row, and each coefficient load serves both), or two
// output frames of one channel. Each sum is spread over four registers: a
// fused multiply-add waits for the one before it into the same register, and
// a row is only some 12 of them long. taps is a multiple of 8.
#define VORN_AVX2 __attribute__((target("avx2,fma"), always_inline)) inline

VORN_AVX2 __m256 sum_four(__m256 s0, __m256 s1, __m256 s2, __m256 s3) {
    return _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3));
}

VORN_AVX2 void dot_two_avx2(const float *row_a, const float *a, const float *row_b, const float *b, int taps,
                            double *out_a, double *out_b) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    int j = 0;
    for (; j + 32 <= taps; j += 32) {
        a0 = _mm256_fmadd_ps(_mm256_load_ps(row_a + j), _mm256_loadu_ps(a + j), a0);
        b0 = _mm256_fmadd_ps(_mm256_load_ps(row_b + j), _mm256_loadu_ps(b + j), b0);
        a1 = _mm256_fmadd_ps(_mm256_load_ps(row_a + j + 8), _mm256_loadu_ps(a + j + 8), a1);
        b1 = _mm256_fmadd_ps(_mm256_load_ps(row_b + j + 8), _mm256_loadu_ps(b + j + 8), b1);
        a2 = _mm256_fmadd_ps(_mm256_load_ps(row_a + j + 16), _mm256_loadu_ps(a + j + 16), a2);
        b2 = _mm256_fmadd_ps(_mm256_load_ps(row_b + j + 16), _mm256_loadu_ps(b + j + 16), b2);
        a3 = _mm256_fmadd_ps(_mm256_load_ps(row_a + j + 24), _mm256_loadu_ps(a + j + 24), a3);
        b3 = _mm256_fmadd_ps(_mm256_load_ps(row_b + j + 24), _mm256_loadu_ps(b + j + 24), b3);
    }
    for (; j < taps; j += 8) {
        a0 = _mm256_fmadd_ps(_mm256_load_ps(row_a + j), _mm256_loadu_ps(a + j), a0);
        b0 = _mm256_fmadd_ps(_mm256_load_ps(row_b + j), _mm256_loadu_ps(b + j), b0);
    }
    // [a01 a23 b01 b23 | a45 a67 b45 b67] -> [a b a b]
    __m256 h = _mm256_hadd_ps(sum_four(a0, a1, a2, a3), sum_four(b0, b1, b2, b3));
    __m128 q = _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
    __m128d d = _mm_cvtps_pd(_mm_hadd_ps(q, q));
    _mm_storel_pd(out_a, d);
    _mm_storeh_pd(out_b, d);
}

// One alone, summed in the order of the pairs, so that a channel comes out
// the same whatever its neighbours.
VORN_AVX2 void dot_one_avx2(const float *row, const float *a, int taps, double *out) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    int j = 0;
    for (; j + 32 <= taps; j += 32) {
        a0 = _mm256_fmadd_ps(_mm256_load_ps(row + j), _mm256_loadu_ps(a + j), a0);
        a1 = _mm256_fmadd_ps(_mm256_load_ps(row + j + 8), _mm256_loadu_ps(a + j + 8), a1);
        a2 = _mm256_fmadd_ps(_mm256_load_ps(row + j + 16), _mm256_loadu_ps(a + j + 16), a2);
        a3 = _mm256_fmadd_ps(_mm256_load_ps(row + j + 24), _mm256_loadu_ps(a + j + 24), a3);
    }
    for (; j < taps; j += 8)
        a0 = _mm256_fmadd_ps(_mm256_load_ps(row + j), _mm256_loadu_ps(a + j), a0);
    __m256 h = _mm256_hadd_ps(sum_four(a0, a1, a2, a3), _mm256_setzero_ps());
    __m128 q = _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
    *out = (double)_mm_cvtss_f32(_mm_hadd_ps(q, q));
}

// The same in SSE, which every x86-64 has; an add waits for the one before it
// as a multiply-add does.
inline __m128 mul_add(__m128 sum, const float *c, const float *x) {
    return _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(c), _mm_loadu_ps(x)));
}

inline void dot_two_sse(const float *row_a, const float *a, const float *row_b, const float *b, int taps, double *out_a,
                        double *out_b) {
    __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    int j = 0;
    for (; j + 16 <= taps; j += 16) {
        a0 = mul_add(a0, row_a + j, a + j);
        b0 = mul_add(b0, row_b + j, b + j);
        a1 = mul_add(a1, row_a + j + 4, a + j + 4);
        b1 = mul_add(b1, row_b + j + 4, b + j + 4);
        a2 = mul_add(a2, row_a + j + 8, a + j + 8);
        b2 = mul_add(b2, row_b + j + 8, b + j + 8);
        a3 = mul_add(a3, row_a + j + 12, a + j + 12);
        b3 = mul_add(b3, row_b + j + 12, b + j + 12);
    }
    if (j < taps) {
        a0 = mul_add(a0, row_a + j, a + j);
        b0 = mul_add(b0, row_b + j, b + j);
        a1 = mul_add(a1, row_a + j + 4, a + j + 4);
        b1 = mul_add(b1, row_b + j + 4, b + j + 4);
    }
    __m128 sa = _mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3));
    __m128 sb = _mm_add_ps(_mm_add_ps(b0, b1), _mm_add_ps(b2, b3));
    // [a0+a2 b0+b2 a1+a3 b1+b3] -> [a b]
    __m128 h = _mm_add_ps(_mm_unpacklo_ps(sa, sb), _mm_unpackhi_ps(sa, sb));
    __m128d d = _mm_cvtps_pd(_mm_add_ps(h, _mm_movehl_ps(h, h)));
    _mm_storel_pd(out_a, d);
    _mm_storeh_pd(out_b, d);
}

inline void dot_one_sse(const float *row, const float *a, int taps, double *out) {
    __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    int j = 0;
    for (; j + 16 <= taps; j += 16) {
        a0 = mul_add(a0, row + j, a + j);
        a1 = mul_add(a1, row + j + 4, a + j + 4);
        a2 = mul_add(a2, row + j + 8, a + j + 8);
        a3 = mul_add(a3, row + j + 12, a + j + 12);
    }
    if (j < taps) {
        a0 = mul_add(a0, row + j, a + j);
        a1 = mul_add(a1, row + j + 4, a + j + 4);
    }
    __m128 q = _mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3));
    q = _mm_add_ps(q, _mm_movehl_ps(q, q)); // the pairs' order, as above
    *out = (double)_mm_cvtss_f32(_mm_add_ss(q, _mm_shuffle_ps(q, q, 1)));
}

// count output frames of the walk, each a frame of channels doubles: one row
// for every channel of a frame, two channels at a time; a mono stream takes
// two frames at a time instead. The loop is written once and placed inside
// each instruction set's function, where its dot products inline; the walk
// is a copy, so that it stays in registers.
#define VORN_WALK_ROWS(dot_two, dot_one)                                                                               \
    const int c = w.channels;                                                                                          \
    int64_t k = 0;                                                                                                     \
    if (c == 1) {                                                                                                      \
        for (; k + 2 <= count; k += 2, out += 2) {                                                                     \
            const float *row_a = w.row(), *a = w.x;                                                                    \
            w.next();                                                                                                  \
            dot_two(row_a, a, w.row(), w.x, w.taps, out, out + 1);                                                     \
            w.next();                                                                                                  \
        }                                                                                                              \
    } else if (c == 2) { /* the common case, its channel loop unrolled */                                              \
        for (; k < count; k++, out += 2, w.next())                                                                     \
            dot_two(w.row(), w.x, w.row(), w.x + w.stride, w.taps, out, out + 1);                                      \
    }                                                                                                                  \
    for (; k < count; k++, out += c, w.next()) {                                                                       \
        int ch = 0;                                                                                                    \
        for (; ch + 2 <= c; ch += 2) {                                                                                 \
            const float *a = w.x + (size_t)ch * w.stride;                                                              \
            dot_two(w.row(), a, w.row(), a + w.stride, w.taps, out + ch, out + ch + 1);                                \
        }                                                                                                              \
        if (ch < c)                                                                                                    \
            dot_one(w.row(), w.x + (size_t)ch * w.stride, w.taps, out + ch);                                           \
    }

__attribute__((target("avx2,fma"))) void walk_avx2(Walk w, int64_t count, double *out) {
    VORN_WALK_ROWS(dot_two_avx2, dot_one_avx2)
}

void walk_sse(Walk w, int64_t count, double *out) {
    VORN_WALK_ROWS(dot_two_sse, dot_one_sse)
}

typedef void (*WalkRows)(Walk, int64_t, double *);

bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

WalkRows choose_walk() {
    static const bool has_avx2 = cpu_has_avx2();
    return avx2_allowed && has_avx2 ? walk_avx2 : walk_sse;
}

void release(PolyphaseFir *f) {
    free(f->table_block);
    free(f->planes);
    memset(f, 0, sizeof *f);
}

// Fills the table for the rates in f; false when it would be too large or
// memory ran out.
bool build_table(PolyphaseFir *f) {
    int64_t g = gcd64(f->input_rate, f->output_rate);
    int64_t phases = f->output_rate / g, advance = f->input_rate / g;
    if (phases > kMaxPhases || advance > 0x7fffffff / 2)
        return false;
    // Designed at the lower rate; lowering the rate stretches it over more input frames.
    double ratio = f->output_rate < f->input_rate ? (double)f->output_rate / (double)f->input_rate : 1.0;
    double width = (kStopEdge - kPassEdge) / 2.0; // cycles a sample at the lower rate
    double cutoff = (kStopEdge + kPassEdge) / 4.0;
    int half_low = (int)ceil((kAttenuationDb - 7.95) / (2.285 * 2.0 * kPi * width) / 2.0);
    double beta = 0.1102 * (kAttenuationDb - 8.7);
    double reach = ceil(half_low / ratio);
    if (reach * 2 + 8 > kMaxTaps)
        return false;
    int half = (int)reach;
    int taps = (2 * half + 7) / 8 * 8;
    if ((int64_t)taps * phases > kMaxTableFloats)
        return false;
    int lead = taps - 2 * half;
    f->phases = (int)phases;
    f->advance = (int)advance;
    f->taps = taps;
    f->back = half - 1 + lead;

    f->table_block = malloc(sizeof(float) * (size_t)taps * (size_t)phases + 32);
    if (!f->table_block)
        return false;
    f->table = (float *)(((uintptr_t)f->table_block + 31) & ~(uintptr_t)31);
    double i0_beta = bessel_i0(beta);
    double *row = (double *)malloc(sizeof(double) * (size_t)taps);
    if (!row)
        return false;
    for (int p = 0; p < phases; p++) {
        double sum = 0;
        for (int j = 0; j < taps; j++) {
            // Lower-rate samples from the output's time to this tap's frame.
            double s = ratio * ((double)(j - f->back) - (double)p / (double)phases);
            double v = 0;
            if (j >= lead && fabs(s) < half_low) {
                double w = s / half_low;
                double x = 2.0 * cutoff * s;
                double sinc = x == 0.0 ? 1.0 : sin(kPi * x) / (kPi * x);
                v = sinc * bessel_i0(beta * sqrt(1.0 - w * w)) / i0_beta;
            }
            row[j] = v;
            sum += v;
        }
        float *dst = f->table + (size_t)p * (size_t)taps;
        for (int j = 0; j < taps; j++)
            dst[j] = (float)(row[j] / sum);
    }
    free(row);
    return true;
}

// The input frame the row of the output `ahead` frames after the next one
// reads last.
int64_t last_frame_read(const PolyphaseFir *f, int64_t ahead) {
    int64_t units = (int64_t)f->phase + ahead * (int64_t)f->advance;
    return f->next_n + units / f->phases - f->back + f->taps - 1;
}

int64_t produce(PolyphaseFir *f, double *out, int64_t max_frames) {
    // Output frame k from now sits at n * phases + phase + k * advance units of
    // 1/phases frame; it can be made while its last tap is held, that is while
    // its n is at most last_n.
    int64_t last_n = f->frames.first + f->frames.held - f->taps + f->back;
    if (max_frames <= 0 || f->next_n > last_n)
        return 0;
    int64_t room = (last_n + 1 - f->next_n) * f->phases - f->phase;
    int64_t count = (room + f->advance - 1) / f->advance;
    if (count > max_frames)
        count = max_frames;
    Walk w;
    w.table = f->table;
    w.taps = f->taps;
    w.x = f->planes + (f->next_n - f->back - f->frames.first);
    w.stride = (size_t)f->frames.capacity;
    w.channels = f->channels;
    w.phase = f->phase;
    w.phases = f->phases;
    w.step_rows = f->advance % f->phases;
    w.step_frames = f->advance / f->phases;
    choose_walk()(w, count, out);
    int64_t units = (int64_t)f->phase + count * (int64_t)f->advance;
    f->next_n += units / f->phases;
    f->phase = (int)(units % f->phases);
    return count;
}

} // namespace

void polyphase_fir_limit_to_sse(bool on) {
    avx2_allowed = !on;
}

void polyphase_fir_construct(PolyphaseFir *f) {
    memset(f, 0, sizeof *f);
}

void polyphase_fir_destroy(PolyphaseFir *f) {
    release(f);
}

bool polyphase_fir_start(PolyphaseFir *f, double input_rate, double output_rate, int channels) {
    int64_t in = 0, out = 0;
    if (channels < 1 || !whole_rate(input_rate, &in) || !whole_rate(output_rate, &out) || in == out) {
        release(f);
        return false;
    }
    if (!f->table || f->input_rate != in || f->output_rate != out || f->channels != channels) {
        release(f);
        f->input_rate = in;
        f->output_rate = out;
        f->channels = channels;
        if (!build_table(f)) {
            release(f);
            return false;
        }
    }
    f->frames.held = 0;
    f->frames.first = -f->back;
    f->next_n = 0;
    f->phase = 0;
    if (!polyphase_fir_reserve(f, f->back)) {
        release(f);
        return false;
    }
    for (int ch = 0; ch < channels; ch++)
        memset(plane(f, ch), 0, sizeof(float) * (size_t)f->back);
    f->frames.held = f->back;
    return true;
}

bool polyphase_fir_reserve(PolyphaseFir *f, int64_t frame_count) {
    return sample_planes_make_room(&f->planes, &f->frames, f->channels, f->next_n - f->back, frame_count, 4096);
}

int64_t polyphase_fir_process(PolyphaseFir *f, const double *in, int64_t frame_count, double *out, int64_t max_frames) {
    if (!f->table)
        return 0;
    if (frame_count > 0 && polyphase_fir_reserve(f, frame_count)) {
        const int c = f->channels;
        if (c == 2) {
            float *left = plane(f, 0) + f->frames.held, *right = plane(f, 1) + f->frames.held;
            for (int64_t i = 0; i < frame_count; i++) {
                left[i] = (float)in[2 * i];
                right[i] = (float)in[2 * i + 1];
            }
        } else {
            for (int ch = 0; ch < c; ch++) {
                float *dst = plane(f, ch) + f->frames.held;
                for (int64_t i = 0; i < frame_count; i++)
                    dst[i] = (float)in[i * c + ch];
            }
        }
        f->frames.held += frame_count;
    }
    if (!out || max_frames <= 0)
        return 0;
    return produce(f, out, max_frames);
}

int64_t polyphase_fir_drain(PolyphaseFir *f, double *out, int64_t max_frames) {
    if (!f->table || !out || max_frames <= 0)
        return 0;
    int64_t silence = last_frame_read(f, max_frames - 1) + 1 - (f->frames.first + f->frames.held);
    if (silence > 0) {
        if (!polyphase_fir_reserve(f, silence))
            return 0;
        for (int ch = 0; ch < f->channels; ch++)
            memset(plane(f, ch) + f->frames.held, 0, sizeof(float) * (size_t)silence);
        f->frames.held += silence;
    }
    return produce(f, out, max_frames);
}
