// Counting (and on request failing) replacements of g_engine_memory for the
// engine tests. Counters are atomic: the two-thread queue test allocates on
// one thread while the other pops.
#pragma once
#include <atomic>

struct EngineMemoryProbe {
    std::atomic<int> calls{0};   // allocate and reallocate calls
    std::atomic<int> live{0};    // blocks allocated and not yet released
    std::atomic<int> fail_at{0}; // the call number that fails (1-based); 0: none
};
extern EngineMemoryProbe g_engine_memory_probe;

// Installs the counting functions and clears the probe.
void engine_memory_probe_install();
// Puts the real functions back.
void engine_memory_probe_remove();
