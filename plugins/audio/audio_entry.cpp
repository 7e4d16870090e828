// The entry of vorn-audio.dll: the system's WaveOut, DirectSound or WASAPI
// device behind the "audio_streamer" service. Runs once on the host's
// user-interface thread.
#include "plugins/audio/audio_plugin_host.h"

// 1 once "audio_streamer" was handed to the host; 0 (nothing registered)
// for a null host record, another ABI version, or a missing host call or
// host function.
extern "C" __declspec(dllexport) int vorn_plugin_entry(HMODULE module, PluginHostInfo *host) {
    g_audio_device_open = audio_device_open_system;
    return audio_plugin_host_register(host);
}
