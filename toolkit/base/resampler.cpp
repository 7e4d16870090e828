// Sample-rate converter: see resampler.h for the contract.
//
// Timing. Output frame k of a stream stands for the input position
// t(k) = origin + k * step input frames (step = input rate / output rate;
// origin moves only when the rates change). It is computed from the
// neighbourhood of n, the frame at or before t: input frames
// n + tap_first_offset onward, tap_count of them. Every kernel is symmetric
// about t, so the output has no delay against the input; the cost is that
// output k can be made only once frame n + tap_first_offset + tap_count - 1
// has arrived (half a filter of look-ahead). Before the stream the input is
// silence: leading zero frames are kept in the buffer with negative frame
// numbers. t(k) is worked out from k, never accumulated in floating point,
// so the output does not depend on how the input was split into blocks.
//
// Kernels.
// - pass: equal rates; output k is input frame k, bit for bit.
// - hold: no interpolation and no sinc; output k is input frame n.
// - linear: x[n] + f * (x[n+1] - x[n]) with f = t - n.
// - sinc: Kaiser-windowed sinc. The filter is designed at the lower of the two
//   rates, so it removes the images when raising the rate and the would-be
//   aliases when lowering it: its stop band starts at that rate's Nyquist
//   frequency, and its transition width and attenuation follow from the
//   length (Kaiser's formula; 60 dB at 16 taps, 80 dB at 64, up to 120 dB).
//   When lowering the rate the kernel is stretched in time, so it reads
//   sinc_size * input/output frames. Each tabulated phase is normalised to
//   unit gain at DC.
//
// Phases. With whole-number rates the ratio is p/q in lowest terms and t(k)
// only ever falls on q fractions of a frame (q = 160 for 44100 -> 48000).
// When q rows fit in kExactTableDoubles the table holds exactly those
// phases, and positions are counted in whole units of 1/q frame (origin * q
// rounded, plus k * p), so n and the row come out exact however long the
// stream. Otherwise the table holds sinc_interp_size phases per frame (fewer
// for a stretched kernel, which is smoother per frame) and an output frame
// blends the two rows around its phase linearly; each row is stored with its
// difference to the next, so the blend costs one multiply-add a tap.
//
// Engines. An interpolated sinc of 64 taps or more is made in feed mode by
// an engine: libsoxr, or at 20 bits with whole-number rates our polyphase
// filter (polyphase_fir.h), which makes stereo at that quality in about half
// libsoxr's time. At the same cost as our 64 taps libsoxr is far cleaner,
// since it designs its filters to a precision and convolves long ones by FFT.
// Its output is already aligned with the input (it preloads half a filter of
// silence) and it owes round(input * ratio) frames at the end, the same
// timing as ours; so does the polyphase filter. At 20 bits libsoxr computes
// in single precision (SIMD, twice as fast as in double), so a constant comes
// out within about 1e-7 of itself; above 20 bits it computes in double
// precision. An engine serves a stream only from its start, and only while
// mode, rates and feed mode stay: the input buffer below keeps what our own
// sinc kernel would read, so that when one of them changes it carries on
// from the next output frame, as it would have had it run from the start.
//
// Buffer. Input frames are kept per channel, each channel's frames
// contiguous, so a dot product runs over adjacent doubles and two channels
// share each coefficient load. The caller writes interleaved frames to a
// staging area that resampler_out spreads over the planes (a mono caller
// writes straight into its plane). Frames before the first tap of the next
// output frame are dead; they are moved out when they are at least as many as
// the live ones, so compaction costs O(1) per frame over a stream.
#include "toolkit/base/resampler.h"

#include "toolkit/base/filter_math.h"
#include "toolkit/base/sample_planes.h"

#include <emmintrin.h>
#include <math.h>
#include <soxr.h>
#include <stdlib.h>
#include <string.h>

