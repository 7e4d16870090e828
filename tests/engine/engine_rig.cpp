/*
 * Starts and stops the rig through the program's own subsystem functions, asking only for the
 * engine part.
 */
#include "tests/engine/engine_rig.h"

bool engine_rig_start(EngineRig *rig) {
    return subsystems_start(&rig->subsystems, kSubsystemEngine, nullptr);
}

void engine_rig_stop(EngineRig *rig) {
    subsystems_stop(&rig->subsystems);
}
