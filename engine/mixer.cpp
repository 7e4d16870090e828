#include "engine/mixer.h"

#include <float.h>
#include <limits.h>
#include <string.h>

#include "engine/deck.h"
#include "engine/engine_checks.h"
#include "engine/render_system.h"

/*
** The audio thread's whole job. It must never wait for the disk or the heap,
** so everything here is list steps on a deck's queue (under that deck's
** deck_queue_lock, one deck at a time) and arithmetic on samples the feeders
** prepared. Blocks are popped, mixed with the lock released, then ungot (a
** rest is left) or recycled into free_blocks; nothing is allocated or freed.
**
** Output routing: a deck goes to one output pair chosen by the device's
** channel count (decks share 1-2 with 2 channels, two decks per pair with 4,
** one pair each with 8, nowhere otherwise); a sampler goes to every complete
** pair. A frame's first sample goes to the pair's left channel, its second
** to the right; a mono block feeds both; further channels are not used.
**
** The time text is formatted by hand rather than with snprintf: the C
** runtime's formatter may take the locale lock, which the audio thread must
** not wait for.
*/

int render_buffer_usable_samples(const RenderBuffer *buffer, int sample_count, int channel_count) {
    if (!buffer || !buffer->data || buffer->size <= 0 || sample_count <= 0)
        return 0;
    // An output that asks for more than its buffer holds gets what fits; a
    // capacity the output did fill in bounds it too.
    int32_t bytes = buffer->size;
    if (buffer->capacity > 0 && buffer->capacity < bytes)
        bytes = buffer->capacity;
    int usable = bytes / (int)sizeof(double);
    if (usable > sample_count)
        usable = sample_count;
    if (channel_count > 0)
        usable -= usable % channel_count; // whole frames only
    return usable;
}

void on_audio_render(RenderBuffer *buffer, int sample_count, int channel_count) {
    RenderSystem *system = g_render_system;
    if (system) {
        debug_thread_set_realtime(true);
        render_system_process(system, buffer, sample_count, channel_count);
        debug_thread_set_realtime(false);
        return;
    }
    // No engine (start-up or shutdown): the device still gets silence.
    int usable = render_buffer_usable_samples(buffer, sample_count, channel_count);
    if (usable > 0)
        memset(buffer->data, 0, (size_t)usable * sizeof(double));
}

void render_system_process(RenderSystem *system, RenderBuffer *buffer, int sample_count, int channel_count) {
    sample_count = render_buffer_usable_samples(buffer, sample_count, channel_count);
    bool has_data = sample_count > 0;
    if (has_data)
        memset(buffer->data, 0, (size_t)sample_count * sizeof(double));

    // Without a buffer, or without a channel to put a frame in, nothing is
    // mixed and no queue is touched: sample_count 0 ends every mix at once.
    RenderContext *context = &system->context;
    context->buffer = buffer;
    context->sample_count = has_data && channel_count > 0 ? sample_count : 0;
    context->channel_count = channel_count;

    // Each slot's time text follows its mix, so that it shows the frame after
    // the last one this callback mixed: what a hold starts from.
    double heard_s;
    system->decks_rendering.fetch_add(1);
    for (int32_t i = 0; i < system->decks.count; i++) {
        Deck *deck = system->decks.items[i];
        bool mixed = mix_deck_into_output(context, deck, i, &heard_s);
        update_deck_time_text(context, deck, mixed ? &heard_s : nullptr);
    }
    int32_t decks_before = system->decks_rendering.fetch_sub(1);
    DEBUG_CHECK(decks_before >= 1); // never below zero
    (void)decks_before;

    system->samplers_rendering.fetch_add(1);
    for (int32_t i = 0; i < system->samplers.count; i++) {
        Deck *sampler = system->samplers.items[i];
        bool mixed = mix_sampler_into_output(context, sampler, &heard_s);
        update_deck_time_text(context, sampler, mixed ? &heard_s : nullptr);
    }
    int32_t samplers_before = system->samplers_rendering.fetch_sub(1);
    DEBUG_CHECK(samplers_before >= 1);
    (void)samplers_before;
}

// ---- time text ----

// Truncated toward zero, saturated to the int range (NaN gives 0), so an
// absurd time cannot make the conversion undefined.
static int truncate_to_int(double value) {
    if (!(value == value))
        return 0;
    if (value >= (double)INT_MAX)
        return INT_MAX;
    if (value <= (double)INT_MIN)
        return INT_MIN;
    return (int)value;
}

