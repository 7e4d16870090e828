// Decoded blocks flow: format library -> decode_buffer -> (resampler, in
// passes of at most 2048 output frames) -> output_queue -> Read. When the
// source ends, the resampler is flushed before end_of_stream is set, so the
// last frames it held reach the queue: a track keeps its tail, and its
// length at the device rate is its native length times the rate ratio.
//
// The passes that drain one block, and those of the final flush, are spread
// over Read's loop, one per step, instead of all running inside the refill
// that decoded the block: a
// header claiming 1 Hz makes 48000 output frames of every input frame, and
// draining a whole block at once would queue gigabytes in one call.
#include "plugins/common/input_source_base.h"

#include <emmintrin.h>
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "plugins/common/host_file_reader.h"
#include "plugins/common/plugin_entry.h"

// One resampler pass writes at most this many output frames (42.7 ms at 48 kHz).
static const int kPassFrames = 2048;

// Rates closer than one part in 2^52 count as equal: no resampling at all.
static bool rates_agree(double a, double b) {
    return fabs(a - b) <= fmax(fabs(a), fabs(b)) * DBL_EPSILON;
}

void input_source_init(InputSourceBase *source, double initial_native_rate, InputSourceRefill refill) {
    source->file_reader = nullptr;
    utf8_string_construct(&source->path);
    source->channels = 2;
    source->bits_per_sample = 16;
    source->native_rate = initial_native_rate;
    source->total_frames = 0;
    source->decode_buffer = nullptr;
    source->decode_buffer_bytes = 0;
    output_queue_construct(&source->output_queue);
    resampler_construct(&source->resampler);
    source->pass_buffer = nullptr;
    source->pass_buffer_channels = 0;
    source->position_seconds = 0.0;
    source->delivered_samples = 0;
    source->device_rate = 48000.0;
    source->end_of_stream = false;
    source->draining = false;
    source->flushing = false;
    source->refill = refill;
    source->channel_order = nullptr;
    source->samples_bounded = false;
    source->streaming = false;
    source->direct_target = nullptr;
    source->direct_room = 0;
    source->direct_filled = 0;
    source->staged_block = nullptr;
}

bool input_source_open_file(InputSourceBase *source, const char *path) {
    if (!utf8_string_set(&source->path, path))
        return false;
    source->device_rate = g_get_audio_device_samplerate();
    // Opening reads headers only (and a scan reads nothing more): the host's
    // streaming mode starts with the first Read.
    source->file_reader = host_file_reader_open_small(path);
    return source->file_reader && file_reader_is_open(source->file_reader);
}

void input_source_apply_resample_mode(InputSourceBase *source) {
    bool interpolate = true, sinc = true;
    int filter_count = 1, sinc_size = 64, sinc_interp_size = 32;
    g_get_resample_mode(&interpolate, &filter_count, &sinc, &sinc_size, &sinc_interp_size);
    resampler_set_mode(&source->resampler, interpolate, filter_count, sinc, sinc_size, sinc_interp_size);
}

bool input_source_reserve_decode_buffer(InputSourceBase *source, int32_t byte_count) {
    if (source->decode_buffer_bytes >= byte_count)
        return true;
    unsigned char *buffer = (unsigned char *)realloc(source->decode_buffer, (size_t)byte_count);
    if (!buffer)
        return false;
    source->decode_buffer = buffer;
    source->decode_buffer_bytes = byte_count;
    return true;
}

int input_source_direct_room(const InputSourceBase *source) {
    return source->direct_target && rates_agree(source->native_rate, source->device_rate) ? source->direct_room : 0;
}

double *input_source_block_buffer(InputSourceBase *source, int sample_count) {
    source->staged_block = nullptr;
    if (rates_agree(source->native_rate, source->device_rate)) {
        if (source->direct_target && sample_count <= source->direct_room)
            return source->direct_target;
        // Once a block goes to the queue, later ones must follow it there.
        source->direct_target = nullptr;
        source->direct_room = 0;
        return output_queue_reserve(&source->output_queue, sample_count);
    }
    // Whole frames go straight to where the resampler takes its input (in
    // feed mode all the frames offered), saving a copy of every block.
    int channels = source->channels;
    if (channels >= 1 && sample_count >= channels && sample_count % channels == 0) {
        Resampler *resampler = &source->resampler;
        resampler_set_rates(resampler, source->native_rate, source->device_rate);
        resampler_set_feed_mode(resampler, true);
        double *write_to = nullptr;
        int frame_count = sample_count / channels;
        if (resampler_prepare(resampler, frame_count, channels, &write_to) >= frame_count && write_to) {
            source->staged_block = write_to;
            return write_to;
        }
    }
    if (!input_source_reserve_decode_buffer(source, sample_count * (int32_t)sizeof(double)))
        return nullptr;
    return (double *)source->decode_buffer;
}

