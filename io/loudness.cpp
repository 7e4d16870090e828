// Loudness measurement and normalisation gain.
//
// The momentary measure samples the last 400 ms window about every 400 ms of
// audio and the short-term measure the last 3 s window about every 3 s. The
// elapsed counters are reset rather than reduced when they cross their
// interval, so each interval stretches by what the crossing block carried
// beyond it: stereo blocks of 4096 doubles at 44100 Hz count 46 ms each, and
// the first momentary measure comes with the ninth block (414 ms).
//
// Rate: decoders deliver their blocks at the device rate, whatever the
// source's native rate, so the meter and its millisecond counters run at the
// device rate. At the source rate a 44.1 kHz track played on a 48 kHz device
// would be filtered and gated as if it were slowed down.
//
// Gain: the integrated loudness decides whenever the mask holds it, else the
// short-term maximum, else the momentary maximum. A deciding measure of minus
// infinity would give an infinite gain; such a load gets 0 dB.
#include "io/loudness.h"

#include <ebur128.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "prefs/preference_getters.h"

static void loudness_info_set_levels(LoudnessInfo *info) {
    info->max_momentary = -INFINITY;
    info->max_short_term = -INFINITY;
    info->momentary_interval_ms = 400;
    info->short_term_interval_ms = 3000;
    info->integrated = -INFINITY;
    info->gain_db = -INFINITY;
    info->momentary_elapsed_ms = 0;
    info->short_term_elapsed_ms = 0;
}

void loudness_info_construct_for_load(LoudnessInfo *info) {
    info->normalise = get_pref_ebur128_normalization();
    info->downward_only = get_pref_ebur128_downward_only();
    info->reference_lufs = get_pref_ebur128_reference();
    info->mode_mask = get_pref_ebur128_mode();
    loudness_info_set_levels(info);
}

void loudness_info_construct(LoudnessInfo *info) {
    info->normalise = false;
    info->downward_only = false;
    info->reference_lufs = 0.0;
    info->mode_mask = 0;
    loudness_info_set_levels(info);
}

int loudness_meter_rate() {
    double rate = get_pref_audio_device_samplerate();
    // The getter only returns listed rates or what the audio output reports;
    // anything outside int range is refused by libebur128 as 0.
    return rate >= 1.0 && rate < 2147483647.0 ? (int)rate : 0;
}

LoudnessMeter *loudness_meter_create(LoudnessInfo *info, int channel_count) {
    int rate_hz = loudness_meter_rate();
    LoudnessMeter *meter = nullptr;
    if (channel_count >= 1 && rate_hz >= 1) {
        meter = (LoudnessMeter *)calloc(1, sizeof(LoudnessMeter));
        if (meter) {
            meter->channel_count = channel_count;
            meter->rate_hz = rate_hz;
            meter->partial_frame = (double *)calloc((size_t)channel_count, sizeof(double));
            meter->state = meter->partial_frame
                               ? ebur128_init((unsigned)channel_count, (unsigned long)rate_hz, info->mode_mask)
                               : nullptr;
            if (!meter->state) {
                loudness_meter_destroy(meter);
                meter = nullptr;
            }
        }
    }
    if (!meter) {
        info->normalise = false;
        return nullptr;
    }
    ebur128_set_channel(meter->state, 0, EBUR128_LEFT);
    if (channel_count >= 2)
        ebur128_set_channel(meter->state, 1, EBUR128_RIGHT);
    return meter;
}

void loudness_meter_destroy(LoudnessMeter *meter) {
    if (!meter)
        return;
    if (meter->state)
        ebur128_destroy(&meter->state);
    free(meter->partial_frame);
    free(meter);
}

// Hands whole frames to the library, completing a frame begun by the previous
// block first and keeping the incomplete tail for the next one. Returns the
// frames added.
static size_t meter_add_whole_frames(LoudnessMeter *meter, const double *block, int sample_count) {
    int channels = meter->channel_count;
    size_t frames_added = 0;
    int used = 0;
    if (meter->partial_sample_count > 0) {
        int missing = channels - meter->partial_sample_count;
        int take = sample_count < missing ? sample_count : missing;
        memcpy(meter->partial_frame + meter->partial_sample_count, block, (size_t)take * sizeof(double));
        meter->partial_sample_count += take;
        used = take;
        if (meter->partial_sample_count < channels)
            return 0;
        ebur128_add_frames_double(meter->state, meter->partial_frame, 1);
        meter->partial_sample_count = 0;
        frames_added = 1;
    }
    size_t frames = (size_t)((sample_count - used) / channels);
    if (frames > 0)
        ebur128_add_frames_double(meter->state, block + used, frames);
    used += (int)frames * channels;
    int rest = sample_count - used;
    memcpy(meter->partial_frame, block + used, (size_t)rest * sizeof(double));
    meter->partial_sample_count = rest;
    return frames_added + frames;
}

// One window measure into *maximum; false on a library error.
static bool take_measure(int (*measure)(ebur128_state *, double *), ebur128_state *state, double *maximum) {
    double value;
    if (measure(state, &value) != EBUR128_SUCCESS)
        return false;
    if (value > *maximum)
        *maximum = value;
    return true;
}

static bool mask_holds(int32_t mask, int32_t bits) {
    return (mask & bits) == bits;
}

void loudness_measure_block(LoudnessInfo *info, LoudnessMeter *meter, const double *block, int sample_count) {
    if (!info->normalise || !meter || !block || sample_count < 1)
        return;
    size_t frames = meter_add_whole_frames(meter, block, sample_count);
    int ms = (int)((double)frames / meter->rate_hz * 1000.0);
    info->momentary_elapsed_ms += ms;
    info->short_term_elapsed_ms += ms;

    if (mask_holds(info->mode_mask, EBUR128_MODE_M) && info->momentary_elapsed_ms >= info->momentary_interval_ms) {
        if (!take_measure(ebur128_loudness_momentary, meter->state, &info->max_momentary))
            info->normalise = false;
        info->momentary_elapsed_ms = 0;
    }
    if (info->normalise && mask_holds(info->mode_mask, EBUR128_MODE_S) &&
        info->short_term_elapsed_ms >= info->short_term_interval_ms) {
        if (!take_measure(ebur128_loudness_shortterm, meter->state, &info->max_short_term))
            info->normalise = false;
        info->short_term_elapsed_ms = 0;
    }
}

void loudness_compute_gain(LoudnessInfo *info, LoudnessMeter *meter) {
    if (!info->normalise)
        return;
    if (mask_holds(info->mode_mask, EBUR128_MODE_M))
        info->gain_db = info->reference_lufs - info->max_momentary;
    if (mask_holds(info->mode_mask, EBUR128_MODE_S))
        info->gain_db = info->reference_lufs - info->max_short_term;
    if (mask_holds(info->mode_mask, EBUR128_MODE_I)) {
        if (meter && ebur128_loudness_global(meter->state, &info->integrated) == EBUR128_SUCCESS) {
            info->gain_db = info->reference_lufs - info->integrated;
        } else {
            info->normalise = false;
            return;
        }
    }
    if (!isfinite(info->gain_db))
        info->gain_db = 0.0;
}
