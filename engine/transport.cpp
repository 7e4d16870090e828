// Transport operations on one track slot of g_render_system.
//
// Locking: every operation that repositions, turns or deletes a stream holds
// the group's feeder lock from its first step to its last, so no render step
// reads the stream, and no pitch shifter runs, half-way through a change. The
// queue steps take deck_queue_lock inside it (feeder lock, then the queue
// lock). deck_unload takes the same recursive feeder lock again itself. A
// stream's position and direction are the render step's: the transport asks
// for them through deck_seek and deck_turn and never sets them itself.
// deck_toggle_play and deck_is_playing only flip and read atomics and take no
// lock, so a key press never waits for a feeder pass.
//
// hold_active is one flag for all slots and is touched by the user-interface
// thread only: while any slot is held no other hold starts, and a release on
// any slot ends it.
#include "engine/transport.h"

#include <float.h>
#include <math.h>

#include "engine/deck.h"
#include "engine/deck_render.h"
#include "engine/engine_checks.h"
#include "engine/render_system.h"
#include "io/cache_stream.h"

namespace {

// The record at the slot, or null when there is no render system, the index
// is outside the list or the position holds no record.
Deck *transport_deck(bool is_deck, int index) {
    RenderSystem *system = g_render_system;
    if (!system)
        return nullptr;
    const DeckList &list = is_deck ? system->decks : system->samplers;
    if (index < 0 || index >= list.count || !list.items)
        return nullptr;
    return list.items[index];
}

// Holds the slot's feeder lock for one operation; the deck is null when the
// slot does not exist, and then no lock is taken.
struct TransportHold {
    CRITICAL_SECTION *lock;
    Deck *deck;
};

TransportHold transport_begin(bool is_deck, int index) {
    TransportHold hold = {nullptr, transport_deck(is_deck, index)};
    if (hold.deck) {
        DEBUG_CHECK(!debug_thread_is_realtime()); // the audio thread takes no feeder lock
        hold.lock = render_system_feeder_lock(g_render_system, is_deck);
        EnterCriticalSection(hold.lock);
    }
    return hold;
}

void transport_end(TransportHold *hold) {
    if (hold->lock)
        LeaveCriticalSection(hold->lock);
    hold->lock = nullptr;
}

void transport_hold_start(bool is_deck, int index, bool alternative, bool reverse) {
    TransportHold hold = transport_begin(is_deck, index);
    Deck *deck = hold.deck;
    RenderSystem *system = g_render_system;
    if (deck && !deck->playing.load() && !system->hold_active) {
        deck->shift_ratio.store(alternative ? system->alt_shift_preset : system->shift_preset);
        deck->tempo_ratio.store(alternative ? system->alt_tempo_preset : system->tempo_preset);
        // Start from what the listener last saw, not from where the feeder
        // had read ahead to, in the hold's direction (deck_seek flushes; a
        // slot without a stream is flushed here).
        if (!deck->stream)
            block_queue_flush(deck);
        deck_seek(deck, deck->shown_position_s.load(), reverse);
        deck->playing.store(!deck->halted.load());
        system->hold_active = true;
    }
    transport_end(&hold);
}

// a - b > scale x 2^-52: a lies above b by more than rounding (scale is the
// larger magnitude of the two).
bool transport_clearly_above(double a, double b, double scale) {
    return a - b > scale * DBL_EPSILON;
}

} // namespace

void deck_toggle_play(bool is_deck, int index) {
    Deck *deck = transport_deck(is_deck, index);
    if (deck && deck->stream)
        deck->playing.store(!deck->playing.load() && !deck->halted.load());
}

bool deck_is_playing(bool is_deck, int index) {
    Deck *deck = transport_deck(is_deck, index);
    return deck && deck->playing.load();
}

void deck_unload_if_stopped(bool is_deck, int index) {
    TransportHold hold = transport_begin(is_deck, index);
    if (hold.deck && !hold.deck->playing.load() && hold.deck->stream)
        deck_unload(hold.deck, true);
    transport_end(&hold);
}

void deck_hold_forward(bool is_deck, int index) {
    transport_hold_start(is_deck, index, false, false);
}
void deck_hold_reverse(bool is_deck, int index) {
    transport_hold_start(is_deck, index, false, true);
}
void deck_hold_alt_forward(bool is_deck, int index) {
    transport_hold_start(is_deck, index, true, false);
}
void deck_hold_alt_reverse(bool is_deck, int index) {
    transport_hold_start(is_deck, index, true, true);
}

void deck_hold_release(bool is_deck, int index) {
    TransportHold hold = transport_begin(is_deck, index);
    Deck *deck = hold.deck;
    if (deck && g_render_system->hold_active) {
        deck->shift_ratio.store(1.0);
        deck->tempo_ratio.store(1.0);
        deck->playing.store(false);
        // A callback may be mixing the deck right now: once it is done, the
        // shown position is the frame after the hold's last one heard.
        render_system_wait_for_mix(g_render_system, is_deck);
        if (!deck->stream)
            block_queue_flush(deck); // deck_seek flushes a slot with a stream
        deck_seek(deck, deck->shown_position_s.load(), false);
        g_render_system->hold_active = false;
    }
    transport_end(&hold);
}

void deck_to_start(bool is_deck, int index) {
    TransportHold hold = transport_begin(is_deck, index);
    if (hold.deck && !hold.deck->playing.load())
        deck_seek(hold.deck, 0.0, false);
    transport_end(&hold);
}

void deck_to_end(bool is_deck, int index) {
    TransportHold hold = transport_begin(is_deck, index);
    if (hold.deck && !hold.deck->playing.load())
        deck_seek(hold.deck, hold.deck->length_s, true);
    transport_end(&hold);
}

void deck_toggle_direction(bool is_deck, int index) {
    TransportHold hold = transport_begin(is_deck, index);
    Deck *deck = hold.deck;
    if (deck && deck->stream) {
        double p = deck->shown_position_s.load();
        double last = deck->length_s - 1.0;
        // More than one second away from both ends; no flush and no seek, so
        // the queued blocks play out in the old direction first.
        if (transport_clearly_above(p, 1.0, fmax(1.0, fabs(p))) &&
            transport_clearly_above(last, p, fmax(fabs(last), fabs(p))))
            deck_turn(deck);
    }
    transport_end(&hold);
}
