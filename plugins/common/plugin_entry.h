// The exported entry of every input plug-in, the three host functions it
// keeps, and the factories of its "input" and "tag" services. The entry runs
// once on the user-interface thread; the factories run on any thread, two at
// once, and read only what the entry wrote.
#pragma once
#include "plugin_api/host_functions.h"
#include "plugin_api/plugin_host_info.h"

class InputSource;
class TagSource;

// Written once by the entry, before any factory can run; null until then.
extern VORN_GetAudioDeviceSamplerateFn g_get_audio_device_samplerate;
extern VORN_GetDiskReadModeFn g_get_disk_read_mode;
extern VORN_GetResampleModeFn g_get_resample_mode;

// 1 once "input" and "tag" were handed to the host; 0 (nothing registered)
// for a null host record, another ABI version, a missing host call or host
// function, or libraries the format could not bind.
extern "C" __declspec(dllexport) int vorn_plugin_entry(HMODULE module, PluginHostInfo *host);

// An unopened decoder when type_name is exactly one of the format's type
// names, else null. The host never calls it.
InputSource *create_input_by_type(const char *type_name);
// A decoder opened on path when the extension rule accepts it and the open
// succeeds, else null (a half-opened object is destroyed).
InputSource *create_input_for_file(const char *path);
// A tag object loaded from path, likewise.
TagSource *create_tag_for_file(const char *path);
