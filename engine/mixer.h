// The render callback and the mixer: fills each output buffer with the sum
// of every playing deck and sampler, taken from their block queues, and
// refreshes every deck's time text on the way. Runs on the audio output's
// audio thread only: takes no lock but one deck_queue_lock at a time, never
// allocates, frees, touches a file or logs.
#pragma once

#include "plugin_api/render_callback.h"

struct Deck;
struct RenderContext;
struct RenderSystem;

// The RenderCallback handed to the audio output: render_system_process on
// g_render_system (silence when it does not exist). sample_count doubles,
// interleaved, channel_count per frame.
void on_audio_render(RenderBuffer *buffer, int sample_count, int channel_count);

// The doubles the callback may write into buffer: sample_count, held to what
// its size (and its capacity, when the output filled that in) holds, cut to
// whole frames of channel_count. 0 for an absent buffer (null, null data or
// size 0) or a sample_count that is not positive.
int render_buffer_usable_samples(const RenderBuffer *buffer, int sample_count, int channel_count);

// Zeroes the usable doubles of the buffer (render_buffer_usable_samples),
// then mixes every deck (inside decks_rendering) and then every sampler
// (inside samplers_rendering) into them, each followed by the refresh of its
// time text; nothing is written past them. An absent buffer gets nothing written
// and no queue is touched; the time texts are refreshed.
void render_system_process(RenderSystem *system, RenderBuffer *buffer, int sample_count, int channel_count);

// Sets time_text and shown_position_s from heard_s, the track position
// after the last frame this callback mixed, or without it (null: nothing
// was mixed) from the first queued block's start_time, moved towards its
// stream_time by the part already read (under its deck_queue_lock); then an
// empty queue changes nothing. Formats into context->scratch_text first.
void update_deck_time_text(RenderContext *context, Deck *deck, const double *heard_s);

// Adds a playing deck's blocks to its output pair, chosen by the context's
// channel_count and deck_number 0..3: with 2 channels every deck on 1-2, with
// 4 decks 1-2 on 1-2 and 3-4 on 3-4, with 8 one pair each. Any other count
// leaves the queue untouched. A block not used up goes back to the front.
// Each block is split into frames by its own channel count. True when a
// frame was mixed; *heard_s is then the track position after the last one.
bool mix_deck_into_output(RenderContext *context, Deck *deck, int deck_number, double *heard_s);

// Adds a playing sampler's blocks to every complete output pair (1-2, 3-4, ...)
// for any channel count; with fewer than two channels the blocks are still
// consumed, and heard nowhere. Returns as mix_deck_into_output.
bool mix_sampler_into_output(RenderContext *context, Deck *deck, double *heard_s);

// Grows context->scratch_text to hold the longest time text, so that the
// callback never has to: user-interface thread, before the render callback
// is handed to the audio output. False when memory ran out (the callback then
// formats on its own stack). Leaves the text empty.
bool render_context_reserve_text(RenderContext *context);
