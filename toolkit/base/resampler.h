// Sample-rate converter for interleaved doubles: linear interpolation, a
// band-limited windowed-sinc filter, or for the longer sinc modes libsoxr, fed
// in blocks of any size. Used by the input plug-ins to bring decoded audio to
// the device rate; one thread at a time.
#pragma once
#include <stdint.h>

#include "toolkit/base/polyphase_fir.h"

struct soxr; // libsoxr's stream resampler

// Fields are private to resampler.cpp; the struct is public so that a decoder
// can hold one by value. Construct before use, destroy when done.
struct Resampler {
    // Mode as set by resampler_set_mode.
    bool interpolate;
    int filter_count; // kept with the mode; no kernel here uses extra filter stages
    bool sinc;
    int sinc_size;        // filter length in taps at the lower of the two rates
    int sinc_interp_size; // tabulated phases per input frame when the rate ratio
                          // is no small whole-number fraction (then every phase is)
    bool feed_mode;

    double input_rate; // Hz, at least 1.0
    double output_rate;
    double step; // input frames per output frame

    // Kernel derived from the mode and rates, rebuilt when either changes.
    bool kernel_dirty;
    int kernel_kind;
    int tap_count;        // input frames each output frame reads
    int tap_first_offset; // first tap relative to the frame at or before the output time
    int phase_count;
    bool exact_phases;    // one row per phase the rate ratio can reach, none blended;
    int64_t exact_step;   // then the step in 1/phase_count frames
    double *table;        // exact: phase_count rows of tap_count coefficients; else
                          // phase_count + 1 rows of tap_count coefficients and tap_count deltas
    double *coefficients; // scratch: one blended row, tap_count doubles

    // Input not yet turned into output, one plane of plane_capacity frames
    // per channel; frame 0 of a plane is input frame buffer_first of the
    // stream (negative: leading silence).
    double *buffer;
    int64_t plane_capacity;
    int64_t buffer_frame_count;
    int64_t buffer_first;
    double *stage;           // interleaved frames handed out by resampler_prepare (2+ channels)
    int64_t stage_capacity;  // doubles
    int64_t reserved_frames; // room handed out by the last resampler_prepare
    int channels;

    int64_t input_frame_total; // real input frames supplied since the stream began
    double origin;             // input position (frames) of the first output frame since the
    int64_t since_origin;      // last rate change; output frames made since then
    bool flushing;

    // libsoxr: the quality it is asked for (negative: the mode is one of our
    // own kernels), and the stream resampler serving the current stream from
    // its start (engine_active) until the mode, the rates or the feed mode change.
    int engine_precision; // bits
    bool engine_steep;
    struct soxr *engine;
    bool engine_active;
    int engine_channels; // what engine was made for, to reuse it
    double engine_input_rate, engine_output_rate;
    int engine_made_precision;
    bool engine_made_steep;
    // At 20 bits with whole-number rates our own polyphase filter serves the
    // stream in libsoxr's place (engine_is_fir).
    PolyphaseFir fir;
    bool engine_is_fir;
};

void resampler_construct(Resampler *r);
void resampler_destroy(Resampler *r);

// interpolate: linear interpolation without sinc, blending between tabulated
// filter phases with it (off: sample-and-hold, or the nearest phase).
// sinc_size is clamped to 8..8192 and made even, sinc_interp_size to
// 1..4096; filter_count is kept but changes nothing. An interpolated sinc of
// 64 taps or more is served by libsoxr in feed mode, its precision rising with
// the size (20 bits at 64, 24 at 192, 28 at 384, 32 at 512, 32 with a steeper
// filter at 768; at 20 bits and whole-number rates our polyphase filter of the
// same quality takes its place), from the start of a stream until a change of
// mode, rates or feed mode, after which our own sinc of that size carries on
// from the same place. In pull mode our own sinc serves it. The initial mode
// is linear interpolation. A change takes effect from the next output frame and
// keeps the input held; should the new filter reach further back than the
// old one kept, it takes the frames already let go as silence.
void resampler_set_mode(Resampler *r, bool interpolate, int filter_count, bool sinc, int sinc_size,
                        int sinc_interp_size);

// Each rate is raised to at least 1.0 (and lowered to at most 1e8 so the
// position stays finite). Nothing changes unless a rate differs from the
// stored one; a change carries the output on from the current position (with
// the proviso of resampler_set_mode about a longer filter). Equal rates pass
// the input through unchanged, bit for bit. Initially both are 44100.
void resampler_set_rates(Resampler *r, double input_rate, double output_rate);

// Feed mode: resampler_prepare's count is the input frames offered, all of
// which are taken. Off (the initial state): the count is the output frames
// wanted, and the result is the input frames needed to make them.
void resampler_set_feed_mode(Resampler *r, bool on);

// Returns how many input frames to supply now and stores in *write_to where
// to write them (interleaved, `channels` doubles a frame); the caller writes at
// most that many and then calls resampler_out. A channel count other than the
// held input's starts a new stream. 0 (and *write_to null) when channels < 1,
// frame_count < 0 or memory ran out; a caller that still has frames to give
// must then stop rather than ask again.
int resampler_prepare(Resampler *r, int frame_count, int channels, double **write_to);

// Takes the supplied_frames written after resampler_prepare (at most what it
// returned) and writes up to max_frames output frames to out; returns the
// number written. Input that cannot make output yet is kept for the next call,
// so call again with 0 supplied frames until it returns 0 to drain a block.
// Output frame k corresponds to input time k / output rate: no leading delay.
int resampler_out(Resampler *r, double *out, int supplied_frames, int max_frames, int channels);

// End of stream: writes up to max_frames of the output still owed, as if
// silence followed the input, so that the stream's whole output is
// round(input frames * output rate / input rate) frames (counted from the last
// rate change). Call until it returns 0, e.g.
//     while ((m = resampler_flush(r, pass, 2048, channels)) > 0)
//         append(pass, m * channels);
// The next resampler_prepare then starts a new stream; resampler_out returns 0
// until it does.
int resampler_flush(Resampler *r, double *out, int max_frames, int channels);

// Drops held input and starts a new stream; mode, rates and filter stay.
void resampler_reset(Resampler *r);