static bool reserve_pass_buffer(InputSourceBase *source) {
    if (source->pass_buffer && source->pass_buffer_channels >= source->channels)
        return true;
    double *buffer =
        (double *)realloc(source->pass_buffer, sizeof(double) * (size_t)kPassFrames * (size_t)source->channels);
    if (!buffer)
        return false;
    source->pass_buffer = buffer;
    source->pass_buffer_channels = source->channels;
    return true;
}

// Where the next resampler pass writes, and at most how many frames: while
// Read waits with room for a whole frame (it refills only with nothing
// queued, so the order holds), straight into its buffer; else the pass buffer.
static double *pass_target(InputSourceBase *source, int *max_frames) {
    int frames = source->direct_target && source->channels >= 1 ? source->direct_room / source->channels : 0;
    if (frames > 0) {
        *max_frames = frames < kPassFrames ? frames : kPassFrames;
        return source->direct_target;
    }
    *max_frames = kPassFrames;
    return source->pass_buffer;
}

// Counts in a pass written to Read's buffer, or queues one from the pass buffer.
static bool pass_made(InputSourceBase *source, double *target, int frame_count) {
    if (frame_count <= 0)
        return true;
    int sample_count = frame_count * source->channels;
    if (target != source->pass_buffer) {
        source->direct_target += sample_count;
        source->direct_room -= sample_count;
        source->direct_filled += sample_count;
        return true;
    }
    return output_queue_append(&source->output_queue, target, sample_count);
}

// Vorbis order -> Windows order, for 3, 5, 6, 7 and 8 channels:
// 3  L C R                    -> L R C
// 5  FL C FR RL RR            -> FL FR C RL RR
// 6  FL C FR RL RR LFE        -> FL FR C LFE RL RR
// 7  FL C FR SL SR RC LFE     -> FL FR C LFE RC SL SR
// 8  FL C FR SL SR RL RR LFE  -> FL FR C LFE RL RR SL SR
static const int8_t kVorbisOrder3[] = {0, 2, 1};
static const int8_t kVorbisOrder5[] = {0, 2, 1, 3, 4};
static const int8_t kVorbisOrder6[] = {0, 2, 1, 5, 3, 4};
static const int8_t kVorbisOrder7[] = {0, 2, 1, 6, 5, 3, 4};
static const int8_t kVorbisOrder8[] = {0, 2, 1, 7, 5, 6, 3, 4};
static const int kMaxOrderedChannels = 8;

const int8_t *input_source_vorbis_channel_order(int channel_count) {
    switch (channel_count) {
    case 3: return kVorbisOrder3;
    case 5: return kVorbisOrder5;
    case 6: return kVorbisOrder6;
    case 7: return kVorbisOrder7;
    case 8: return kVorbisOrder8;
    default: return nullptr;
    }
}

// NaN, infinities and samples beyond the limit become 0 (every comparison
// with NaN is false). Two at a time without a branch: this pass touches
// every decoded sample.
static void zero_unbounded(double *samples, size_t count) {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d limit = _mm_set1_pd(kSampleMagnitudeLimit);
    size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        __m128d x = _mm_loadu_pd(samples + i);
        __m128d keep = _mm_cmple_pd(_mm_and_pd(x, magnitude), limit);
        _mm_storeu_pd(samples + i, _mm_and_pd(x, keep));
    }
    if (i < count && !(fabs(samples[i]) <= kSampleMagnitudeLimit))
        samples[i] = 0.0;
}

// One pass over the block: samples out of bounds become 0, and channels
// move to the Windows order.
static void prepare_block(const InputSourceBase *source, double *frames, int frame_count, int channels) {
    size_t sample_count = (size_t)frame_count * (size_t)channels;
    if (!source->samples_bounded)
        zero_unbounded(frames, sample_count);
    const int8_t *order = source->channel_order;
    if (!order || channels > kMaxOrderedChannels)
        return;
    double frame[kMaxOrderedChannels];
    for (int f = 0; f < frame_count; f++) {
        double *at = frames + (size_t)f * (size_t)channels;
        memcpy(frame, at, sizeof(double) * (size_t)channels);
        for (int c = 0; c < channels; c++)
            at[c] = frame[order[c]];
    }
}

