// The functions are the host's own; plug-ins fetch them by the names of
// plugin_api/host_functions.h, whose signatures they must match exactly.
#include "pluginhost/host_functions.h"

#include "plugin_api/host_functions.h"
#include "pluginhost/host_function_table.h"
#include "prefs/preference_getters.h"

// Each host_get_ function asks its preference getter anew at every call, so a plug-in sees a
// changed preference on its next call. Its signature must stay equal to its typedef in
// plugin_api/host_functions.h.
static double host_get_audio_device_samplerate() {
    return get_pref_audio_device_samplerate();
}

static int host_get_audio_device_bit_depth() {
    return get_pref_audio_device_bit_depth();
}

static int host_get_audio_device_output_channels() {
    return get_pref_audio_device_output_channels();
}

// Answers through the caller's three pointers and returns nothing; the plug-in owns the ints they
// point to.
static void host_get_disk_read_mode(int *mode, int *buffer_size, int *buffer_count) {
    get_pref_disk_read_mode(mode, buffer_size, buffer_count);
}

static void host_get_disk_write_mode(int *mode, int *buffer_size, int *min_buffers, int *max_buffers) {
    get_pref_disk_write_mode(mode, buffer_size, min_buffers, max_buffers);
}

static int host_get_disk_io_priority() {
    return get_pref_disk_io_priority();
}

static int host_get_disk_io_sleepstep() {
    return get_pref_disk_io_sleepstep();
}

static int host_get_antidote_bit_depth() {
    return get_pref_antidote_bit_depth();
}

// The int is whatever get_pref_audio_system returns; the host adds no mapping of its own.
static int host_get_audio_system() {
    return get_pref_audio_system();
}

// bool here is one byte, the size the plug-in side's typedef assumes.
static void host_get_resample_mode(bool *interp, int *filter_count, bool *sinc, int *sinc_size, int *sinc_interp_size) {
    get_pref_resample_mode(interp, filter_count, sinc, sinc_size, sinc_interp_size);
}

static bool host_get_wasapi_exclusive_mode() {
    return get_pref_wasapi_exclusive_mode();
}

// Called by load_plugins before the first plug-in entry runs, since entries may fetch these
// functions at once. Calling it again only replaces each function under its existing name.
void register_host_functions() {
    // Each pointer is checked against the plug-in side's typedef.
    VORN_GetAudioDeviceSamplerateFn samplerate = host_get_audio_device_samplerate;
    VORN_GetAudioDeviceBitDepthFn bit_depth = host_get_audio_device_bit_depth;
    VORN_GetAudioDeviceOutputChannelsFn output_channels = host_get_audio_device_output_channels;
    VORN_GetDiskReadModeFn disk_read_mode = host_get_disk_read_mode;
    VORN_GetDiskWriteModeFn disk_write_mode = host_get_disk_write_mode;
    VORN_GetDiskIOPriorityFn disk_io_priority = host_get_disk_io_priority;
    VORN_GetDiskIOSleepStepFn disk_io_sleepstep = host_get_disk_io_sleepstep;
    VORN_GetAntidoteBitDepthFn antidote_bit_depth = host_get_antidote_bit_depth;
    VORN_GetAudioSystemFn audio_system = host_get_audio_system;
    VORN_GetResampleModeFn resample_mode = host_get_resample_mode;
    VORN_GetWASAPIExclusiveModeFn wasapi_exclusive_mode = host_get_wasapi_exclusive_mode;

    // The pointers are stored as void *, and a plug-in casts what get_host_function returns back
    // to the matching typedef before calling it. An insert that runs out of memory leaves that
    // name out, and its lookup then gives null.
    host_function_table_insert(kHostGetAudioDeviceSamplerate, (void *)samplerate);
    host_function_table_insert(kHostGetAudioDeviceBitDepth, (void *)bit_depth);
    host_function_table_insert(kHostGetAudioDeviceOutputChannels, (void *)output_channels);
    host_function_table_insert(kHostGetDiskReadMode, (void *)disk_read_mode);
    host_function_table_insert(kHostGetDiskWriteMode, (void *)disk_write_mode);
    host_function_table_insert(kHostGetDiskIOPriority, (void *)disk_io_priority);
    host_function_table_insert(kHostGetDiskIOSleepStep, (void *)disk_io_sleepstep);
    host_function_table_insert(kHostGetAntidoteBitDepth, (void *)antidote_bit_depth);
    host_function_table_insert(kHostGetAudioSystem, (void *)audio_system);
    host_function_table_insert(kHostGetResampleMode, (void *)resample_mode);
    host_function_table_insert(kHostGetWASAPIExclusiveMode, (void *)wasapi_exclusive_mode);
}
