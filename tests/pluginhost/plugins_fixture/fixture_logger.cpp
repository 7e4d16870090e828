// A plug-in that only reports its entry call and succeeds.
#include "plugin_api/plugin_host_info.h"
#include "tests/pluginhost/plugins_fixture/fixture_log.h"

FIXTURE_LOG_ATTACH()

extern "C" __declspec(dllexport) int vorn_plugin_entry(HMODULE module, PluginHostInfo *host) {
    fixture_log_module("entry", module);
    return 1;
}