namespace {

enum KernelKind {
    kKernelPass,
    kKernelHold,
    kKernelLinear,
    kKernelSinc
};

const double kPi = 3.14159265358979323846;
const double kMaxRate = 1e8;
const int kMinSincSize = 8;
const int kMaxSincSize = 8192;
const int kMaxPhases = 4096;
// Cap on the stretched kernel when lowering the rate a great deal (a 64-tap
// filter keeps its full quality up to a ratio of 256).
const int kMaxTaps = 16384;
// Exact phases when they take at most 2 MB (768 taps at 320 phases, 22050 -> 48000).
const int64_t kExactTableDoubles = 262144;
// Largest magnitude handed to libsoxr: 96 dB above full scale.
const double kEngineLimit = 65536.0;
// The precision our polyphase filter stands in for, faster than libsoxr's.
const int kFirPrecision = 20;

double sanitize_rate(double rate) {
    if (!(rate >= 1.0))
        return 1.0; // also NaN
    return rate < kMaxRate ? rate : kMaxRate;
}

int64_t floor_to_int64(double t) {
    int64_t n = (int64_t)t;
    return (double)n > t ? n - 1 : n;
}

// Where output frame since_origin falls: frame n at or before it, the
// fraction f past n, and for the sinc kernel the table row and the blend
// weight towards the next row.
struct Where {
    int64_t n;
    double f;
    int row;
    double blend;
};

Where locate(const Resampler *r, int64_t since_origin) {
    Where w;
    if (r->kernel_kind == kKernelSinc && r->exact_phases) {
        // Whole units of 1/q frame: the origin rounded to them, then exact steps.
        int64_t q = r->phase_count;
        int64_t units = llround(r->origin * (double)q) + since_origin * r->exact_step;
        w.n = units / q; // positions are never negative
        w.row = (int)(units - w.n * q);
        w.f = (double)w.row / (double)q;
        w.blend = 0.0;
        return w;
    }
    double t = r->origin + (double)since_origin * r->step;
    w.n = floor_to_int64(t);
    w.f = t - (double)w.n;
    w.row = 0;
    w.blend = 0.0;
    if (r->kernel_kind == kKernelSinc) {
        double phase = w.f * r->phase_count;
        if (r->interpolate) {
            w.row = (int)phase;
            w.blend = phase - w.row;
        } else {
            w.row = (int)(phase + 0.5); // may be phase_count: the row for n + 1
        }
    }
    return w;
}

// Input frame number of the first tap the next output frame reads.
int64_t first_live_frame(const Resampler *r) {
    return locate(r, r->since_origin).n + r->tap_first_offset;
}

void set_simple_kernel(Resampler *r, int kind, int tap_count) {
    r->kernel_kind = kind;
    r->tap_count = tap_count;
    r->tap_first_offset = 0;
    r->phase_count = 0;
    r->exact_phases = false;
}

// Fills the phase table for the sinc kernel; false (nothing changed) when
// memory ran out.
bool build_sinc_table(Resampler *r) {
    int size = r->sinc_size;
    double scale = r->output_rate < r->input_rate ? r->output_rate / r->input_rate : 1.0;

    // Attenuation grows with the length: 60 dB at 16 taps, +10 dB per octave.
    double attenuation = 60.0 + 10.0 * log2(size / 16.0);
    if (attenuation > 120.0)
        attenuation = 120.0;
    if (attenuation < 40.0)
        attenuation = 40.0;
    double transition = (attenuation - 7.95) / (2.285 * 2.0 * kPi * (size - 1));
    double cutoff = 0.5 - transition / 2.0; // stop band from the Nyquist frequency up
    if (cutoff < 0.25)
        cutoff = 0.25;
    cutoff *= scale; // cycles per input frame
    double beta = attenuation > 50.0 ? 0.1102 * (attenuation - 8.7)
                                     : 0.5842 * pow(attenuation - 21.0, 0.4) + 0.07886 * (attenuation - 21.0);

    double half_span = ceil(size / (2.0 * scale));
    if (half_span > kMaxTaps / 2)
        half_span = kMaxTaps / 2;
    int half = (int)half_span;
    int taps = 2 * half;

    bool exact = false;
    int64_t phases = 0, exact_step = 0;
    if (r->input_rate == floor(r->input_rate) && r->output_rate == floor(r->output_rate)) {
        int64_t in = (int64_t)r->input_rate, out = (int64_t)r->output_rate;
        int64_t g = gcd64(in, out);
        phases = out / g;
        exact_step = in / g;
        exact = phases * taps <= kExactTableDoubles;
    }
    if (!exact) {
        // The kernel is smoother per input frame when stretched: fewer phases do.
        phases = (int64_t)ceil(r->sinc_interp_size * scale);
        if (phases < 1)
            phases = 1;
    }
    size_t row_doubles = exact ? (size_t)taps : 2 * (size_t)taps;
    size_t rows = exact ? (size_t)phases : (size_t)phases + 1;
    double *table = (double *)malloc(sizeof(double) * row_doubles * rows);
    double *coefficients = (double *)malloc(sizeof(double) * taps);
    if (!table || !coefficients) {
        free(table);
        free(coefficients);
        return false;
    }

    double window_norm = 1.0 / bessel_i0(beta);
    for (size_t p = 0; p < rows; p++) {
        double *row = table + row_doubles * p;
        double frac = (double)p / (double)phases;
        double sum = 0.0;
        for (int i = 0; i < taps; i++) {
            // Distance from this tap (frame n - half + 1 + i) to the output time n + frac.
            double t = frac + half - 1 - i;
            double x = 2.0 * cutoff * t;
            double sinc = fabs(x) < 1e-12 ? 1.0 : sin(kPi * x) / (kPi * x);
            double u = t / half;
            double window = u * u < 1.0 ? bessel_i0(beta * sqrt(1.0 - u * u)) * window_norm : 0.0;
            row[i] = 2.0 * cutoff * sinc * window;
            sum += row[i];
        }
        for (int i = 0; i < taps; i++)
            row[i] /= sum;
    }
    if (!exact) {
        for (size_t p = 0; p < rows; p++) {
            double *row = table + row_doubles * p;
            const double *next = row + row_doubles;
            for (int i = 0; i < taps; i++)
                row[taps + i] = p + 1 < rows ? next[i] - row[i] : 0.0;
        }
    }

    free(r->table);
    free(r->coefficients);
    r->table = table;
    r->coefficients = coefficients;
    r->kernel_kind = kKernelSinc;
    r->tap_count = taps;
    r->tap_first_offset = -(half - 1);
    r->phase_count = (int)phases;
    r->exact_phases = exact;
    r->exact_step = exact_step;
    return true;
}

// The libsoxr precision a mode asks for, or -1 for our own kernels.
void engine_choose(Resampler *r) {
    static const struct {
        int min_size;
        int precision;
        bool steep;
    } kQualities[] = {{768, 32, true}, {512, 32, false}, {384, 28, false}, {192, 24, false}, {64, 20, false}};
    r->engine_precision = -1;
    r->engine_steep = false;
    if (!r->sinc || !r->interpolate || r->input_rate == r->output_rate)
        return;
    for (const auto &q : kQualities) {
        if (r->sinc_size >= q.min_size) {
            r->engine_precision = q.precision;
            r->engine_steep = q.steep;
            return;
        }
    }
}

void engine_delete(Resampler *r) {
    if (r->engine)
        soxr_delete(r->engine);
    r->engine = nullptr;
    r->engine_active = false;
}

// Starts an engine on a fresh stream: our polyphase filter where it stands in
// for libsoxr, else libsoxr; false leaves the stream to our own kernel.
bool engine_start(Resampler *r) {
    if (r->engine_precision == kFirPrecision && !r->engine_steep &&
        polyphase_fir_start(&r->fir, r->input_rate, r->output_rate, r->channels)) {
        r->engine_is_fir = true;
        r->engine_active = true;
        return true;
    }
    r->engine_is_fir = false;
    if (r->engine && r->engine_channels == r->channels && r->engine_input_rate == r->input_rate &&
        r->engine_output_rate == r->output_rate && r->engine_made_precision == r->engine_precision &&
        r->engine_made_steep == r->engine_steep) {
        if (!soxr_clear(r->engine)) {
            r->engine_active = true;
            return true;
        }
    }
    engine_delete(r);
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    // Recipes 20, 24, 28 and 32 bits are SOXR_20_BITQ onwards, 4 bits apart.
    unsigned long recipe = SOXR_20_BITQ + (unsigned long)(r->engine_precision - 20) / 4;
    if (r->engine_steep)
        recipe |= SOXR_STEEP_FILTER;
    soxr_quality_spec_t quality = soxr_quality_spec(recipe, SOXR_HI_PREC_CLOCK);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t engine = soxr_create(r->input_rate, r->output_rate, (unsigned)r->channels, &error, &io, &quality, &runtime);
    if (!engine || error) {
        if (engine)
            soxr_delete(engine);
        return false;
    }
    r->engine = engine;
    r->engine_channels = r->channels;
    r->engine_input_rate = r->input_rate;
    r->engine_output_rate = r->output_rate;
    r->engine_made_precision = r->engine_precision;
    r->engine_made_steep = r->engine_steep;
    r->engine_active = true;
    return true;
}

void kernel_rebuild(Resampler *r) {
    r->kernel_dirty = false;
    // A change in the middle of a stream: our own kernel carries on.
    r->engine_active = false;
    engine_choose(r);
    if (r->input_rate == r->output_rate)
        set_simple_kernel(r, kKernelPass, 1);
    else if (!r->sinc)
        set_simple_kernel(r, r->interpolate ? kKernelLinear : kKernelHold, r->interpolate ? 2 : 1);
    else if (!build_sinc_table(r))
        set_simple_kernel(r, kKernelLinear, 2); // out of memory: keep sounding
}

void kernel_update(Resampler *r) {
    if (r->kernel_dirty)
        kernel_rebuild(r);
}

double *plane(const Resampler *r, int ch) {
    return r->buffer + (size_t)ch * (size_t)r->plane_capacity;
}

// Makes room for frame_count more frames after the held ones, first moving
// out dead frames when they are at least as many as the live ones.
bool make_room(Resampler *r, int64_t frame_count) {
    SamplePlanes p = {r->plane_capacity, r->buffer_frame_count, r->buffer_first};
    bool made = sample_planes_make_room(&r->buffer, &p, r->channels, first_live_frame(r), frame_count, 1024);
    r->plane_capacity = p.capacity;
    r->buffer_frame_count = p.held;
    r->buffer_first = p.first;
    return made;
}

// Puts silence before the held input where the next output frame's first
// tap reaches back beyond it (the start of a stream, or a longer kernel).
bool ensure_history(Resampler *r) {
    int64_t missing = r->buffer_first - first_live_frame(r);
    if (missing <= 0)
        return true;
    if (!make_room(r, missing))
        return false;
    for (int ch = 0; ch < r->channels; ch++) {
        double *p = plane(r, ch);
        memmove(p + missing, p, sizeof(double) * (size_t)r->buffer_frame_count);
        memset(p, 0, sizeof(double) * (size_t)missing);
    }
    r->buffer_first -= missing;
    r->buffer_frame_count += missing;
    return true;
}

// Dot products of one coefficient row with a channel's taps, in SSE2 (which
// every x86-64 has). The sums are split over several registers because an
// add waits for the one before it into the same register (3-4 cycles): eight
// taps in flight keep the multipliers busy. taps is even.
inline __m128d mul_add(__m128d sum, __m128d a, __m128d b) {
    return _mm_add_pd(sum, _mm_mul_pd(a, b));
}

inline double horizontal_sum(__m128d a, __m128d b, __m128d c, __m128d d) {
    __m128d s = _mm_add_pd(_mm_add_pd(a, b), _mm_add_pd(c, d));
    return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
}

double dot_one(const double *x, const double *c, int taps) {
    __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    int i = 0;
    for (; i + 8 <= taps; i += 8) {
        s0 = mul_add(s0, _mm_loadu_pd(x + i), _mm_loadu_pd(c + i));
        s1 = mul_add(s1, _mm_loadu_pd(x + i + 2), _mm_loadu_pd(c + i + 2));
        s2 = mul_add(s2, _mm_loadu_pd(x + i + 4), _mm_loadu_pd(c + i + 4));
        s3 = mul_add(s3, _mm_loadu_pd(x + i + 6), _mm_loadu_pd(c + i + 6));
    }
    for (; i < taps; i += 2)
        s0 = mul_add(s0, _mm_loadu_pd(x + i), _mm_loadu_pd(c + i));
    return horizontal_sum(s0, s1, s2, s3);
}

// Two channels at once: each coefficient load serves both.
void dot_two(const double *xa, const double *xb, const double *c, int taps, double *out_a, double *out_b) {
    __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    int i = 0;
    for (; i + 8 <= taps; i += 8) {
        __m128d c0 = _mm_loadu_pd(c + i), c1 = _mm_loadu_pd(c + i + 2);
        __m128d c2 = _mm_loadu_pd(c + i + 4), c3 = _mm_loadu_pd(c + i + 6);
        a0 = mul_add(a0, _mm_loadu_pd(xa + i), c0);
        b0 = mul_add(b0, _mm_loadu_pd(xb + i), c0);
        a1 = mul_add(a1, _mm_loadu_pd(xa + i + 2), c1);
        b1 = mul_add(b1, _mm_loadu_pd(xb + i + 2), c1);
        a2 = mul_add(a2, _mm_loadu_pd(xa + i + 4), c2);
        b2 = mul_add(b2, _mm_loadu_pd(xb + i + 4), c2);
        a3 = mul_add(a3, _mm_loadu_pd(xa + i + 6), c3);
        b3 = mul_add(b3, _mm_loadu_pd(xb + i + 6), c3);
    }
    for (; i < taps; i += 2) {
        __m128d c0 = _mm_loadu_pd(c + i);
        a0 = mul_add(a0, _mm_loadu_pd(xa + i), c0);
        b0 = mul_add(b0, _mm_loadu_pd(xb + i), c0);
    }
    *out_a = horizontal_sum(a0, a1, a2, a3);
    *out_b = horizontal_sum(b0, b1, b2, b3);
}

// Writes up to max_frames output frames from the held input; returns how many.
int produce(Resampler *r, double *out, int max_frames) {
    const int c = r->channels;
    const int64_t end = r->buffer_first + r->buffer_frame_count;
    const int taps = r->tap_count;
    const int offset = r->tap_first_offset;
    const bool exact = r->kernel_kind == kKernelSinc && r->exact_phases;
    const size_t row_doubles = exact ? (size_t)taps : 2 * (size_t)taps;
    const size_t stride = (size_t)r->plane_capacity;
    // Exact phases advance by whole frames and rows; the same sums locate does.
    const int64_t step_frames = exact ? r->exact_step / r->phase_count : 0;
    const int step_rows = exact ? (int)(r->exact_step % r->phase_count) : 0;
    int made = 0;
    Where w = locate(r, r->since_origin);
    while (made < max_frames) {
        if (w.n + offset + taps > end)
            break;
        // First tap of channel 0; channel ch is stride doubles further on.
        const double *x = r->buffer + (w.n + offset - r->buffer_first);
        switch (r->kernel_kind) {
        case kKernelPass:
        case kKernelHold:
            for (int ch = 0; ch < c; ch++)
                out[ch] = x[ch * stride];
            break;
        case kKernelLinear:
            for (int ch = 0; ch < c; ch++) {
                const double *xc = x + ch * stride;
                out[ch] = xc[0] + w.f * (xc[1] - xc[0]);
            }
            break;
        default: {
            const double *row = r->table + row_doubles * w.row;
            if (!exact) {
                const double *delta = row + taps;
                double *blended = r->coefficients;
                for (int i = 0; i < taps; i++)
                    blended[i] = row[i] + w.blend * delta[i];
                row = blended;
            }
            int ch = 0;
            for (; ch + 2 <= c; ch += 2)
                dot_two(x + ch * stride, x + (ch + 1) * stride, row, taps, out + ch, out + ch + 1);
            if (ch < c)
                out[ch] = dot_one(x + ch * stride, row, taps);
        }
        }
        out += c;
        made++;
        r->since_origin++;
        if (exact) {
            w.n += step_frames;
            w.row += step_rows;
            if (w.row >= r->phase_count) {
                w.row -= r->phase_count;
                w.n++;
            }
        } else {
            w = locate(r, r->since_origin);
        }
    }
    return made;
}

// Garbage far beyond full scale (a corrupt float file) would overflow
// libsoxr's single precision and spread over a whole FFT block: it gets the
// value clamped, while the planes keep it as it came for our own kernel.
inline bool engine_takes(double x) {
    return x >= -kEngineLimit && x <= kEngineLimit; // false for NaN
}

inline double engine_value(double x) {
    if (engine_takes(x))
        return x;
    return x > 0 ? kEngineLimit : x < 0 ? -kEngineLimit : 0.0;
}

// A mono stream's frames are written into the plane itself: libsoxr reads
// them there, so the plane holds the clamped values. Only what is out of
// range is written again.
void clamp_for_engine(double *x, int64_t count) {
    for (int64_t i = 0; i < count; i++)
        if (!engine_takes(x[i]))
            x[i] = engine_value(x[i]);
}

// Moves staged interleaved frames first.. first + frames onto the planes,
// in one pass that also clamps them in the stage for libsoxr when it serves
// the stream.
void spread_stage(Resampler *r, int64_t first, int64_t frames, bool engine) {
    const int c = r->channels;
    double *src = r->stage + first * c;
    if (c == 2) {
        double *left = plane(r, 0) + r->buffer_frame_count, *right = plane(r, 1) + r->buffer_frame_count;
        for (int64_t i = 0; i < frames; i++) {
            double a = src[2 * i], b = src[2 * i + 1];
            left[i] = a;
            right[i] = b;
            if (engine && !(engine_takes(a) && engine_takes(b))) {
                src[2 * i] = engine_value(a);
                src[2 * i + 1] = engine_value(b);
            }
        }
        return;
    }
    for (int ch = 0; ch < c; ch++) {
        double *dst = plane(r, ch) + r->buffer_frame_count;
        for (int64_t i = 0; i < frames; i++)
            dst[i] = src[i * c + ch];
    }
    if (engine)
        clamp_for_engine(src, frames * c);
}

// True when the engine takes every value as it is: no clamping needed.
bool engine_takes_all(const double *x, int64_t count) {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d limit = _mm_set1_pd(kEngineLimit);
    __m128d all = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    int64_t i = 0;
    for (; i + 2 <= count; i += 2)
        all = _mm_and_pd(all, _mm_cmple_pd(_mm_and_pd(_mm_loadu_pd(x + i), magnitude), limit));
    return _mm_movemask_pd(all) == 3 && (i == count || engine_takes(x[i]));
}

// Hands supplied frames at `in` to the engine serving the stream; returns the
// output frames it wrote (at most max_frames).
int engine_process(Resampler *r, const double *in, int64_t supplied, double *out, int max_frames) {
    if (r->engine_is_fir)
        return (int)polyphase_fir_process(&r->fir, in, supplied, out, max_frames);
    size_t made = 0;
    double spare[1];
    bool can_out = out && max_frames > 0;
    soxr_process(r->engine, supplied > 0 ? in : spare, (size_t)supplied, nullptr, can_out ? out : spare,
                 can_out ? (size_t)max_frames : 0, &made);
    return (int)made;
}

// The engine takes the staged frames as they are; the planes then get only
// the frames our own kernel would read should it carry on from the next
// output frame (a change of mode, rates or feed mode), not the whole block.
int engine_out_from_stage(Resampler *r, double *out, int64_t supplied, int max_frames) {
    int64_t block_first = r->buffer_first + r->buffer_frame_count;
    r->input_frame_total += supplied;
    int made = engine_process(r, r->stage, supplied, out, max_frames);
    r->since_origin += made;
    int64_t dead = first_live_frame(r) - block_first;
    if (dead > supplied)
        dead = supplied;
    if (dead > 0) {
        // Every frame held before the block is dead too.
        r->buffer_first = block_first + dead;
        r->buffer_frame_count = 0;
    } else {
        dead = 0;
    }
    spread_stage(r, dead, supplied - dead, false);
    r->buffer_frame_count += supplied - dead;
    return made;
}

} // namespace

