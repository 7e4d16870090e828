#include "tests/engine/engine_rig.h"

#include "io/peak_store.h"

bool engine_rig_start(EngineRig *rig) {
    g_peak_store = peak_store_construct();
    if (!g_peak_store)
        return false;
    rig->manager = disk_io_manager_construct();
    if (!rig->manager)
        return false;
    g_disk_io_manager = rig->manager;
    rig->built = render_system_construct(&rig->system) != nullptr;
    if (!rig->built)
        return false;
    rig->system.deck_prefill_hook.store(on_decks_prefill);
    rig->system.sampler_prefill_hook.store(on_samplers_prefill);
    g_render_system = &rig->system;
    return true;
}

void engine_rig_stop(EngineRig *rig) {
    g_render_system = nullptr;
    if (rig->built)
        render_system_destroy(&rig->system);
    rig->built = false;
    g_disk_io_manager = nullptr;
    if (rig->manager)
        disk_io_manager_destroy(rig->manager);
    rig->manager = nullptr;
    peak_store_destroy(g_peak_store);
    g_peak_store = nullptr;
}
