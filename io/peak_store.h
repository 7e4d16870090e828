// The waveform peaks of the twelve track slots (4 decks, 8 samplers): filled
// by the disk I/O thread at the end of a load, shown by the feeder thread that
// attaches the track, drawn by the user-interface thread. One recursive lock,
// peak_store_lock, around every access; it is the innermost lock of the
// program and is held for one operation (or one drawn row) only.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "io/track_slots.h"

// Pairs of floats in track order: |first channel|, |second channel| (a mono
// track's value twice), each capped at 1.0.
struct PeakBuffer {
    bool visible;      // drawn only while set and count > 0
    float *values;     // null until storage is first reserved
    uint64_t count;    // floats stored; always even
    uint64_t capacity; // floats the array holds
    // Steps at every change of visible, values or count, so that the view
    // redraws a row's lanes only when its peaks changed (a slot unloaded and
    // loaded again between two looks included).
    uint32_t generation;
};

struct PeakStore {
    PeakBuffer *deck_buffers[kDeckCount];
    PeakBuffer *sampler_buffers[kSamplerCount];
    CRITICAL_SECTION peak_store_lock;
};

// The one store of the program; null while it does not exist. Created and
// destroyed by the waveform view.
extern PeakStore *g_peak_store;

// The 12 buffers hidden and without storage, and the lock. Null when memory
// ran out.
PeakStore *peak_store_construct();
// Frees every buffer and the lock. Only after the disk I/O thread and the
// feeder threads have stopped. Null does nothing.
void peak_store_destroy(PeakStore *store);

// Every operation below addresses a buffer by slot: is_deck with index 0..3,
// else a sampler 0..7. Any other slot (or a null store) addresses nothing:
// the operation does nothing, a reservation fails.

// Room for max(floor(seconds) + 10, 300) seconds of 400 pairs per second in
// every buffer; hides and empties them, never shrinks. A buffer whose growth
// fails is left without storage.
void peak_store_preallocate(PeakStore *store, double seconds);
// Hides the buffer and empties it with room for byte_count / 4 floats,
// growing it when needed. False (buffer left without storage) when memory ran
// out.
bool peak_store_reserve(PeakStore *store, uint64_t byte_count, bool is_deck, int index);
// Stores one pair when it fits, else drops it.
void peak_store_append(PeakStore *store, float first, float second, bool is_deck, int index);
// Hides and empties a buffer that has storage.
void peak_store_clear(PeakStore *store, bool is_deck, int index);
// Makes a buffer visible when it has storage and holds at least one value
// (at attach time).
void peak_store_show(PeakStore *store, bool is_deck, int index);

// For the waveform view: hold the lock from the visibility test to the end of
// the row, and read the buffer's fields in between.
void peak_store_lock(PeakStore *store);
void peak_store_unlock(PeakStore *store);
PeakBuffer *peak_store_buffer(PeakStore *store, bool is_deck, int index);
