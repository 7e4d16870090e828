// EBU R128 loudness of a track while it is decoded, and the one gain in dB
// that brings it to the reference loudness. The measuring is libebur128's;
// this module decides which measures are taken, when, and which one decides
// the gain. Disk I/O thread only; a stream's copy of the record is read by its
// deck's feeder thread after the stream is published.
#pragma once
#include <ebur128.h>
#include <stdint.h>

// Embedded in every load job and every cache stream, same fields, same order.
struct LoudnessInfo {
    bool normalise;     // measure and apply; switched off by a library error
    bool downward_only; // the deck applies only a negative gain
    double reference_lufs;
    int32_t mode_mask;              // libebur128 mode bits: 1 M, 3 S, 5 I, ...
    double max_momentary;           // LUFS
    double max_short_term;          // LUFS
    int32_t momentary_interval_ms;  // 400
    int32_t short_term_interval_ms; // 3000
    double integrated;              // LUFS
    double gain_db;
    int32_t momentary_elapsed_ms;  // audio added since the last momentary measure
    int32_t short_term_elapsed_ms; // audio added since the last short-term measure
};

// The libebur128 state of one load and the frame it has begun but not
// finished: blocks need not hold whole frames, and a channel must never take
// another's place in the next block.
struct LoudnessMeter {
    ebur128_state *state;
    int32_t channel_count;
    int32_t rate_hz;              // the rate the meter and the millisecond counters use
    double *partial_frame;        // channel_count doubles
    int32_t partial_sample_count; // 0 .. channel_count - 1
};

// A load's record: normalise, downward_only, reference and mask from the
// preferences, the levels and the gain minus infinity, intervals 400/3000 ms,
// counters 0.
void loudness_info_construct_for_load(LoudnessInfo *info);
// A stream's record before the load's is copied in: flags false, reference and
// mask 0, otherwise as for a load.
void loudness_info_construct(LoudnessInfo *info);

// Creates the meter for channel_count channels at the device rate (the blocks
// a decoder delivers are resampled to it, so measuring them at the source's
// rate would misplace the filters and windows whenever the two differ). Left
// and right are mapped for the first two channels. Null when libebur128
// refuses (no channels, a rate it does not take, no memory): normalise is
// then switched off.
LoudnessMeter *loudness_meter_create(LoudnessInfo *info, int channel_count);
// The meter rate: the device rate from the preferences, truncated.
int loudness_meter_rate();
void loudness_meter_destroy(LoudnessMeter *meter);

// Adds one decoded block (interleaved doubles at the device rate) and takes a
// momentary measure every 400 ms and a short-term one every 3 s of audio when
// the mask holds them, keeping the maxima. A library error switches normalise
// off. Does nothing while normalise is off or without a meter.
void loudness_measure_block(LoudnessInfo *info, LoudnessMeter *meter, const double *block, int sample_count);

// At the end of a load: gain = reference - the deciding measure (integrated
// when the mask holds it, else the short-term maximum, else the momentary
// maximum). A deciding measure of minus infinity (silence, too short, no gated
// block) gives 0 dB, never an infinite gain. Does nothing while normalise is
// off.
void loudness_compute_gain(LoudnessInfo *info, LoudnessMeter *meter);
