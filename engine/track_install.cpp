#include "engine/track_install.h"

#include "engine/deck.h"
#include "engine/deck_render.h"
#include "engine/engine_checks.h"
#include "io/peak_store.h"
#include "io/track_slots.h"

void track_install_ready(DiskIoManager *manager, DeckList *decks, bool is_deck) {
    if (!manager || !decks)
        return;
    // The streams are ours once taken out: a pass of the disk I/O thread may
    // publish the next load meanwhile without touching these.
    ReadyTrackEntry ready[kSamplerCount > kDeckCount ? kSamplerCount : kDeckCount];
    int32_t slot_count = decks->count < track_slot_count(is_deck) ? decks->count : track_slot_count(is_deck);
    int32_t count = disk_io_take_ready(manager, is_deck, slot_count, ready, (int32_t)(sizeof ready / sizeof ready[0]));
    for (int32_t i = 0; i < count; i++) {
        Deck *deck = decks->items[ready[i].index];
        DEBUG_CHECK(deck_feeder_lock_held(deck)); // the feeder's pass holds its lock
        if (deck->stream)
            deck_unload(deck, false);
        peak_store_show(g_peak_store, is_deck, ready[i].index);
        deck_attach_stream(deck, ready[i].stream, is_deck, ready[i].index);
    }
}

void install_ready_decks(DeckList *decks) {
    track_install_ready(g_disk_io_manager, decks, true);
}

void install_ready_samplers(DeckList *samplers) {
    track_install_ready(g_disk_io_manager, samplers, false);
}
