// The host side of an audio output plug-in: the five device host functions it
// fetches in its entry, the request it builds from them at every Open, and the
// registration of its "audio_streamer" service. The entry runs once on the
// host's user-interface thread; the request is read there at each Open.
#pragma once
#include "plugin_api/host_functions.h"
#include "plugin_api/plugin_host_info.h"
#include "plugins/audio/audio_device.h"

// Written once by audio_plugin_host_register; tests may set them directly.
struct AudioHostFunctions {
    VORN_GetAudioSystemFn get_audio_system;
    VORN_GetWASAPIExclusiveModeFn get_wasapi_exclusive_mode;
    VORN_GetAudioDeviceSamplerateFn get_sample_rate;
    VORN_GetAudioDeviceBitDepthFn get_bit_depth;
    VORN_GetAudioDeviceOutputChannelsFn get_output_channels;
};
extern AudioHostFunctions g_audio_host_functions;

// The device settings as the host's functions give them now. WASAPI shared
// mode asks nothing more: the device's mix format decides, and the host's
// rate and channel functions would ask this very output. A bit depth outside
// 0-3 is 16-bit; the rate is the host's number truncated to whole Hz.
void audio_plugin_read_request(AudioDeviceRequest *request);

// Checks the host record and fetches the five functions into
// g_audio_host_functions: false for a null record, another ABI version, or a
// missing host call or function.
bool audio_plugin_fetch_host_functions(PluginHostInfo *host);

// The entry's work: audio_plugin_fetch_host_functions, then registers
// "audio_streamer", whose objects open g_audio_device_open. 1 when
// registered, 0 (nothing registered) otherwise.
int audio_plugin_host_register(PluginHostInfo *host);
