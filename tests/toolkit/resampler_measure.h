// Resampler quality measured the same way by its test and its benchmark:
// signals fed as a decoder's refill feeds them, and the figures of a tone in
// the output (level, strongest spur, residual, zero crossings).
#pragma once
#include <vector>

#include "toolkit/base/resampler.h"

// One block through the resampler the way a decoder's refill does it: rates
// and feed mode set for every block, then passes of at most 2048 output
// frames, appended to out.
void feed_block(Resampler *r, double in_rate, double out_rate, const double *frames, int frame_count, int channels,
                std::vector<double> *out);
// The stream's tail (resampler_flush until it gives nothing), appended to out.
void flush_all(Resampler *r, int channels, std::vector<double> *out);

// frame_count frames of a mono sine.
std::vector<double> sine(double freq, double rate, int frame_count, double amplitude = 0.5);

struct ToneFigures {
    double level_db;      // fitted amplitude against the input's
    double spur_db;       // strongest component away from the tone, against the tone
    double audio_spur_db; // the same below 20 kHz only
    double residual_db;   // rms of output minus the ideal tone at the ideal time, against the tone's rms
    int peak_bin;
    int expected_bin;
    int zero_crossings;
    double expected_crossings;
};

// Analyses 65536 frames from the middle of a mono output (at least that long)
// for a tone of freq Hz and amplitude at rate.
ToneFigures measure_tone(const std::vector<double> &y, double freq, double rate, double amplitude);

// Power of the output's middle half against a full-scale tone of amplitude, dB.
double level_db(const std::vector<double> &y, double amplitude);
