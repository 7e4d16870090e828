// Peak store.
//
// A buffer goes: hidden and empty (construction, preallocation, reservation
// at the start of a load, clear at an unload) -> filled while hidden (disk
// I/O thread) -> visible (attach by a feeder thread) -> hidden and empty at
// the next load or clear of its slot. Storage, once allocated, stays with the
// buffer and is reused until the store is destroyed, so the first loads after
// a preallocation allocate nothing.
#include "io/peak_store.h"

#include <math.h>
#include <stdlib.h>

PeakStore *g_peak_store = nullptr;

PeakStore *peak_store_construct() {
    PeakStore *store = (PeakStore *)calloc(1, sizeof(PeakStore));
    if (!store)
        return nullptr;
    for (int i = 0; i < kDeckCount + kSamplerCount; i++) {
        PeakBuffer *buffer = (PeakBuffer *)calloc(1, sizeof(PeakBuffer));
        if (!buffer) {
            for (int j = 0; j < kDeckCount; j++)
                free(store->deck_buffers[j]);
            for (int j = 0; j < kSamplerCount; j++)
                free(store->sampler_buffers[j]);
            free(store);
            return nullptr;
        }
        if (i < kDeckCount)
            store->deck_buffers[i] = buffer;
        else
            store->sampler_buffers[i - kDeckCount] = buffer;
    }
    InitializeCriticalSection(&store->peak_store_lock);
    return store;
}

void peak_store_destroy(PeakStore *store) {
    if (!store)
        return;
    for (int i = 0; i < kDeckCount; i++) {
        free(store->deck_buffers[i]->values);
        free(store->deck_buffers[i]);
    }
    for (int i = 0; i < kSamplerCount; i++) {
        free(store->sampler_buffers[i]->values);
        free(store->sampler_buffers[i]);
    }
    DeleteCriticalSection(&store->peak_store_lock);
    free(store);
}

void peak_store_lock(PeakStore *store) {
    EnterCriticalSection(&store->peak_store_lock);
}

void peak_store_unlock(PeakStore *store) {
    LeaveCriticalSection(&store->peak_store_lock);
}

PeakBuffer *peak_store_buffer(PeakStore *store, bool is_deck, int index) {
    if (!store)
        return nullptr;
    if (is_deck)
        return index >= 0 && index < kDeckCount ? store->deck_buffers[index] : nullptr;
    return index >= 0 && index < kSamplerCount ? store->sampler_buffers[index] : nullptr;
}

// Storage for byte_count / 4 floats, growing the array when it is smaller.
// Hides and empties the buffer; a failed allocation leaves it without storage.
// Called with the lock held.
static bool buffer_reserve(PeakBuffer *buffer, uint64_t byte_count) {
    buffer->generation++;
    buffer->visible = false;
    buffer->count = 0;
    uint64_t float_count = byte_count / 4;
    if (buffer->values && buffer->capacity >= float_count)
        return true;
    // Never ask the allocator for a zero-byte block: it may answer null.
    size_t request = byte_count > 0 && byte_count <= SIZE_MAX ? (size_t)byte_count : 1;
    float *values = byte_count <= SIZE_MAX ? (float *)realloc(buffer->values, request) : nullptr;
    if (!values) {
        free(buffer->values);
        buffer->values = nullptr;
        buffer->capacity = 0;
        return false;
    }
    buffer->values = values;
    buffer->capacity = float_count;
    return true;
}

void peak_store_preallocate(PeakStore *store, double seconds) {
    if (!store)
        return;
    // 400 pairs of two 4-byte floats per second: 3200 bytes.
    double whole_seconds = floor(seconds) + 10.0;
    if (!(whole_seconds >= 300.0))
        whole_seconds = 300.0;
    double bytes = whole_seconds * 400.0 * 2.0 * 4.0;
    // Beyond 2^62 bytes no allocation can succeed; the buffers are then left
    // without storage, as after any failed growth.
    uint64_t byte_count = bytes < 4611686018427387904.0 ? (uint64_t)bytes : UINT64_MAX;
    peak_store_lock(store);
    for (int i = 0; i < kDeckCount + kSamplerCount; i++) {
        peak_store_lock(store);
        PeakBuffer *buffer = i < kDeckCount ? store->deck_buffers[i] : store->sampler_buffers[i - kDeckCount];
        buffer_reserve(buffer, byte_count);
        peak_store_unlock(store);
    }
    peak_store_unlock(store);
}

bool peak_store_reserve(PeakStore *store, uint64_t byte_count, bool is_deck, int index) {
    PeakBuffer *buffer = peak_store_buffer(store, is_deck, index);
    if (!buffer)
        return false;
    peak_store_lock(store);
    bool ok = buffer_reserve(buffer, byte_count);
    peak_store_unlock(store);
    return ok;
}

void peak_store_append(PeakStore *store, float first, float second, bool is_deck, int index) {
    PeakBuffer *buffer = peak_store_buffer(store, is_deck, index);
    if (!buffer)
        return;
    peak_store_lock(store);
    if (buffer->count + 2 <= buffer->capacity) {
        buffer->values[buffer->count] = first;
        buffer->values[buffer->count + 1] = second;
        buffer->count += 2;
        buffer->generation++;
    }
    peak_store_unlock(store);
}

void peak_store_clear(PeakStore *store, bool is_deck, int index) {
    PeakBuffer *buffer = peak_store_buffer(store, is_deck, index);
    if (!buffer)
        return;
    peak_store_lock(store);
    if (buffer->values) {
        buffer->count = 0;
        buffer->visible = false;
        buffer->generation++;
    }
    peak_store_unlock(store);
}

void peak_store_show(PeakStore *store, bool is_deck, int index) {
    PeakBuffer *buffer = peak_store_buffer(store, is_deck, index);
    if (!buffer)
        return;
    peak_store_lock(store);
    if (buffer->values && buffer->count > 0 && !buffer->visible) {
        buffer->visible = true;
        buffer->generation++;
    }
    peak_store_unlock(store);
}
