// The engine as the program builds it, for the end-to-end tests: the peak
// store, the disk I/O manager and the render system with the program's
// prefill hooks, published in their globals, and torn down in the program's
// order (the engine, then the loads, then the peaks).
#pragma once

#include "engine/render_system.h"
#include "io/disk_io_manager.h"

struct EngineRig {
    DiskIoManager *manager = nullptr;
    RenderSystem system = {};
    bool built = false; // the render system was constructed
};

// Builds every part; false when one could not be made (what was made is
// still torn down by engine_rig_stop).
bool engine_rig_start(EngineRig *rig);
// Tears down what engine_rig_start made; safe after a failed start.
void engine_rig_stop(EngineRig *rig);
