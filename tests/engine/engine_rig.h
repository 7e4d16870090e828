// The engine as the program builds it, for the end-to-end tests: the engine
// part of the program's subsystems (peak store, disk I/O manager, render
// system with its pre-fill hooks), built and torn down by the program's own
// start and stop functions and published in their globals.
#pragma once

#include "app/subsystems.h"

struct EngineRig {
    Subsystems subsystems;
    // The parts the tests drive, inside the record.
    DiskIoManager *&manager = subsystems.disk_io_manager;
    RenderSystem &system = subsystems.render_system;
};

// Builds the engine part; false when one could not be made (what was made
// is still torn down by engine_rig_stop).
bool engine_rig_start(EngineRig *rig);
// Tears down what engine_rig_start made; safe after a failed start.
void engine_rig_stop(EngineRig *rig);