void resampler_construct(Resampler *r) {
    memset(r, 0, sizeof *r);
    // Interpolation, one filter stage, no sinc: what a decoder gets without asking.
    r->interpolate = true;
    r->filter_count = 1;
    r->sinc = false;
    r->sinc_size = 64;
    r->sinc_interp_size = 32;
    r->input_rate = 44100.0;
    r->output_rate = 44100.0;
    r->step = 1.0;
    r->kernel_dirty = true;
}

void resampler_destroy(Resampler *r) {
    engine_delete(r);
    polyphase_fir_destroy(&r->fir);
    free(r->table);
    free(r->coefficients);
    free(r->buffer);
    free(r->stage);
    r->table = nullptr;
    r->coefficients = nullptr;
    r->buffer = nullptr;
    r->stage = nullptr;
    r->plane_capacity = 0;
    r->stage_capacity = 0;
    r->buffer_frame_count = 0;
}

void resampler_set_mode(Resampler *r, bool interpolate, int filter_count, bool sinc, int sinc_size,
                        int sinc_interp_size) {
    if (sinc_size < kMinSincSize)
        sinc_size = kMinSincSize;
    if (sinc_size > kMaxSincSize)
        sinc_size = kMaxSincSize;
    sinc_size += sinc_size & 1;
    if (sinc_interp_size < 1)
        sinc_interp_size = 1;
    if (sinc_interp_size > kMaxPhases)
        sinc_interp_size = kMaxPhases;
    if (r->interpolate == interpolate && r->filter_count == filter_count && r->sinc == sinc &&
        r->sinc_size == sinc_size && r->sinc_interp_size == sinc_interp_size)
        return;
    r->interpolate = interpolate;
    r->filter_count = filter_count;
    r->sinc = sinc;
    r->sinc_size = sinc_size;
    r->sinc_interp_size = sinc_interp_size;
    r->kernel_dirty = true;
}

