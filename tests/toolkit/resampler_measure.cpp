// The measurements behind the resampler's quality figures: a Kaiser-windowed
// FFT of 65536 frames and a least-squares fit at the expected frequency.
#include "tests/toolkit/resampler_measure.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <complex>

static const double kPi = 3.14159265358979323846;

void feed_block(Resampler *r, double in_rate, double out_rate, const double *frames, int frame_count, int channels,
                std::vector<double> *out) {
    // The rates and feed mode are set on every call, so each block is resampled at the rates it
    // was given.
    resampler_set_rates(r, in_rate, out_rate);
    resampler_set_feed_mode(r, true);
    std::vector<double> pass(2048 * (size_t)channels);
    int remaining = frame_count;
    for (;;) {
        double *dst = nullptr;
        // prepare reports how many input frames it can take now and where to copy them. take may
        // be 0 while input remains, in which case the pass only drains output.
        int k = resampler_prepare(r, remaining, channels, &dst);
        int take = std::min(k, remaining);
        if (take > 0)
            memcpy(dst, frames + (size_t)(frame_count - remaining) * channels, sizeof(double) * take * channels);
        // Up to 2048 output frames per pass, which is the size of the pass buffer.
        int m = resampler_out(r, pass.data(), take, 2048, channels);
        remaining -= take;
        // The loop stops only once all input is taken and a pass produces nothing, so output still
        // buffered after the last input is drained first.
        if (remaining == 0 && m == 0)
            break;
        out->insert(out->end(), pass.begin(), pass.begin() + (size_t)m * channels);
    }
}

void flush_all(Resampler *r, int channels, std::vector<double> *out) {
    std::vector<double> pass(2048 * (size_t)channels);
    int m;
    // Drains by 2048-frame passes until flush returns 0 or less.
    while ((m = resampler_flush(r, pass.data(), 2048, channels)) > 0)
        out->insert(out->end(), pass.begin(), pass.begin() + (size_t)m * channels);
}

std::vector<double> sine(double freq, double rate, int frame_count, double amplitude) {
    std::vector<double> s(frame_count);
    for (int i = 0; i < frame_count; i++)
        s[i] = amplitude * sin(2.0 * kPi * freq * i / rate);
    return s;
}

static void fft(std::vector<std::complex<double>> &a) {
    size_t n = a.size();
    // In-place radix-2 FFT: first a bit-reversal permutation, then butterflies of doubling length.
    // The size must be a power of two, as 65536 is.
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        double ang = -2.0 * kPi / len;
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; k++) {
                std::complex<double> w = std::polar(1.0, ang * k);
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

static double bessel0(double x) {
    double sum = 1.0, term = 1.0;
    // Power series for the modified Bessel function I0, with term k equal to ((x/2)^k / k!)^2; 299
    // terms is well beyond what beta 20 needs.
    for (int k = 1; k < 300; k++) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

ToneFigures measure_tone(const std::vector<double> &y, double freq, double rate, double amplitude) {
    const int n = 65536;
    ToneFigures f = {};
    // y must hold at least 65536 frames; the window is centred so the start-up and tail of the
    // resampled signal stay out of it.
    size_t start = (y.size() - n) / 2;

    // Least-squares fit at the expected frequency, and the error against the
    // ideal tone: y[k] should be amplitude * sin(2 pi freq k / rate).
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0, err = 0;
    for (int i = 0; i < n; i++) {
        double ph = 2.0 * kPi * freq * (double)(start + i) / rate;
        double s = sin(ph), c = cos(ph), v = y[start + i];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += v * s;
        yc += v * c;
        double e = v - amplitude * s;
        err += e * e;
    }
    double det = ss * cc - sc * sc;
    // Solving the 2x2 normal equations gives the sine and cosine coefficients; their magnitude
    // over the expected amplitude gives level_db, so 0 dB means the level is exact.
    double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    f.level_db = 20.0 * log10(sqrt(a * a + b * b) / amplitude);
    // The error is taken against the ideal tone at phase zero, so a phase or timing shift raises
    // residual_db as well; it is relative to the tone's power of amplitude squared over 2.
    f.residual_db = 10.0 * log10((err / n) / (amplitude * amplitude / 2.0));

    // Kaiser window, beta 20: side lobes far below anything measured here; the
    // main lobe is about 6.5 bins each side.
    const double beta = 20.0;
    std::vector<std::complex<double>> spec(n);
    for (int i = 0; i < n; i++) {
        // u runs from -1 at the first frame to 1 at the last, which puts the window's peak at the
        // centre.
        double u = 2.0 * i / (n - 1) - 1.0;
        spec[i] = y[start + i] * bessel0(beta * sqrt(std::max(0.0, 1.0 - u * u))) / bessel0(beta);
    }
    fft(spec);
    std::vector<double> power(n / 2 + 1);
    for (int k = 0; k <= n / 2; k++)
        power[k] = std::norm(spec[k]);
    f.peak_bin = (int)(std::max_element(power.begin(), power.end()) - power.begin());
    // For example, 1000 Hz at 48000 gives 1000 / 48000 * 65536, about 1365.3, rounded to 1365.
    f.expected_bin = (int)lround(freq / rate * n);
    // Twelve bins is wider than the main lobe's roughly 6.5, so the tone's own leakage is not
    // counted as a spur.
    const int guard = 12;
    double spur = 0, audio_spur = 0;
    // For example, at 48000 this is 20000 / 48000 * 65536, about 27306.7, truncated to 27306.
    const int audio_band_last_bin = (int)(20000.0 / rate * n);
    for (int k = 0; k <= n / 2; k++)
        if (abs(k - f.peak_bin) > guard) {
            spur = std::max(spur, power[k]);
            if (k <= audio_band_last_bin)
                audio_spur = std::max(audio_spur, power[k]);
        }
    // -400 dB stands for a spectrum with no power outside the guard band.
    f.spur_db = spur > 0 ? 10.0 * log10(spur / power[f.peak_bin]) : -400.0;
    f.audio_spur_db = audio_spur > 0 ? 10.0 * log10(audio_spur / power[f.peak_bin]) : -400.0;

    for (int i = 1; i < n; i++)
        if ((y[start + i - 1] < 0) != (y[start + i] < 0))
            f.zero_crossings++;
    // A tone crosses zero twice per period, so the expected count over 65536 frames is 2 * freq *
    // 65536 / rate.
    f.expected_crossings = 2.0 * freq * n / rate;
    return f;
}

double level_db(const std::vector<double> &y, double amplitude) {
    // Uses the middle half of the signal, from one quarter to three quarters, and compares its
    // mean power with amplitude squared over 2.
    size_t n = y.size() / 2, start = y.size() / 4;
    double sum = 0;
    for (size_t i = start; i < start + n; i++)
        sum += y[i] * y[i];
    return 10.0 * log10((sum / n) / (amplitude * amplitude / 2.0));
}
