// Resampler: tone quality per mode (frequency, level, spurs, timing), output
// length with flushing, block-size invariance, channel separation, pass-through
// and the rate and argument rules.
#include "toolkit/base/resampler.h"
#include "tests/toolkit/resampler_measure.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <complex>
#include <iomanip>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

struct Mode {
    const char *name;
    bool interpolate;
    int filter_count;
    bool sinc;
    int sinc_size;
    int sinc_interp_size;
};

// The preference's resample modes 0 to 6.
const Mode kModes[] = {
    {"linear", true, 1, false, 64, 32},   {"sinc16", true, 1, true, 16, 8},     {"sinc64", true, 1, true, 64, 32},
    {"sinc192", true, 1, true, 192, 96},  {"sinc384", true, 1, true, 384, 192}, {"sinc512", true, 1, true, 512, 256},
    {"sinc768", true, 1, true, 768, 384},
};
const Mode &mode_named(const char *name) {
    for (const Mode &m : kModes)
        if (strcmp(m.name, name) == 0)
            return m;
    return kModes[0];
}

void apply_mode(Resampler *r, const Mode &m) {
    resampler_set_mode(r, m.interpolate, m.filter_count, m.sinc, m.sinc_size, m.sinc_interp_size);
}

// Whole signal through a fresh resampler in blocks of chunk_frames (0: one block).
std::vector<double> resample(const Mode &mode, double in_rate, double out_rate, const std::vector<double> &input,
                             int channels, int chunk_frames = 0, bool flush = true) {
    Resampler r;
    resampler_construct(&r);
    apply_mode(&r, mode);
    std::vector<double> out;
    int frame_count = (int)(input.size() / channels);
    int chunk = chunk_frames > 0 ? chunk_frames : std::max(frame_count, 1);
    for (int start = 0; start < frame_count; start += chunk)
        feed_block(&r, in_rate, out_rate, input.data() + (size_t)start * channels, std::min(chunk, frame_count - start),
                   channels, &out);
    if (flush)
        flush_all(&r, channels, &out);
    resampler_destroy(&r);
    return out;
}

// ---- Tone quality -------------------------------------------------------------

struct QualityCase {
    const char *mode;
    double spur_limit_db;
    double level_tolerance_db;
    double residual_limit_db;
};

const QualityCase kQualityCases[] = {
    // Linear interpolation droops and images at 10 kHz (about -1.5 dB, spurs
    // about -21 dB); only gross faults fail it.
    // The modes from sinc64 up are libsoxr's, at 20 to 32 bits: the default
    // (sinc64) keeps its spurs below -120 dBc, the longer ones lower still.
    {"linear", -15.0, 2.0, -10.0},    {"sinc16", -50.0, 0.1, -45.0},    {"sinc64", -120.0, 0.1, -120.0},
    {"sinc192", -150.0, 0.1, -140.0}, {"sinc384", -160.0, 0.1, -150.0}, {"sinc512", -160.0, 0.1, -150.0},
    {"sinc768", -160.0, 0.1, -150.0},
};

struct Direction {
    double in_rate, out_rate;
};
const Direction kDirections[] = {{44100.0, 48000.0}, {48000.0, 44100.0}};
// Whole-number rates get a table of every phase they reach when it is small
// enough; a fractional rate always takes the blended table.
const Direction kBlendedDirections[] = {{44100.0, 47999.5}, {48000.0, 44100.5}};
const double kTones[] = {1000.0, 10000.0};

std::string rates_text(double in_rate, double out_rate) {
    char text[64];
    snprintf(text, sizeof text, "%g->%g", in_rate, out_rate);
    return text;
}

