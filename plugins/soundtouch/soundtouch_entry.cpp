// The entry of vorn-soundtouch.dll: registers "pitch_shift:soundtouch". It
// needs no host function. Runs once on the host's user-interface thread.
#include "plugin_api/plugin_host_info.h"
#include "plugin_api/service_records.h"
#include "plugins/soundtouch/soundtouch_shifter.h"

static PitchShifterServiceRecord g_pitch_shifter_record = {soundtouch_shifter_create};

// 1 once the service was handed to the host; 0 (nothing registered) for a
// null host record, another ABI version or a missing host call.
extern "C" __declspec(dllexport) int vorn_plugin_entry(HMODULE module, PluginHostInfo *host) {
    if (!host || host->abi_version != kPluginAbiVersion || !host->register_service)
        return 0;
    host->register_service(kServiceTypePitchShifter, &g_pitch_shifter_record);
    return 1;
}
