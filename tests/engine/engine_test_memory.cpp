/*
 * Swaps the three g_engine_memory functions for counting ones. Each allocate or reallocate call
 * advances calls, and the call whose number equals fail_at returns null without allocating. live
 * rises for each new block and falls for each release of a non-null pointer. install clears the
 * counters before swapping the functions in.
 */
#include "tests/engine/engine_test_memory.h"

#include <stdlib.h>

#include "engine/block_queue.h"

EngineMemoryProbe g_engine_memory_probe;

static bool probe_fails() {
    int call = ++g_engine_memory_probe.calls;
    // fail_at 0 never matches, since the first call is number 1.
    return call == g_engine_memory_probe.fail_at.load();
}

static void *probe_allocate(size_t byte_count) {
    if (probe_fails())
        return nullptr;
    void *data = malloc(byte_count);
    if (data)
        g_engine_memory_probe.live++;
    return data;
}

static void *probe_reallocate(void *old_data, size_t byte_count) {
    if (probe_fails())
        return nullptr;
    void *data = realloc(old_data, byte_count);
    // Growing an existing block does not add to live; only a realloc from null makes a new block.
    if (data && !old_data)
        g_engine_memory_probe.live++;
    return data;
}

static void probe_release(void *data) {
    if (data)
        g_engine_memory_probe.live--;
    free(data);
}

void engine_memory_probe_install() {
    g_engine_memory_probe.calls = 0;
    g_engine_memory_probe.live = 0;
    g_engine_memory_probe.fail_at = 0;
    g_engine_memory.allocate = probe_allocate;
    g_engine_memory.reallocate = probe_reallocate;
    g_engine_memory.release = probe_release;
}

void engine_memory_probe_remove() {
    engine_memory_restore();
}
