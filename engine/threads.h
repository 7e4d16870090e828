// The thread and lock map of the playback engine, written down once: which
// thread touches what, the order in which locks nest, which values are
// atomic. No code; each rule is repeated beside the data it guards.
#pragma once

/*
** Threads that use a Deck (engine/deck.h):
**   user-interface thread  builds and destroys decks; flushes a deck's queue
**                          and copies its time_text; sets playing, halted,
**                          shift_ratio, tempo_ratio and repeat.
**   a feeder thread        adds blocks to the queues of its group and flushes
**                          them; owns work_buffer; reads the atomics and may
**                          change playing and repeat at the end of a track.
**   the audio thread       pops, ungets and recycles blocks, writes time_text
**                          and shown_position_s; takes no other lock, and
**                          never allocates or frees (blocks are recycled
**                          through free_blocks).
**
** Locks, outermost first where they nest:
**   cache_registry_lock (io/cache_registry.h)
**   innermost, never held together with each other or with the lock above:
**     peak_store_lock (io/peak_store.h)
**     deck_queue_lock, one per deck (engine/block_queue.h): guards queued,
**       free_blocks, the writes of queued_bytes and the deck's time_text;
**       held for list steps only, never while samples are copied or mixed.
**
** Atomic values, shared without a lock:
**   Deck: playing, halted, shift_ratio, tempo_ratio, repeat,
**         shown_position_s (each written by one thread, read by others).
**   BlockQueue: queued_bytes (written under deck_queue_lock, read by the
**         feeder without it).
*/