void resampler_set_rates(Resampler *r, double input_rate, double output_rate) {
    input_rate = sanitize_rate(input_rate);
    output_rate = sanitize_rate(output_rate);
    if (input_rate == r->input_rate && output_rate == r->output_rate)
        return;
    // Carry on from where the next output frame would have been.
    r->origin = r->origin + (double)r->since_origin * r->step;
    r->since_origin = 0;
    r->input_rate = input_rate;
    r->output_rate = output_rate;
    r->step = input_rate / output_rate;
    r->kernel_dirty = true;
}

void resampler_set_feed_mode(Resampler *r, bool on) {
    if (on != r->feed_mode)
        r->engine_active = false; // libsoxr serves feed mode only: our kernel carries on
    r->feed_mode = on;
}

void resampler_reset(Resampler *r) {
    r->buffer_frame_count = 0;
    r->buffer_first = 0;
    r->reserved_frames = 0;
    r->input_frame_total = 0;
    r->origin = 0.0;
    r->since_origin = 0;
    r->flushing = false;
    r->engine_active = false;
}

int resampler_prepare(Resampler *r, int frame_count, int channels, double **write_to) {
    *write_to = nullptr;
    r->reserved_frames = 0;
    if (channels < 1 || frame_count < 0)
        return 0;
    if (channels != r->channels) {
        // The planes are laid out for the old count: start them afresh.
        free(r->buffer);
        r->buffer = nullptr;
        r->plane_capacity = 0;
        resampler_reset(r);
        r->channels = channels;
    } else if (r->flushing) {
        resampler_reset(r);
    }
    kernel_update(r);
    if (!ensure_history(r))
        return 0;
    bool fresh = r->input_frame_total == 0 && r->since_origin == 0 && r->origin == 0.0;
    if (fresh && !r->engine_active && r->feed_mode && r->engine_precision > 0)
        engine_start(r);

    int64_t wanted = frame_count;
    if (!r->feed_mode) {
        // frame_count is output frames wanted: input up to the last one's last tap.
        wanted = 0;
        if (frame_count > 0) {
            int64_t end = locate(r, r->since_origin + frame_count - 1).n + r->tap_first_offset + r->tap_count;
            wanted = end - (r->buffer_first + r->buffer_frame_count);
            if (wanted < 0)
                wanted = 0;
            if (wanted > 0x7fffffff)
                wanted = 0x7fffffff;
        }
    }
    if (!make_room(r, wanted))
        return 0;
    if (r->engine_active && r->engine_is_fir && !polyphase_fir_reserve(&r->fir, wanted))
        return 0;
    if (channels == 1) {
        *write_to = r->buffer + r->buffer_frame_count;
    } else {
        int64_t doubles = wanted * channels;
        if (doubles > r->stage_capacity) {
            double *grown = (double *)realloc(r->stage, sizeof(double) * (size_t)doubles);
            if (!grown)
                return 0;
            r->stage = grown;
            r->stage_capacity = doubles;
        }
        *write_to = r->stage;
    }
    r->reserved_frames = wanted;
    return (int)wanted;
}

