/*
 * Copies a slot's display values out of the engine: slot_deck finds the deck, slot_copy_time holds
 * the deck's queue lock, and slot_copy_tags and slot_copy_wave_states hold the group's feeder
 * lock, each lock released before the next is taken.
 */
#include "app/slot_display.h"

#include <string.h>

#include "engine/render_system.h"
#include "io/cache_stream.h"

Deck *slot_deck(bool is_deck, int index) {
    RenderSystem *system = g_render_system;
    if (!system)
        return nullptr;
    // is_deck picks the deck list, otherwise the sampler list; index is checked against that
    // list's own count.
    DeckList *list = is_deck ? &system->decks : &system->samplers;
    if (index < 0 || index >= list->count)
        return nullptr;
    return list->items[index];
}

void slot_copy_time(Deck *deck, char time_text[DECK_TIME_TEXT_SIZE], double *shown_position_s) {
    EnterCriticalSection(&deck->queue.deck_queue_lock);
    if (time_text) {
        memcpy(time_text, deck->time_text, DECK_TIME_TEXT_SIZE);
        time_text[DECK_TIME_TEXT_SIZE - 1] = 0;
    }
    if (shown_position_s)
        *shown_position_s = deck->shown_position_s.load();
    LeaveCriticalSection(&deck->queue.deck_queue_lock);
}

bool slot_copy_tags(bool is_deck, Deck *deck, Utf8String *title, Utf8String *artist) {
    CRITICAL_SECTION *lock = render_system_feeder_lock(g_render_system, is_deck);
    EnterCriticalSection(lock);
    bool ok = true;
    if (deck->stream) {
        ok = utf8_string_set(title, utf8_string_get(&deck->stream->title)) &&
             utf8_string_set(artist, utf8_string_get(&deck->stream->artist));
    } else {
        utf8_string_truncate(title, 0);
        utf8_string_truncate(artist, 0);
    }
    LeaveCriticalSection(lock);
    // Both texts are cleared after the lock is released, so a title copied before the artist
    // failed does not stay beside an empty artist.
    if (!ok) {
        utf8_string_truncate(title, 0);
        utf8_string_truncate(artist, 0);
    }
    return ok;
}

void slot_copy_wave_states(bool is_deck, SlotWaveState *out, int count) {
    for (int i = 0; i < count; i++) {
        // Each entry is reset first, so a slot without a deck reads as exists false with zero
        // position, length and repeat.
        out[i] = SlotWaveState();
        Deck *deck = slot_deck(is_deck, i);
        if (!deck)
            continue;
        out[i].exists = true;
        slot_copy_time(deck, nullptr, &out[i].shown_position_s);
        out[i].repeat = deck->repeat.load();
    }
    // Without a render system every entry is already reset, and the feeder lock is not asked of a
    // null system.
    if (!g_render_system)
        return;
    CRITICAL_SECTION *lock = render_system_feeder_lock(g_render_system, is_deck);
    EnterCriticalSection(lock);
    // The second pass looks each deck up again; a slot missing here keeps length 0 and reverse
    // false.
    for (int i = 0; i < count; i++) {
        Deck *deck = slot_deck(is_deck, i);
        if (!deck)
            continue;
        out[i].length_s = deck->length_s;
        out[i].reverse = deck->stream && deck->stream->reverse;
    }
    LeaveCriticalSection(lock);
}