struct TextCursor {
    char *at;
    char *end; // one before the last byte: room is kept for the terminator
};

static void text_put_char(TextCursor *cursor, char c) {
    if (cursor->at < cursor->end)
        *cursor->at++ = c;
}

static void text_put_string(TextCursor *cursor, const char *text) {
    while (*text)
        text_put_char(cursor, *text++);
}

// printf's "%0<width>d": the sign counts towards the width.
static void text_put_int(TextCursor *cursor, int value, int width) {
    long long magnitude = value < 0 ? -(long long)value : (long long)value;
    char digits[12];
    int digit_count = 0;
    do {
        digits[digit_count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    int padding = width - digit_count - (value < 0 ? 1 : 0);
    if (value < 0)
        text_put_char(cursor, '-');
    for (; padding > 0; padding--)
        text_put_char(cursor, '0');
    while (digit_count)
        text_put_char(cursor, digits[--digit_count]);
}

// " / m:ss" of the track length.
static void text_put_length(TextCursor *cursor, double length_s) {
    int s = truncate_to_int(length_s);
    text_put_string(cursor, " / ");
    text_put_int(cursor, s / 60, 1);
    text_put_char(cursor, ':');
    text_put_int(cursor, s % 60, 2);
}

// Formats the text for block time t into out (DECK_TIME_TEXT_SIZE bytes) and
// returns the position it shows.
static double format_time_text(char *out, double t, bool halted, double length_s) {
    TextCursor cursor = {out, out + DECK_TIME_TEXT_SIZE - 1};
    double shown_s;
    double scale = t < 0 ? -t : t;
    if (scale < 0.1)
        scale = 0.1;
    if (!(t - 0.1 > scale * DBL_EPSILON)) {
        // Up to 0.1 s reads as the start; the position itself stays the frame
        // heard (not below 0), or a hold there would start over at 0.
        text_put_string(&cursor, "00:00.000");
        shown_s = halted ? length_s : (t > 0.0 ? t : 0.0);
    } else {
        shown_s = halted ? length_s : t;
        int s = truncate_to_int(shown_s);
        text_put_int(&cursor, s / 60, 1);
        text_put_char(&cursor, ':');
        text_put_int(&cursor, s % 60, 2);
        text_put_char(&cursor, '.');
        text_put_int(&cursor, truncate_to_int((shown_s - s) * 1000.0), 3);
    }
    text_put_length(&cursor, length_s);
    *cursor.at = '\0';
    return shown_s;
}

bool render_context_reserve_text(RenderContext *context) {
    Utf8String *text = &context->scratch_text;
    if (text->capacity >= DECK_TIME_TEXT_SIZE)
        return true;
    char longest[DECK_TIME_TEXT_SIZE];
    memset(longest, ' ', sizeof longest - 1);
    longest[sizeof longest - 1] = '\0';
    if (!utf8_string_set(text, longest))
        return false;
    utf8_string_truncate(text, 0); // keeps the storage
    return true;
}

// The track position of the block's next unread frame: start_time moved
// towards stream_time by the share of its samples already read.
static double block_position_at_read(const SampleBlock *block) {
    if (block->samples.size <= 0 || block->read_pos <= 0)
        return block->start_time;
    double share = (double)block->read_pos / (double)block->samples.size;
    return block->start_time + (block->stream_time - block->start_time) * share;
}

void update_deck_time_text(RenderContext *context, Deck *deck, const double *heard_s) {
    // Format in the context's text once it has room; otherwise on the stack,
    // since growing it here would allocate on the audio thread.
    char local[DECK_TIME_TEXT_SIZE];
    Utf8String *scratch = &context->scratch_text;
    bool use_scratch = scratch->data && scratch->capacity >= DECK_TIME_TEXT_SIZE;
    char *text = use_scratch ? scratch->data : local;

    BlockQueue *queue = &deck->queue;
    EnterCriticalSection(&queue->deck_queue_lock);
    SampleBlock *first = queue->queued.first;
    if (heard_s || first) {
        double t = heard_s ? *heard_s : block_position_at_read(first);
        double shown_s = format_time_text(text, t, deck->halted.load(), deck->length_s);
        size_t length = strlen(text);
        if (use_scratch)
            scratch->length = (int)length;
        memcpy(deck->time_text, text, length + 1);
        deck->shown_position_s.store(shown_s);
    }
    LeaveCriticalSection(&queue->deck_queue_lock);
}

// ---- mixing ----

// Adds frame_count frames of the block, read at read_pos with c samples per
// frame, to pair_count consecutive output pairs from channel first_channel
// of the output frames at out; read_pos moves on by the frames taken.
static void mix_block_frames(SampleBlock *block, int c, double *out, int frame_count, int channel_count,
                             int first_channel, int pair_count) {
    const double *in = (const double *)(block->samples.data + block->read_pos);
    int right = c >= 2 ? 1 : 0; // a mono block feeds both sides
    for (int i = 0; i < frame_count; i++) {
        double left_sample = in[0];
        double right_sample = in[right];
        double *frame = out + (size_t)i * (size_t)channel_count + first_channel;
        for (int pair = 0; pair < pair_count; pair++) {
            frame[2 * pair] += left_sample;
            frame[2 * pair + 1] += right_sample;
        }
        in += c;
    }
    block->read_pos += frame_count * c * (int)sizeof(double);
}

// A block the callback did not use up goes back to the front of the queue.
// Once half of it or more is consumed its rest moves to the front of its
// storage, so read_pos does not creep towards the end of an ever-reused block.
static void give_back_block(Deck *deck, SampleBlock *block) {
    GrowableBuffer *samples = &block->samples;
    if ((int64_t)block->read_pos * 2 >= (int64_t)samples->size) {
        int32_t rest = samples->size - block->read_pos;
        block->start_time = block_position_at_read(block); // what is left starts there
        if (rest > 0)
            memmove(samples->data, samples->data + block->read_pos, (size_t)rest);
        samples->size = rest > 0 ? rest : 0; // shrinking never allocates
        block->read_pos = 0;
    }
    if (sample_block_unread_bytes(block) >= (int32_t)sizeof(double))
        block_queue_unget(deck, block);
    else
        block_queue_recycle(deck, block);
}

// Takes the deck's blocks while it plays until the callback's output is full
// or the queue is empty, and adds them to the given pairs. True when a frame
// was mixed; *heard_s is then the track position after the last one.
static bool mix_queue_into_pairs(RenderContext *context, Deck *deck, int first_channel, int pair_count,
                                 double *heard_s) {
    int sample_count = context->sample_count;
    int channel_count = context->channel_count;
    double *out = context->buffer ? context->buffer->data : nullptr;
    int pos = 0;
    bool mixed = false;
    while (pos < sample_count && deck->playing.load()) {
        SampleBlock *block;
        // Marks are handled inside: a loop mark lets the next pass follow in
        // the same call, a stop mark stops the deck after its last frame.
        if (!block_queue_pop_audio(deck, &block))
            break;
        // The block's own interleaving: an unload and an attach of a track
        // with another channel count may come between its pop and its mix.
        int c = block->channels;
        if (c < 1) {
            // Blocks without a channel count cannot be split into frames.
            block_queue_unget(deck, block);
            break;
        }
        int f = sample_block_unread_bytes(block) / (int)sizeof(double) / c;
        int need = sample_count - pos;
        if ((int64_t)need < (int64_t)f * channel_count) {
            mix_block_frames(block, c, out + pos, need / channel_count, channel_count, first_channel, pair_count);
            pos = sample_count;
            *heard_s = block_position_at_read(block);
            mixed = mixed || need >= channel_count;
            give_back_block(deck, block);
        } else {
            // A trailing part of less than one frame goes with the block.
            mix_block_frames(block, c, out + pos, f, channel_count, first_channel, pair_count);
            pos += f * channel_count;
            *heard_s = block->stream_time;
            mixed = mixed || f > 0;
            block_queue_recycle(deck, block);
        }
    }
    return mixed;
}

// First output channel (from 0) of a deck's pair, or -1 when decks are not
// heard with this channel count.
static int deck_first_channel(int channel_count, int deck_number) {
    if (deck_number < 0 || deck_number >= kDeckCount)
        return -1;
    switch (channel_count) {
    case 2: return 0;
    case 4: return deck_number / 2 * 2;
    case 8: return deck_number * 2;
    default: return -1;
    }
}

bool mix_deck_into_output(RenderContext *context, Deck *deck, int deck_number, double *heard_s) {
    int first_channel = deck_first_channel(context->channel_count, deck_number);
    if (first_channel < 0)
        return false;
    return mix_queue_into_pairs(context, deck, first_channel, 1, heard_s);
}

bool mix_sampler_into_output(RenderContext *context, Deck *deck, double *heard_s) {
    return mix_queue_into_pairs(context, deck, 0, context->channel_count / 2, heard_s);
}
