/*
 * Sets up, tears down and lists decks. deck_construct gives every field its start value and
 * creates the queue lock; deck_destroy frees the stream, both shifters, the work buffer and the
 * blocks, and deletes that lock last. deck_list_append grows the pointer array through
 * g_engine_memory, and deck_list_destroy destroys and deletes each deck before releasing the
 * array.
 */
#include "engine/deck.h"

#include <string.h>

#include "engine/engine_checks.h"
#include "io/cache_stream.h"
#include "plugin_api/pitch_shifter.h"
#include "prefs/preference_getters.h"

void deck_construct(Deck *deck) {
    buffer_list_init(&deck->queue.queued);
    buffer_list_init(&deck->queue.free_blocks);
    InitializeCriticalSection(&deck->queue.deck_queue_lock);
    deck->queue.queued_bytes.store(0);
    deck->queue.loop_marks.store(0);
    deck->queue.end_reached.store(false);
    deck->queue.end_reverse.store(false);
    deck->queue.flush_count = 0;
    deck->work_buffer = GrowableBuffer{};
    deck->halted.store(false);
    deck->target_ms = get_pref_media_buffer_size();
    deck->stream = nullptr;
    deck->length_s = 0.0;
    deck->channels = 0;
    memset(deck->time_text, 0, sizeof deck->time_text);
    deck->shown_position_s.store(0.0);
    deck->playing.store(false);
    deck->pitch_shifter = nullptr;
    deck->spare_shifter = nullptr;
    deck->shift_ratio.store(1.0);
    deck->tempo_ratio.store(1.0);
    deck->is_deck = false;
    deck->index = 0;
    deck->repeat.store(0);
    deck->feeder_lock = nullptr;
    deck->end = DeckEnd{};
    deck->shifter_lag = DeckShifterLag{};
}

bool deck_feeder_lock_held(const Deck *deck) {
    // A deck without a feeder lock counts as held, so the debug checks pass for a deck made on its
    // own.
    return !deck->feeder_lock || engine_lock_held(deck->feeder_lock);
}

void deck_end_reset(Deck *deck) {
    deck->end.phase = kDeckEndReading;
    deck->end.join_count = 0;
}

void deck_destroy(Deck *deck) {
    if (!deck)
        return;
    cache_stream_destroy(deck->stream);
    deck->stream = nullptr;
    if (deck->pitch_shifter)
        deck->pitch_shifter->Destroy(1);
    deck->pitch_shifter = nullptr;
    if (deck->spare_shifter)
        deck->spare_shifter->Destroy(1);
    deck->spare_shifter = nullptr;
    deck->time_text[0] = '\0';
    growable_buffer_free(&deck->work_buffer);
    block_queue_free_blocks(&deck->queue);
    DeleteCriticalSection(&deck->queue.deck_queue_lock);
}

bool deck_list_append(DeckList *list, Deck *deck) {
    if (list->count == list->capacity) {
        // Capacity doubles from 8: 0 becomes 8, 8 becomes 16. When reallocation fails, items,
        // count and capacity are left as they were, so the deck is not appended.
        int32_t capacity = list->capacity ? list->capacity * 2 : 8;
        Deck **items = (Deck **)g_engine_memory.reallocate(list->items, sizeof(Deck *) * (size_t)capacity);
        if (!items)
            return false;
        list->items = items;
        list->capacity = capacity;
    }
    list->items[list->count++] = deck;
    return true;
}

void deck_list_destroy(DeckList *list) {
    for (int32_t i = list->count - 1; i >= 0; i--) {
        deck_destroy(list->items[i]);
        delete list->items[i];
    }
    if (list->items)
        g_engine_memory.release(list->items);
    *list = DeckList{};
}
