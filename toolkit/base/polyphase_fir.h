// Streaming polyphase FIR resampler for whole-number rates whose ratio needs
// few phases (160 for 44100 -> 48000): single-precision taps in AVX2 where the
// CPU has it, SSE otherwise. It serves the resampler's default sinc mode,
// for stereo somewhat faster than libsoxr at that quality (for mono not),
// with the same timing (figures in the README):
// output frame k stands for input time k / output rate, with silence before
// the stream and, once drained, after it.
//
// The filter is a Kaiser-windowed sinc designed at the lower of the two
// rates: flat to 88 % of that rate's Nyquist frequency (19.4 kHz at 44100),
// about 118 dB down from 104 % of it and further down beyond, so that a
// tone's spurs below 20 kHz stay under -130 dBc (bench_resampler). What lies
// between the Nyquist frequency and 104 % is less attenuated and folds back
// above 20 kHz: the image of a tone at the top of the band raised to 48000 Hz
// (-123 dBc at 23.2 kHz), the alias of a 23 kHz tone lowered to 44100 Hz
// (-118 dBc at 21.1 kHz).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "toolkit/base/sample_planes.h"

// Fields are private to polyphase_fir.cpp. Construct before use.
struct PolyphaseFir {
    int channels;
    int64_t input_rate, output_rate;
    int phases;        // L: output positions fall on 1/L input frames
    int advance;       // M: input frames per output frame, in 1/L frames
    int taps;          // coefficients a row, a multiple of 8 (leading ones zero)
    int back;          // frames before the frame at or before t that a row reads
    float *table;      // phases rows of taps, 32-byte aligned
    void *table_block; // what was allocated for it

    // channels planes of frames.capacity frames; frames.first is the input
    // frame number of plane frame 0 (negative: leading silence).
    float *planes;
    SamplePlanes frames;
    int64_t next_n; // the next output frame's input frame at or before t
    int phase;      // and its phase, 0..phases-1
};

void polyphase_fir_construct(PolyphaseFir *f);
void polyphase_fir_destroy(PolyphaseFir *f);

// Sets up a fresh stream. False, with the object empty, when a rate is not a
// whole number, the rates are equal, the ratio needs more phases than a small
// table holds, or memory ran out; the caller then uses something else. Called
// again with the same rates and channels it keeps the filter.
bool polyphase_fir_start(PolyphaseFir *f, double input_rate, double output_rate, int channels);

// Makes room for frame_count more input frames ahead of polyphase_fir_process;
// false when memory ran out.
bool polyphase_fir_reserve(PolyphaseFir *f, int64_t frame_count);

// Takes frame_count interleaved input frames (finite values), then writes up
// to max_frames output frames; returns how many. Output the input allows
// beyond max_frames waits for the next call. Input there was no room for is
// lost: reserve first to know.
int64_t polyphase_fir_process(PolyphaseFir *f, const double *in, int64_t frame_count, double *out, int64_t max_frames);

// Writes max_frames output frames as if silence followed the input; returns
// how many (fewer only when memory ran out).
int64_t polyphase_fir_drain(PolyphaseFir *f, double *out, int64_t max_frames);

// Tests: true keeps to the SSE kernel on a CPU with AVX2.
void polyphase_fir_limit_to_sse(bool on);