TEST(ResamplerQuality, TonesKeepFrequencyLevelAndTimingWithoutSpurs) {
    std::cout << std::fixed << std::setprecision(4);
    std::vector<Direction> directions(std::begin(kDirections), std::end(kDirections));
    directions.insert(directions.end(), std::begin(kBlendedDirections), std::end(kBlendedDirections));
    for (const QualityCase &qc : kQualityCases) {
        for (const Direction &d : directions) {
            for (double tone : kTones) {
                SCOPED_TRACE(testing::Message()
                             << qc.mode << " " << d.in_rate << "->" << d.out_rate << " " << tone << " Hz");
                const int in_frames = (int)(2 * d.in_rate);
                std::vector<double> out =
                    resample(mode_named(qc.mode), d.in_rate, d.out_rate, sine(tone, d.in_rate, in_frames), 1);
                EXPECT_EQ((long)out.size(), lround(in_frames * d.out_rate / d.in_rate));
                ToneFigures f = measure_tone(out, tone, d.out_rate, 0.5);
                std::cout << "[resampler] " << std::setw(8) << qc.mode << " " << rates_text(d.in_rate, d.out_rate)
                          << " " << std::setw(5) << (int)tone << " Hz: level " << std::setw(8) << f.level_db
                          << " dB, peak spur " << std::setw(9) << f.spur_db << " dB, residual " << std::setw(9)
                          << f.residual_db << " dB\n";
                EXPECT_NEAR(f.peak_bin, f.expected_bin, 1);
                EXPECT_NEAR(f.zero_crossings, f.expected_crossings, 2.0);
                EXPECT_NEAR(f.level_db, 0.0, qc.level_tolerance_db);
                EXPECT_LT(f.spur_db, qc.spur_limit_db);
                EXPECT_LT(f.residual_db, qc.residual_limit_db);
            }
        }
    }
}

TEST(ResamplerQuality, NothingFoldsBackNearTheNyquistFrequency) {
    // Lowering 48000 -> 44100, a 23 kHz tone has no place in the output: what
    // remains is its alias at 21.1 kHz. Raising 44100 -> 48000, a 21 kHz tone's
    // first image sits at 23.1 kHz, inside the new band.
    struct Case {
        const char *mode;
        double limit_db;
    } cases[] = {{"linear", 0.0},    {"sinc16", -50.0},  {"sinc64", -70.0}, {"sinc192", -70.0},
                 {"sinc384", -70.0}, {"sinc512", -70.0}, {"sinc768", -70.0}};
    std::cout << std::fixed << std::setprecision(2);
    for (const Case &c : cases) {
        for (double rates : {44100.5, 44100.0}) {
            SCOPED_TRACE(testing::Message() << c.mode << " 48000->" << rates);
            std::vector<double> out = resample(mode_named(c.mode), 48000, rates, sine(23000, 48000, 96000), 1);
            double alias = level_db(out, 0.5);
            std::cout << "[resampler] " << std::setw(8) << c.mode << " " << rates_text(48000, rates)
                      << " 23 kHz: alias " << alias << " dB\n";
            EXPECT_LT(alias, c.limit_db);
        }
        for (double rates : {47999.5, 48000.0}) {
            SCOPED_TRACE(testing::Message() << c.mode << " 44100->" << rates);
            std::vector<double> out = resample(mode_named(c.mode), 44100, rates, sine(21000, 44100, 88200), 1);
            // The strongest component besides the tone, against the input tone.
            ToneFigures f = measure_tone(out, 21000, rates, 0.5);
            std::cout << "[resampler] " << std::setw(8) << c.mode << " " << rates_text(44100, rates)
                      << " 21 kHz: level " << f.level_db << " dB, image " << f.spur_db + f.level_db << " dB\n";
            EXPECT_LT(f.spur_db + f.level_db, c.limit_db);
        }
    }
}

TEST(ResamplerQuality, PassBandIsFlat) {
    // Level at the top of the audio band, 44100 -> 48000; printed per mode.
    struct Case {
        const char *mode;
        double flat_to_hz; // within 0.1 dB up to here
    } cases[] = {{"linear", 2000},   {"sinc16", 10000},  {"sinc64", 17000}, {"sinc192", 20000},
                 {"sinc384", 20000}, {"sinc512", 20000}, {"sinc768", 20000}};
    const double freqs[] = {2000, 10000, 15000, 17000, 18000, 19000, 20000, 21000};
    std::cout << std::fixed << std::setprecision(3);
    for (const Case &c : cases) {
        std::cout << "[resampler] " << std::setw(8) << c.mode << " level at";
        for (double f : freqs) {
            SCOPED_TRACE(testing::Message() << c.mode << " " << f << " Hz");
            std::vector<double> out = resample(mode_named(c.mode), 44100, 48000, sine(f, 44100, 88200), 1);
            double level = measure_tone(out, f, 48000, 0.5).level_db;
            std::cout << " " << (int)(f / 1000) << "k " << level;
            if (f <= c.flat_to_hz) {
                EXPECT_NEAR(level, 0.0, 0.1);
            }
        }
        std::cout << " dB\n";
    }
}

