// What the track panels and the waveform view show of a track slot, copied
// from the playback engine under the lock that guards each value: the time
// text and shown position under the deck's deck_queue_lock, the stream's
// title, artist, length and direction under the group's feeder lock, one
// lock at a time and never one inside the other. User-interface thread.
#pragma once
#include <stdint.h>

#include "engine/deck.h"
#include "toolkit/base/utf8_string.h"

// The slot's deck in the render system's deck list (is_deck) or sampler
// list; null while there is no render system or for an index outside it.
Deck *slot_deck(bool is_deck, int index);

// Copies the deck's time_text (always terminated) and shown_position_s
// under its deck_queue_lock. Either output may be null.
void slot_copy_time(Deck *deck, char time_text[DECK_TIME_TEXT_SIZE], double *shown_position_s);

// Copies the attached stream's title and artist under the feeder lock of the
// slot's group; empty texts without a stream. False when memory ran out (the
// texts are then empty).
bool slot_copy_tags(bool is_deck, Deck *deck, Utf8String *title, Utf8String *artist);

// One slot's drawing values for the waveform view.
struct SlotWaveState {
    bool exists; // the render system has this slot
    double shown_position_s;
    double length_s;
    bool reverse; // the stream reads backwards; false without a stream
    int32_t repeat;
};

// Fills out[0 .. count - 1] for the slots 0 .. count - 1 of a group: the
// positions under each deck's deck_queue_lock first, then length and
// direction of every deck under one hold of the group's feeder lock, repeat
// as the atomic it is.
void slot_copy_wave_states(bool is_deck, SlotWaveState *out, int count);
