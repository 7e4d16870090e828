// Resampler throughput per mode, in multiples of real time on one core, for
// the decoders' pattern: blocks of 2048 frames, passes of at most 2048 output frames.
// The sinc modes of 64 taps and more are made by libsoxr, sinc64 at
// whole-number rates by our polyphase filter; the "soxr20" row gives libsoxr
// at 20 bits, which made sinc64 before, in the same run. "own" rows give our
// own sinc kernel of the same size (its nearest-phase form, which at
// whole-number rates is the same exact-phase kernel). Before the speeds, the
// default mode's quality between 44100 and 48000 Hz, measured as the test
// measures it: the strongest spur over a sweep of tones through the band,
// and what is left of a 23 kHz tone lowered to 44100 Hz.
#include "bench/bench_clock.h"
#include "tests/toolkit/resampler_measure.h"
#include "toolkit/base/resampler.h"

#include <math.h>
#include <soxr.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

struct Mode {
    const char *name;
    bool interpolate;
    bool sinc;
    int sinc_size;
    int sinc_interp_size;
};

const Mode kModes[] = {
    {"linear", true, false, 64, 32},   {"sinc16", true, true, 16, 8},     {"sinc64", true, true, 64, 32},
    {"sinc192", true, true, 192, 96},  {"sinc384", true, true, 384, 192}, {"sinc512", true, true, 512, 256},
    {"sinc768", true, true, 768, 384},
};
const Mode kOwnModes[] = {
    {"own64", false, true, 64, 32},    {"own192", false, true, 192, 96},  {"own384", false, true, 384, 192},
    {"own512", false, true, 512, 256}, {"own768", false, true, 768, 384},
};

// Seconds of audio per second of work, one pass.
double run_once(const Mode &m, double in_rate, double out_rate, int channels, double seconds) {
    const int block = 2048;
    std::vector<double> in((size_t)block * channels), pass((size_t)block * channels);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = 0.5 * sin(0.001 * (double)i);
    Resampler r;
    resampler_construct(&r);
    resampler_set_mode(&r, m.interpolate, 1, m.sinc, m.sinc_size, m.sinc_interp_size);
    long blocks = (long)(seconds * in_rate / block);
    double sink = 0;
    double start = bench_wall_seconds();
    for (long b = 0; b < blocks; b++) {
        resampler_set_rates(&r, in_rate, out_rate);
        resampler_set_feed_mode(&r, true);
        int remaining = block;
        for (;;) {
            double *dst;
            int k = resampler_prepare(&r, remaining, channels, &dst);
            int take = k < remaining ? k : remaining;
            memcpy(dst, in.data(), sizeof(double) * take * channels);
            int made = resampler_out(&r, pass.data(), take, block, channels);
            remaining -= take;
            if (remaining == 0 && made == 0)
                break;
            sink += pass[0];
        }
    }
    double elapsed = bench_wall_seconds() - start;
    resampler_destroy(&r);
    if (sink == 12345.0)
        printf(" ");
    return blocks * (double)block / in_rate / elapsed;
}

// libsoxr at 20 bits on its own, in the same blocks and passes.
double run_soxr_once(double in_rate, double out_rate, int channels, double seconds) {
    const int block = 2048;
    std::vector<double> in((size_t)block * channels), pass((size_t)block * channels);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = 0.5 * sin(0.001 * (double)i);
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_20_BITQ, SOXR_HI_PREC_CLOCK);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t s = soxr_create(in_rate, out_rate, (unsigned)channels, &error, &io, &quality, &runtime);
    if (!s || error)
        return 0;
    long blocks = (long)(seconds * in_rate / block);
    double sink = 0;
    double start = bench_wall_seconds();
    for (long b = 0; b < blocks; b++) {
        size_t made = 0;
        soxr_process(s, in.data(), block, nullptr, pass.data(), block, &made);
        // No input pointer would mean the end of the stream: an empty block is not.
        while (made == (size_t)block)
            soxr_process(s, in.data(), 0, nullptr, pass.data(), block, &made);
        sink += pass[0];
    }
    double elapsed = bench_wall_seconds() - start;
    soxr_delete(s);
    if (sink == 12345.0)
        printf(" ");
    return blocks * (double)block / in_rate / elapsed;
}

// The best of five passes: other work on the machine only ever slows a pass down.
template <typename Pass> double best_of_five(Pass pass_once) {
    double best = 0;
    for (int pass = 0; pass < 5; pass++) {
        double x = pass_once();
        best = x > best ? x : best;
    }
    return best;
}

double run(const Mode &m, double in_rate, double out_rate, int channels, double seconds) {
    return best_of_five([&] { return run_once(m, in_rate, out_rate, channels, seconds / 5); });
}