TEST(ResamplerQuality, ConstantInputKeepsItsLevel) {
    // Our own kernels are normalised to unit gain at DC; libsoxr's filters
    // are designed to a precision, 2^-bits of full scale: 20 bits (sinc64,
    // computed in single precision), 24, 28 and 32 bits.
    const struct {
        const char *mode;
        double tolerance;
    } cases[] = {{"linear", 1e-12},
                 {"sinc16", 1e-12},
                 {"sinc64", ldexp(1.0, -20)},
                 {"sinc192", ldexp(1.0, -24)},
                 {"sinc384", ldexp(1.0, -28)},
                 {"sinc512", ldexp(1.0, -32)},
                 {"sinc768", ldexp(1.0, -32)}};
    for (const auto &c : cases) {
        for (const Direction &d : kDirections) {
            SCOPED_TRACE(testing::Message() << c.mode << " " << d.in_rate << "->" << d.out_rate);
            std::vector<double> out =
                resample(mode_named(c.mode), d.in_rate, d.out_rate, std::vector<double>(20000, 0.25), 1);
            // Away from the edges, where silence before and after the stream is mixed in.
            for (size_t i = 2000; i + 2000 < out.size(); i++)
                ASSERT_NEAR(out[i], 0.25, c.tolerance) << "frame " << i;
        }
    }
}

// ---- Length and flushing -------------------------------------------------------

TEST(ResamplerLength, FlushMakesTheTotalInputTimesTheRatio) {
    const int lengths[] = {0, 1, 2, 3, 100, 147, 160, 4095, 44100, 100001};
    const Direction directions[] = {{44100, 48000}, {48000, 44100}, {22050, 48000}, {96000, 44100}, {8000, 8001}};
    for (const char *name : {"linear", "sinc16", "sinc64", "sinc768"}) {
        for (const Direction &d : directions) {
            for (int n : lengths) {
                SCOPED_TRACE(testing::Message() << name << " " << d.in_rate << "->" << d.out_rate << " frames " << n);
                std::vector<double> in(2 * (size_t)n, 0.1);
                std::vector<double> held = resample(mode_named(name), d.in_rate, d.out_rate, in, 2, 4096, false);
                std::vector<double> all = resample(mode_named(name), d.in_rate, d.out_rate, in, 2, 4096, true);
                long expected = lround(n * d.out_rate / d.in_rate);
                EXPECT_EQ((long)all.size() / 2, expected);
                EXPECT_LE(held.size(), all.size());
                // Flushing only appends: what came before is unchanged.
                EXPECT_TRUE(std::equal(held.begin(), held.end(), all.begin()));
            }
        }
    }
}

TEST(ResamplerLength, SincOutputStartsWithoutDelay) {
    // An impulse at input frame 1000 (44.1k) is at 1000 * 48000 / 44100 =
    // 1088.435 output frames: the output's peak must be there, not later.
    std::vector<double> in(4000, 0.0);
    in[1000] = 1.0;
    for (const char *name : {"sinc16", "sinc64", "sinc768"}) {
        SCOPED_TRACE(name);
        std::vector<double> out = resample(mode_named(name), 44100, 48000, in, 1);
        size_t peak = std::max_element(out.begin(), out.end()) - out.begin();
        EXPECT_EQ(peak, 1088u);
        // The main lobe's centre from the two samples either side: symmetric kernels put it at 1088.435.
        EXPECT_GT(out[1088], out[1089]);
        EXPECT_GT(out[1089], out[1087]);
    }
}

