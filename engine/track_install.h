// Attaching finished loads: the feeder threads take the ready streams of
// their kind out of the disk I/O manager and attach each to the deck at its
// slot, at the start of every pass, under the group's feeder lock. The disk
// side knows nothing of decks; this is where the two meet.
#pragma once
#include "io/disk_io_manager.h"

struct DeckList;

// When no load is queued, attaches every ready stream of the kind whose slot
// lies in the list: a stream the deck held is unloaded first (its peaks are
// not cleared), the slot's new peaks are shown and the deck takes over the
// stream. Ready streams whose slot lies outside the list stay in their map.
// Never waits for a decode. Null manager or list: nothing.
void track_install_ready(DiskIoManager *manager, DeckList *decks, bool is_deck);

// The pre-fill hooks' work on g_disk_io_manager; nothing while it is null.
void install_ready_decks(DeckList *decks);
void install_ready_samplers(DeckList *samplers);