// Milliseconds the first block takes, which builds the filter table.
double first_block_ms(const Mode &m, double in_rate, double out_rate) {
    double frames[2 * 64] = {0}, pass[2 * 2048];
    Resampler r;
    resampler_construct(&r);
    resampler_set_mode(&r, m.interpolate, 1, m.sinc, m.sinc_size, m.sinc_interp_size);
    resampler_set_rates(&r, in_rate, out_rate);
    resampler_set_feed_mode(&r, true);
    double start = bench_wall_seconds();
    double *dst;
    int k = resampler_prepare(&r, 64, 2, &dst);
    memcpy(dst, frames, sizeof(double) * 2 * k);
    resampler_out(&r, pass, k, 2048, 2);
    double elapsed = bench_wall_seconds() - start;
    resampler_destroy(&r);
    return elapsed * 1000.0;
}

// Two seconds of a tone of amplitude 0.5 through a fresh resampler in mode m,
// in blocks of 2048 frames, tail included.
std::vector<double> resample_tone(const Mode &m, double in_rate, double out_rate, double freq) {
    std::vector<double> in = sine(freq, in_rate, (int)(2 * in_rate)), out;
    Resampler r;
    resampler_construct(&r);
    resampler_set_mode(&r, m.interpolate, 1, m.sinc, m.sinc_size, m.sinc_interp_size);
    for (size_t start = 0; start < in.size(); start += 2048)
        feed_block(&r, in_rate, out_rate, in.data() + start, (int)std::min<size_t>(2048, in.size() - start), 1, &out);
    flush_all(&r, 1, &out);
    resampler_destroy(&r);
    return out;
}

// sinc64's worst spur over tones from 100 Hz to 19.4 kHz (the flat band), in
// both directions, and the alias of a 23 kHz tone lowered to 44100 Hz.
void print_quality() {
    const Mode &m = kModes[2];
    printf("%s quality (dBc against the tone; mono tones of 2 s from 100 Hz to 19.4 kHz, 100 Hz apart to 1 kHz, "
           "then 300 Hz apart):\n",
           m.name);
    const double directions[][2] = {{44100, 48000}, {48000, 44100}};
    for (const auto &d : directions) {
        double worst = -400, worst_tone = 0, worst_audio = -400, worst_audio_tone = 0;
        for (double freq = 100; freq <= 19400; freq += freq < 1000 ? 100 : 300) {
            ToneFigures f = measure_tone(resample_tone(m, d[0], d[1], freq), freq, d[1], 0.5);
            if (f.spur_db > worst)
                worst = f.spur_db, worst_tone = freq;
            if (f.audio_spur_db > worst_audio)
                worst_audio = f.audio_spur_db, worst_audio_tone = freq;
        }
        printf("  %6.0f -> %6.0f  worst spur %7.1f dBc (tone %.0f Hz), below 20 kHz %7.1f dBc (tone %.0f Hz)\n", d[0],
               d[1], worst, worst_tone, worst_audio, worst_audio_tone);
    }
    printf("   48000 ->  44100  23 kHz tone: alias %7.1f dBc\n", level_db(resample_tone(m, 48000, 44100, 23000), 0.5));
}

} // namespace

int main() {
    print_quality();
    struct Case {
        double in_rate, out_rate;
        int channels;
    } cases[] = {{44100, 48000, 2}, {48000, 44100, 2}, {44100, 48000, 1}, {44100, 48000, 6}};
    printf("resampler throughput (x real time, one core)\n");
    for (const Case &c : cases) {
        printf("%6.0f -> %6.0f, %d channel(s):\n", c.in_rate, c.out_rate, c.channels);
        for (const Mode &m : kModes)
            printf("  %-8s %9.0f x\n", m.name, run(m, c.in_rate, c.out_rate, c.channels, 100.0));
        printf("  %-8s %9.0f x\n", "soxr20",
               best_of_five([&] { return run_soxr_once(c.in_rate, c.out_rate, c.channels, 20.0); }));
        // The two rows above are minutes apart, and on a busy machine one may
        // meet a worse moment than the other: their ratio is also taken from
        // passes that take turns, the best of five of each.
        double own = 0, soxr = 0;
        for (int pass = 0; pass < 5; pass++) {
            own = std::max(own, run_once(kModes[2], c.in_rate, c.out_rate, c.channels, 20.0));
            soxr = std::max(soxr, run_soxr_once(c.in_rate, c.out_rate, c.channels, 20.0));
        }
        printf("  sinc64 / soxr20, passes taking turns: %.2f\n", soxr > 0 ? own / soxr : 0.0);
        for (const Mode &m : kOwnModes)
            printf("  %-8s %9.0f x\n", m.name, run(m, c.in_rate, c.out_rate, c.channels, 100.0));
    }
    printf("first block, filter table built (ms):\n");
    for (const Mode &m : kModes)
        printf("  %-8s 44100->48000 %6.2f   44100->47999 %6.2f\n", m.name, first_block_ms(m, 44100, 48000),
               first_block_ms(m, 44100, 47999));
    return 0;
}