TEST(ResamplerLength, PrepareAfterFlushStartsANewStream) {
    const Mode &m = mode_named("sinc64");
    std::vector<double> a = sine(1000, 44100, 5000), b = sine(3000, 44100, 7000);
    Resampler r;
    resampler_construct(&r);
    apply_mode(&r, m);
    std::vector<double> first, second;
    feed_block(&r, 44100, 48000, a.data(), (int)a.size(), 1, &first);
    flush_all(&r, 1, &first);
    feed_block(&r, 44100, 48000, b.data(), (int)b.size(), 1, &second);
    flush_all(&r, 1, &second);
    resampler_destroy(&r);
    EXPECT_EQ(first, resample(m, 44100, 48000, a, 1));
    EXPECT_EQ(second, resample(m, 44100, 48000, b, 1));
}

// ---- Blocks and channels --------------------------------------------------------

std::vector<double> noise(size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(count);
    for (double &x : v)
        x = dist(gen);
    return v;
}

TEST(ResamplerBlocks, AnyBlockSizeGivesTheSameSamples) {
    for (const char *name : {"linear", "sinc16", "sinc64", "sinc768"}) {
        for (const Direction &d : kDirections) {
            for (int channels : {1, 2, 3}) {
                std::vector<double> in = noise(20011 * (size_t)channels, 7);
                std::vector<double> whole = resample(mode_named(name), d.in_rate, d.out_rate, in, channels);
                for (int chunk : {1, 7, 4096}) {
                    SCOPED_TRACE(testing::Message() << name << " " << d.in_rate << "->" << d.out_rate << " channels "
                                                    << channels << " chunk " << chunk);
                    std::vector<double> split = resample(mode_named(name), d.in_rate, d.out_rate, in, channels, chunk);
                    ASSERT_EQ(split.size(), whole.size());
                    EXPECT_EQ(memcmp(split.data(), whole.data(), sizeof(double) * whole.size()), 0);
                }
            }
        }
    }
}

void pull_matches_feed(const Mode &m, const Mode &fed_mode) {
    std::vector<double> in = noise(30000, 3);
    std::vector<double> fed = resample(fed_mode, 44100, 48000, in, 1, 0, false);
    Resampler r;
    resampler_construct(&r);
    apply_mode(&r, m);
    resampler_set_rates(&r, 44100, 48000);
    std::vector<double> pulled;
    size_t used = 0;
    std::vector<double> pass(1000);
    for (;;) {
        double *dst = nullptr;
        int need = resampler_prepare(&r, 1000, 1, &dst);
        if (used + need > in.size())
            break;
        memcpy(dst, in.data() + used, sizeof(double) * need);
        used += need;
        ASSERT_EQ(resampler_out(&r, pass.data(), need, 1000, 1), 1000);
        pulled.insert(pulled.end(), pass.begin(), pass.end());
    }
    resampler_destroy(&r);
    ASSERT_GT(pulled.size(), 30000u);
    ASSERT_LE(pulled.size(), fed.size());
    EXPECT_TRUE(std::equal(pulled.begin(), pulled.end(), fed.begin()));
}

TEST(ResamplerBlocks, PullModeMakesTheOutputAsked) {
    // Feed mode off: prepare's count is output frames wanted. Our own kernels
    // serve pull mode; for sinc64 the same output in feed mode comes from its
    // nearest-phase form, which at whole-number rates is the same exact-phase kernel.
    for (const char *name : {"sinc16", "sinc64"}) {
        SCOPED_TRACE(name);
        Mode m = mode_named(name);
        Mode own = m;
        own.interpolate = strcmp(name, "sinc64") != 0;
        pull_matches_feed(m, own);
    }
}

TEST(ResamplerChannels, ChannelsStaySeparate) {
    // Each channel of a multichannel stream must come out as that channel
    // resampled alone, whatever the others hold.
    const double tones[] = {440, 1000, 2500, 5000, 7000, 9000, 12000, 15000};
    for (const char *name : {"linear", "sinc16", "sinc64", "sinc384"}) {
        for (const Direction &d : kDirections) {
            for (int channels = 1; channels <= 8; channels++) {
                SCOPED_TRACE(testing::Message()
                             << name << " " << d.in_rate << "->" << d.out_rate << " channels " << channels);
                const int frames = 12000;
                std::vector<std::vector<double>> mono(channels);
                std::vector<double> inter((size_t)frames * channels);
                for (int c = 0; c < channels; c++) {
                    mono[c] = sine(tones[c], d.in_rate, frames, 0.1 * (c + 1));
                    for (int i = 0; i < frames; i++)
                        inter[(size_t)i * channels + c] = mono[c][i];
                }
                std::vector<double> out = resample(mode_named(name), d.in_rate, d.out_rate, inter, channels, 1000);
                for (int c = 0; c < channels; c++) {
                    std::vector<double> alone = resample(mode_named(name), d.in_rate, d.out_rate, mono[c], 1);
                    ASSERT_EQ(out.size(), alone.size() * channels);
                    double worst = 0;
                    for (size_t i = 0; i < alone.size(); i++)
                        worst = std::max(worst, fabs(out[i * channels + c] - alone[i]));
                    EXPECT_LT(worst, 1e-12) << "channel " << c;
                }
            }
        }
    }
}

