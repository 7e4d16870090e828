// The object's device comes from g_audio_device_open as it is when the
// factory runs, which lets the recording output of the tests put its own
// device there before the host creates an object.
#include "plugins/audio/audio_plugin_host.h"

#include "plugin_api/service_records.h"
#include "plugins/audio/device_streamer.h"

// All null until the entry fetches them, so a request read earlier falls back to WaveOut, 44100
// Hz, bit depth 0 and 2 channels.
AudioHostFunctions g_audio_host_functions = {nullptr, nullptr, nullptr, nullptr, nullptr};
// While null, audio_plugin_host_register refuses to register, so an entry must pick a device
// first.
AudioDeviceOpenFunction g_audio_device_open = nullptr;

void audio_plugin_read_request(AudioDeviceRequest *request) {
    const AudioHostFunctions *host = &g_audio_host_functions;
    *request = AudioDeviceRequest();
    int system = host->get_audio_system ? host->get_audio_system() : kAudioSystemWaveOut;
    // A host value outside 0-2, such as 5, becomes WaveOut.
    request->audio_system = (system >= kAudioSystemWaveOut && system <= kAudioSystemWasapi) ? system : 0;
    request->exclusive = request->audio_system == kAudioSystemWasapi && host->get_wasapi_exclusive_mode &&
                         host->get_wasapi_exclusive_mode();
    if (request->audio_system == kAudioSystemWasapi && !request->exclusive)
        return;
    double rate = host->get_sample_rate ? host->get_sample_rate() : 44100.0;
    int bit_depth = host->get_bit_depth ? host->get_bit_depth() : 0;
    int channels = host->get_output_channels ? host->get_output_channels() : 2;
    // 48000.9 gives 48000, while 0, a negative rate or NaN fails the range test and gives 44100; a
    // channel count of 0 or less gives 2.
    request->format.sample_rate = (rate >= 1.0 && rate < 1e7) ? (int)rate : 44100;
    request->format.channel_count = channels > 0 ? channels : 2;
    request->format.encoding = (bit_depth >= 0 && bit_depth <= 3) ? (SampleEncoding)bit_depth : kSampleInt16;
}

static AudioStreamer *create_audio_output() {
    return device_streamer_create(g_audio_device_open, audio_plugin_read_request);
}

// register_service stores only this address, so the record has static storage and lives as long as
// the DLL.
static AudioStreamerServiceRecord g_audio_streamer_record = {create_audio_output};

bool audio_plugin_fetch_host_functions(PluginHostInfo *host) {
    // The ABI version is checked before get_host_function or register_service is called through
    // the record.
    if (!host || host->abi_version != kPluginAbiVersion || !host->get_host_function || !host->register_service)
        return false;
    AudioHostFunctions *functions = &g_audio_host_functions;
    functions->get_audio_system = (VORN_GetAudioSystemFn)host->get_host_function(kHostGetAudioSystem);
    functions->get_wasapi_exclusive_mode =
        (VORN_GetWASAPIExclusiveModeFn)host->get_host_function(kHostGetWASAPIExclusiveMode);
    functions->get_sample_rate =
        (VORN_GetAudioDeviceSamplerateFn)host->get_host_function(kHostGetAudioDeviceSamplerate);
    functions->get_bit_depth = (VORN_GetAudioDeviceBitDepthFn)host->get_host_function(kHostGetAudioDeviceBitDepth);
    functions->get_output_channels =
        (VORN_GetAudioDeviceOutputChannelsFn)host->get_host_function(kHostGetAudioDeviceOutputChannels);
    // Functions fetched before a missing one stay set; audio_plugin_read_request checks each one
    // for null anyway.
    return functions->get_audio_system && functions->get_wasapi_exclusive_mode && functions->get_sample_rate &&
           functions->get_bit_depth && functions->get_output_channels;
}

int audio_plugin_host_register(PluginHostInfo *host) {
    // Nothing is fetched or registered when no device opener was set.
    if (!g_audio_device_open || !audio_plugin_fetch_host_functions(host))
        return 0;
    host->register_service(kServiceTypeAudioStreamer, &g_audio_streamer_record);
    return 1;
}