int resampler_out(Resampler *r, double *out, int supplied_frames, int max_frames, int channels) {
    int64_t supplied = supplied_frames;
    if (supplied < 0)
        supplied = 0;
    if (supplied > r->reserved_frames)
        supplied = r->reserved_frames;
    r->reserved_frames = 0;
    if (channels != r->channels || channels < 1 || r->flushing)
        return 0;
    bool engine = r->engine_active && !r->kernel_dirty;
    if (engine && channels > 1 && engine_takes_all(r->stage, supplied * channels))
        return engine_out_from_stage(r, out, supplied, max_frames);
    if (channels > 1)
        spread_stage(r, 0, supplied, engine);
    else if (engine && !engine_takes_all(plane(r, 0) + r->buffer_frame_count, supplied))
        clamp_for_engine(plane(r, 0) + r->buffer_frame_count, supplied);
    r->buffer_frame_count += supplied;
    r->input_frame_total += supplied;
    if (engine) {
        // The same frames, interleaved, go to the engine; the planes keep them for our kernel.
        double *in = channels > 1 ? r->stage : plane(r, 0) + r->buffer_frame_count - supplied;
        int made = engine_process(r, in, supplied, out, max_frames);
        r->since_origin += made;
        return made;
    }
    if (!out || max_frames <= 0)
        return 0;
    kernel_update(r);
    if (!ensure_history(r))
        return 0;
    return produce(r, out, max_frames);
}