TEST(ResamplerKernels, TheSseKernelSoundsAsTheAvxOne) {
    // The default sinc picks its instruction set when it runs: a CPU without
    // AVX2 must get the same sound, clean and within float rounding of the other.
    for (const Direction &d : kDirections) {
        for (int channels : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << d.in_rate << "->" << d.out_rate << " channels " << channels);
            std::vector<double> tone = sine(10000, d.in_rate, (int)(2 * d.in_rate));
            std::vector<double> input(tone.size() * channels);
            for (size_t i = 0; i < tone.size(); i++)
                for (int c = 0; c < channels; c++)
                    input[i * channels + c] = tone[i] * (c + 1) / channels;
            std::vector<double> fast = resample(mode_named("sinc64"), d.in_rate, d.out_rate, input, channels, 1000);
            polyphase_fir_limit_to_sse(true);
            std::vector<double> plain = resample(mode_named("sinc64"), d.in_rate, d.out_rate, input, channels, 1000);
            polyphase_fir_limit_to_sse(false);
            ASSERT_EQ(fast.size(), plain.size());
            double worst = 0;
            for (size_t i = 0; i < fast.size(); i++)
                worst = std::max(worst, fabs(fast[i] - plain[i]));
            EXPECT_LT(worst, 1e-6);
            std::vector<double> last(plain.size() / channels);
            for (size_t i = 0; i < last.size(); i++)
                last[i] = plain[i * channels + channels - 1];
            EXPECT_LT(measure_tone(last, 10000, d.out_rate, 0.5).spur_db, -120.0);
        }
    }
}

TEST(ResamplerChannels, ChangingTheChannelCountStartsANewStream) {
    const Mode &m = mode_named("sinc64");
    std::vector<double> a = noise(3000, 1), b = noise(2 * 2500, 2);
    Resampler r;
    resampler_construct(&r);
    apply_mode(&r, m);
    std::vector<double> first, second;
    feed_block(&r, 48000, 44100, a.data(), 3000, 1, &first);
    feed_block(&r, 48000, 44100, b.data(), 2500, 2, &second);
    flush_all(&r, 2, &second);
    resampler_destroy(&r);
    EXPECT_EQ(second, resample(m, 48000, 44100, b, 2));
}

// ---- Rates and arguments ----------------------------------------------------------

TEST(ResamplerRates, EqualRatesPassThroughUnchanged) {
    for (const Mode &m : kModes) {
        SCOPED_TRACE(m.name);
        std::vector<double> in = noise(2 * 9999, 5);
        std::vector<double> out = resample(m, 44100, 44100, in, 2, 1000);
        EXPECT_EQ(out, in);
    }
}

struct RateCase {
    const char *name;
    double in_rate, out_rate;           // as given
    double same_in_rate, same_out_rate; // what they must act as
};

TEST(ResamplerRates, RatesBelowOneAreRaisedToOne) {
    const RateCase cases[] = {
        {"input 0.25", 0.25, 2.0, 1.0, 2.0},
        {"output 0", 3.0, 0.0, 3.0, 1.0},
        {"both negative", -5.0, -1.0, 1.0, 1.0},
        {"NaN input", NAN, 2.0, 1.0, 2.0},
    };
    std::vector<double> in = noise(500, 9);
    for (const RateCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> got = resample(mode_named("sinc64"), c.in_rate, c.out_rate, in, 1);
        std::vector<double> want = resample(mode_named("sinc64"), c.same_in_rate, c.same_out_rate, in, 1);
        EXPECT_EQ(got, want);
        EXPECT_EQ((long)got.size(), lround(500 * c.same_out_rate / c.same_in_rate));
    }
}

