// A plug-in whose import of fixture_absent.dll cannot be resolved.
#include "plugin_api/plugin_host_info.h"

extern "C" __declspec(dllimport) int fixture_absent_function(void);

extern "C" __declspec(dllexport) int vorn_plugin_entry(HMODULE module, PluginHostInfo *host) {
    return fixture_absent_function();
}