int resampler_flush(Resampler *r, double *out, int max_frames, int channels) {
    r->reserved_frames = 0;
    if (channels != r->channels || channels < 1 || !out || max_frames <= 0)
        return 0;
    r->flushing = true;
    kernel_update(r);
    if (!ensure_history(r))
        return 0;
    // Output frames owed since the last rate change.
    double owed = (double)(r->input_frame_total - r->origin) * r->output_rate / r->input_rate;
    int64_t remaining = llround(owed) - r->since_origin;
    if (remaining <= 0)
        return 0;
    int count = remaining < max_frames ? (int)remaining : max_frames;
    if (r->engine_active) {
        size_t made = 0;
        if (r->engine_is_fir)
            made = (size_t)polyphase_fir_drain(&r->fir, out, count);
        else
            soxr_process(r->engine, nullptr, 0, nullptr, out, (size_t)count, &made);
        // What the engine does not make of the frames owed is silence at the end.
        if (made == 0) {
            memset(out, 0, sizeof(double) * (size_t)count * (size_t)r->channels);
            made = (size_t)count;
        }
        r->since_origin += (int64_t)made;
        return (int)made;
    }

    // Silence after the input, up to the last tap of the last frame made now.
    int64_t needed_end = locate(r, r->since_origin + count - 1).n + r->tap_first_offset + r->tap_count;
    int64_t silence = needed_end - (r->buffer_first + r->buffer_frame_count);
    if (silence > 0) {
        if (!make_room(r, silence))
            return 0;
        for (int ch = 0; ch < r->channels; ch++)
            memset(plane(r, ch) + r->buffer_frame_count, 0, sizeof(double) * (size_t)silence);
        r->buffer_frame_count += silence;
    }
    return produce(r, out, count);
}