TEST(ResamplerRates, ARateChangeCarriesOnFromTheSamePlace) {
    // 44100 -> 48000 for the first 20000 frames, then -> 96000: the output
    // stays the same tone, sampled at the new rate from where the old one left
    // off. Our own kernel takes over from the engine there, in mono from the
    // input plane, in stereo from what the planes kept of the staged frames.
    const double freqs[] = {1000, 700};
    for (int channels : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "channels " << channels);
        std::vector<double> in(40000 * (size_t)channels);
        for (int c = 0; c < channels; c++) {
            std::vector<double> tone = sine(freqs[c], 44100, 40000);
            for (size_t i = 0; i < tone.size(); i++)
                in[i * channels + c] = tone[i];
        }
        Resampler r;
        resampler_construct(&r);
        apply_mode(&r, mode_named("sinc64"));
        std::vector<double> out;
        // Blocks whose whole output fits one pass: the engine leaves nothing
        // undrained, so the frames kept for the takeover are exactly the last ones.
        for (int first = 0; first < 20000; first += 1000)
            feed_block(&r, 44100, 48000, in.data() + (size_t)first * channels, 1000, channels, &out);
        // Output frames made so far stand for input times k * 44100 / 48000; the next one continues there.
        size_t first_part = out.size() / channels;
        double next_time_s = first_part / 48000.0;
        feed_block(&r, 44100, 96000, in.data() + 20000 * (size_t)channels, 20000, channels, &out);
        flush_all(&r, channels, &out);
        resampler_destroy(&r);
        size_t frames = out.size() / channels;
        EXPECT_EQ((long)(frames - first_part), lround((40000 - next_time_s * 44100) * 96000 / 44100));
        for (int c = 0; c < channels; c++) {
            double worst = 0;
            for (size_t k = 1000; k + 1000 < frames; k++) {
                double time_s = k < first_part ? k / 48000.0 : next_time_s + (k - first_part) / 96000.0;
                worst = std::max(worst, fabs(out[k * channels + c] - 0.5 * sin(2 * kPi * freqs[c] * time_s)));
            }
            EXPECT_LT(worst, 1e-4) << "channel " << c;
        }
    }
}

TEST(ResamplerRates, HoldModeRepeatsTheFrameAtOrBefore) {
    std::vector<double> in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<double> out = resample(Mode{"hold", false, 1, false, 64, 32}, 4.0, 10.0, in, 1);
    ASSERT_EQ(out.size(), 25u);
    for (size_t k = 0; k < out.size(); k++)
        EXPECT_EQ(out[k], in[k * 4 / 10]) << "frame " << k;
}

TEST(ResamplerArguments, BadArgumentsGiveNothing) {
    Resampler r;
    resampler_construct(&r);
    resampler_set_rates(&r, 44100, 48000);
    resampler_set_feed_mode(&r, true);
    double out[64];
    double *dst = out;
    EXPECT_EQ(resampler_prepare(&r, 10, 0, &dst), 0);
    EXPECT_EQ(dst, nullptr);
    EXPECT_EQ(resampler_prepare(&r, -1, 2, &dst), 0);
    EXPECT_EQ(dst, nullptr);
    EXPECT_EQ(resampler_flush(&r, out, 32, 2), 0); // nothing was ever supplied
    // Supplying more than prepare asked for is cut to what it asked for.
    ASSERT_EQ(resampler_prepare(&r, 4, 1, &dst), 4);
    for (int i = 0; i < 4; i++)
        dst[i] = 1.0;
    EXPECT_EQ(resampler_out(&r, out, 4, 64, 2), 0); // wrong channel count
    ASSERT_EQ(resampler_prepare(&r, 4, 1, &dst), 4);
    for (int i = 0; i < 4; i++)
        dst[i] = 1.0;
    int total = resampler_out(&r, out, 1000, 64, 1), m;
    while ((m = resampler_flush(&r, out, 64, 1)) > 0)
        total += m;
    EXPECT_EQ(total, 4); // round(4 * 48000 / 44100)
    resampler_destroy(&r);
}

} // namespace