bool input_source_deliver(InputSourceBase *source, double *frames, int frame_count) {
    int channels = source->channels;
    if (frame_count <= 0 || channels < 1)
        return true;
    prepare_block(source, frames, frame_count, channels);
    if (rates_agree(source->native_rate, source->device_rate)) {
        int sample_count = frame_count * channels;
        // Decoded into Read's own buffer: only count it in.
        if (source->direct_target && frames == source->direct_target && sample_count <= source->direct_room) {
            source->direct_target += sample_count;
            source->direct_room -= sample_count;
            source->direct_filled += sample_count;
            return true;
        }
        source->direct_target = nullptr;
        source->direct_room = 0;
        OutputQueue *queue = &source->output_queue;
        // Decoded in place by input_source_block_buffer: only count it in.
        if (queue->data && frames == (double *)(queue->data + queue->size_bytes)) {
            output_queue_commit(queue, frame_count * channels);
            return true;
        }
        return output_queue_append(queue, frames, frame_count * channels);
    }

    Resampler *resampler = &source->resampler;
    bool staged = frames == source->staged_block;
    source->staged_block = nullptr;
    resampler_set_rates(resampler, source->native_rate, source->device_rate);
    resampler_set_feed_mode(resampler, true);
    if (!reserve_pass_buffer(source))
        return false;
    // In feed mode the first pass takes the whole block; the later ones
    // supply nothing and only drain what it made (input_source_drain).
    int supplied = 0;
    while (supplied < frame_count) {
        int taken = frame_count;
        if (!staged) {
            double *write_to = nullptr;
            int wanted = resampler_prepare(resampler, frame_count - supplied, channels, &write_to);
            taken = write_to ? (wanted < frame_count - supplied ? wanted : frame_count - supplied) : 0;
            // A resampler that takes nothing cannot make progress: memory ran out.
            if (taken <= 0)
                return false;
            memcpy(write_to, frames + (size_t)supplied * (size_t)channels,
                   sizeof(double) * (size_t)taken * (size_t)channels);
        }
        // A staged block was decoded where resampler_prepare put it: it is
        // supplied as it is, and at most what was prepared.
        staged = false;
        supplied += taken;
        int max_frames = 0;
        double *target = pass_target(source, &max_frames);
        int made = resampler_out(resampler, target, taken, max_frames, channels);
        if (!pass_made(source, target, made))
            return false;
    }
    source->draining = true;
    return true;
}

// One pass that supplies nothing: at most 2048 more frames of the last block.
static void input_source_drain(InputSourceBase *source) {
    int max_frames = 0;
    double *target = pass_target(source, &max_frames);
    int made = resampler_out(&source->resampler, target, 0, max_frames, source->channels);
    if (made <= 0)
        source->draining = false;
    else if (!pass_made(source, target, made))
        input_source_end(source);
}

void input_source_end(InputSourceBase *source) {
    source->draining = false;
    if (!source->end_of_stream && !source->flushing && source->channels >= 1 && source->pass_buffer &&
        !rates_agree(source->native_rate, source->device_rate))
        source->flushing = true;
    else if (!source->flushing)
        source->end_of_stream = true;
}

// One pass of the resampler's tail; the stream ends when nothing is owed.
static void input_source_flush(InputSourceBase *source) {
    int max_frames = 0;
    double *target = pass_target(source, &max_frames);
    int made = resampler_flush(&source->resampler, target, max_frames, source->channels);
    if (made <= 0 || !pass_made(source, target, made)) {
        source->flushing = false;
        source->end_of_stream = true;
    }
}

void input_source_release(InputSourceBase *source) {
    host_file_reader_delete(source->file_reader);
    source->file_reader = nullptr;
    resampler_destroy(&source->resampler);
    free(source->decode_buffer);
    source->decode_buffer = nullptr;
    source->decode_buffer_bytes = 0;
    free(source->pass_buffer);
    source->pass_buffer = nullptr;
    output_queue_destroy(&source->output_queue);
    utf8_string_destroy(&source->path);
}

const char *InputSourceBase::GetFilePath() {
    return utf8_string_get(&path);
}

int InputSourceBase::GetChannelCount() {
    return channels;
}

double InputSourceBase::GetSampleRate() {
    return native_rate;
}

double InputSourceBase::GetLength() {
    return native_rate > 0.0 ? (double)total_frames / native_rate : 0.0;
}

int InputSourceBase::GetBitDepth() {
    return bits_per_sample;
}

double InputSourceBase::GetPosition() {
    return position_seconds;
}

void InputSourceBase::DoesNothing() {}

int InputSourceBase::Read(double *buffer, int sample_count) {
    if (!buffer || sample_count < 1)
        return 0;
    if (!streaming) {
        streaming = true;
        // A file that no longer opens reads as its end.
        if (file_reader)
            host_file_reader_reopen_for_streaming(file_reader, utf8_string_get(&path));
    }
    // What is queued goes first; then each step decodes, when the rates
    // agree and the queue is empty, straight into the rest of the buffer.
    int filled = 0;
    while (filled < sample_count) {
        int available = output_queue_available(&output_queue);
        if (available > 0) {
            int taken = available < sample_count - filled ? available : sample_count - filled;
            output_queue_take(&output_queue, buffer + filled, taken);
            filled += taken;
            continue;
        }
        if (end_of_stream)
            break;
        // An object that was never opened has nothing to decode.
        direct_target = buffer + filled;
        direct_room = sample_count - filled;
        direct_filled = 0;
        if (draining)
            input_source_drain(this);
        else if (flushing)
            input_source_flush(this);
        else if (refill)
            refill(this);
        else
            input_source_end(this);
        filled += direct_filled;
        direct_target = nullptr;
        direct_room = 0;
    }
    delivered_samples += filled;
    if (channels >= 1)
        position_seconds = (double)(delivered_samples / channels) / device_rate;
    return filled;
}

bool InputSourceBase::ReturnsFalse() {
    return false;
}

int InputSourceBase::ReturnsMinusOne() {
    return -1;
}
