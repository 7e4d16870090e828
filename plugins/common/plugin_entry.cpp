// The entry checks the host record before touching anything, binds the
// format's libraries, fetches the three host functions by name and registers
// both services only when everything is present: a plug-in is either fully
// usable or absent from every lookup.
#include "plugins/common/plugin_entry.h"

#include <string.h>

#include "plugin_api/input_source.h"
#include "plugin_api/service_records.h"
#include "plugin_api/tag_source.h"
#include "plugins/common/file_name.h"
#include "plugins/common/plugin_format.h"

VORN_GetAudioDeviceSamplerateFn g_get_audio_device_samplerate = nullptr;
VORN_GetDiskReadModeFn g_get_disk_read_mode = nullptr;
VORN_GetResampleModeFn g_get_resample_mode = nullptr;

static InputServiceRecord s_input_service_record = {create_input_by_type, create_input_for_file};
static TagServiceRecord s_tag_service_record = {create_tag_for_file};

bool plugin_format_unavailable(HMODULE module) {
    return false;
}

extern "C" __declspec(dllexport) int vorn_plugin_entry(HMODULE module, PluginHostInfo *host) {
    if (!host || host->abi_version != kPluginAbiVersion || !host->get_host_function)
        return 0;
    bool bound = !g_plugin_format.bind_libraries || g_plugin_format.bind_libraries(module);
    g_get_audio_device_samplerate =
        (VORN_GetAudioDeviceSamplerateFn)host->get_host_function(kHostGetAudioDeviceSamplerate);
    g_get_disk_read_mode = (VORN_GetDiskReadModeFn)host->get_host_function(kHostGetDiskReadMode);
    g_get_resample_mode = (VORN_GetResampleModeFn)host->get_host_function(kHostGetResampleMode);
    if (!host->register_service || !g_get_audio_device_samplerate || !g_get_disk_read_mode || !g_get_resample_mode ||
        !bound)
        return 0;
    // The host's answers are not examined: a dropped service is its concern.
    host->register_service(kServiceTypeInput, &s_input_service_record);
    host->register_service(kServiceTypeTag, &s_tag_service_record);
    return 1;
}

InputSource *create_input_by_type(const char *type_name) {
    if (!type_name || !g_plugin_format.input_new)
        return nullptr;
    for (const char *const *name = g_plugin_format.type_names; *name; name++)
        if (strcmp(type_name, *name) == 0)
            return g_plugin_format.input_new();
    return nullptr;
}

// Both file factories: the extension rule, then construct and open; a
// half-opened object is destroyed through its slot 0.
template <typename Object>
static Object *create_for_file(const char *path, Object *(*make)(), bool (*open)(Object *, const char *)) {
    if (!path || !make || !open || !path_extension_is_one_of(path, g_plugin_format.extensions))
        return nullptr;
    Object *object = make();
    if (!object)
        return nullptr;
    if (open(object, path))
        return object;
    object->Destroy(1);
    return nullptr;
}

// Native rates outside this range are not playable files but damaged
// headers: 2 Hz would announce hours of a few kilobytes and decode into
// gigabytes at the device rate, 67 MHz next to nothing.
static const double kLowestNativeRate = 1000.0;
static const double kHighestNativeRate = 1000000.0;

// The format's open, then the checks every format shares.
static bool open_playable(InputSource *source, const char *path) {
    if (!g_plugin_format.input_open(source, path))
        return false;
    double rate = source->GetSampleRate();
    return rate >= kLowestNativeRate && rate <= kHighestNativeRate;
}

InputSource *create_input_for_file(const char *path) {
    return create_for_file(path, g_plugin_format.input_new, g_plugin_format.input_open ? open_playable : nullptr);
}

TagSource *create_tag_for_file(const char *path) {
    return create_for_file(path, g_plugin_format.tag_new, g_plugin_format.tag_load);
}
