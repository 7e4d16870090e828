#include "engine/deck_render.h"

#include <math.h>
#include <string.h>

#include "engine/deck.h"
#include "engine/render_system.h"
#include "io/cache_stream.h"
#include "io/peak_store.h"
#include "pluginhost/service_lookup.h"
#include "plugin_api/pitch_shifter.h"

/*
** The render step reads DECK_RENDER_FRAME_COUNT frames into work_buffer,
** multiplies them by the track's normalisation gain, runs them through the
** pitch shifter (when the deck has one) and queues the result as one block.
** A read of nothing means the track ended in the current direction; the
** end-of-track rule then stops the deck or starts the track over, and the
** queue is flushed, so the next fill starts from the new position.
**
** Everything here runs under the feeder lock of the deck's group: the stream
** and the pitch shifter are used by one thread at a time.
*/

PitchShifter *(*g_deck_create_pitch_shifter)() = create_pitch_shifter;

// ln(10) / 20: exp(gain_db x this) = 10^(gain_db / 20).
static const double DB_TO_LOG_FACTOR = 0.11512925464970228;
static const double EPSILON = 2.220446049250313e-16; // 2^-52

void deck_attach_stream(Deck *deck, CacheStream *stream, bool is_deck, int index) {
    deck->pitch_shifter = g_deck_create_pitch_shifter ? g_deck_create_pitch_shifter() : nullptr;
    deck->stream = stream;
    deck->is_deck = is_deck;
    deck->index = index;
    deck->channels = stream ? stream->channels : 0;
    deck->length_s = cache_stream_length(stream);
    EnterCriticalSection(&deck->queue.deck_queue_lock);
    deck->time_text[0] = '\0';
    LeaveCriticalSection(&deck->queue.deck_queue_lock);
    deck->shown_position_s.store(0.0);
    deck->halted.store(false);
}

double deck_gain_factor(const CacheStream *stream) {
    const LoudnessInfo *loudness = &stream->loudness;
    if (!loudness->normalise)
        return 1.0;
    double gain_db = loudness->gain_db;
    if (loudness->downward_only && !(-gain_db > fabs(gain_db) * EPSILON))
        return 1.0;
    return exp(gain_db * DB_TO_LOG_FACTOR);
}

// The track ended in the stream's current direction: stop or start over.
static void deck_handle_end_of_track(Deck *deck) {
    CacheStream *stream = deck->stream;
    int32_t repeat = deck->repeat.load();
    if (repeat > 0) {
        int32_t left = repeat - 1;
        deck->repeat.store(left < 0 ? 0 : (left > 99 ? 99 : left));
        cache_stream_seek(stream, stream->reverse ? cache_stream_length(stream) : 0.0);
    } else if (repeat < 0) {
        cache_stream_seek(stream, stream->reverse ? cache_stream_length(stream) : 0.0);
    } else if (stream->reverse || !deck->is_deck) {
        // Back at the start (any slot), or a sampler at its end: stand at 0, forward.
        deck->playing.store(false);
        stream->reverse = false;
        cache_stream_seek(stream, 0.0);
    } else {
        // A deck at its end stands there turned backward: the next start plays it back.
        deck->playing.store(false);
        stream->reverse = true;
        cache_stream_seek(stream, cache_stream_length(stream));
    }
    block_queue_flush(deck);
}

// Runs the block in work_buffer (sample_count doubles) through the pitch
// shifter; returns the doubles the block then holds. With no output yet the
// block goes out unshifted.
static int32_t deck_pitch_shift(Deck *deck, int32_t sample_count) {
    PitchShifter *shifter = deck->pitch_shifter;
    CacheStream *stream = deck->stream;
    int32_t channels = stream->channels;
    double tempo = deck->tempo_ratio.load();
    shifter->SetSampleRate(stream->rate);
    shifter->SetChannelCount(channels);
    shifter->SetShift(deck->shift_ratio.load());
    shifter->SetTempo(tempo);

    int32_t frames = sample_count / channels;
    double *input = shifter->GetInputBuffer(frames);
    if (input)
        memcpy(input, deck->work_buffer.data, (size_t)frames * (size_t)channels * sizeof(double));
    shifter->CommitInput(frames);

    double max_frames_value = (double)frames * (1.0 / tempo);
    // A tempo that is not finite and positive would give no sane block size.
    if (!(max_frames_value >= 1.0) || max_frames_value > (double)(INT32_MAX / 8 / channels))
        return sample_count;
    int32_t max_frames = (int32_t)max_frames_value;
    int32_t max_samples = max_frames * channels;
    int32_t old_byte_count = deck->work_buffer.size;
    if (!growable_buffer_resize(&deck->work_buffer, max_samples * (int32_t)sizeof(double)))
        return sample_count;
    if (deck->work_buffer.size > old_byte_count)
        // Past this block's own input the frames would be stale: silence.
        memset(deck->work_buffer.data + old_byte_count, 0, (size_t)(deck->work_buffer.size - old_byte_count));
    int r = shifter->ReadOutput(max_frames, (double *)deck->work_buffer.data);
    if (r > 0) {
        if (r > max_frames)
            r = max_frames;
        return r * channels;
    }
    return max_samples;
}

bool deck_render_block(Deck *deck) {
    CacheStream *stream = deck->stream;
    if (!stream || deck->halted.load())
        return false;
    // No channels asks for nothing and meets the end-of-track rule.
    int32_t channels = deck->channels > 0 ? deck->channels : 0;
    int32_t request = channels * DECK_RENDER_FRAME_COUNT;
    if (!growable_buffer_resize(&deck->work_buffer, request * (int32_t)sizeof(double)))
        return false;
    double *samples = (double *)deck->work_buffer.data;
    int32_t n = request > 0 ? cache_stream_read(stream, samples, request) : 0;
    if (n <= 0) {
        deck_handle_end_of_track(deck);
        return false;
    }
    deck->work_buffer.size = n * (int32_t)sizeof(double);

    double factor = deck_gain_factor(stream);
    if (factor != 1.0)
        for (int32_t i = 0; i < n; i++)
            samples[i] *= factor;

    if (deck->pitch_shifter && stream->channels > 0)
        n = deck_pitch_shift(deck, n);

    return block_queue_add(deck, (const double *)deck->work_buffer.data, n, stream->position_s) > 0;
}

void deck_unload(Deck *deck, bool clear_peaks) {
    CRITICAL_SECTION *feeder_lock =
        g_render_system ? render_system_feeder_lock(g_render_system, deck->is_deck) : nullptr;
    if (feeder_lock)
        EnterCriticalSection(feeder_lock);
    deck->halted.store(true);
    cache_stream_destroy(deck->stream);
    deck->stream = nullptr;
    if (deck->pitch_shifter)
        deck->pitch_shifter->Destroy(1);
    deck->pitch_shifter = nullptr;
    EnterCriticalSection(&deck->queue.deck_queue_lock);
    block_queue_flush(deck);
    deck->time_text[0] = '\0';
    LeaveCriticalSection(&deck->queue.deck_queue_lock);
    if (clear_peaks)
        peak_store_clear(g_peak_store, deck->is_deck, deck->index);
    if (feeder_lock)
        LeaveCriticalSection(feeder_lock);
}

void deck_seek(Deck *deck, double seconds) {
    if (!deck->stream)
        return;
    block_queue_flush(deck);
    deck->halted.store(false);
    cache_stream_seek(deck->stream, seconds);
}
