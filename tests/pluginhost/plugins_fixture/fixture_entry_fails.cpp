// A plug-in that registers a "tag" service and then reports failure; its
// registration must stay.
#include "plugin_api/plugin_host_info.h"
#include "plugin_api/service_records.h"
#include "tests/pluginhost/plugins_fixture/fixture_log.h"

FIXTURE_LOG_ATTACH()

static TagSource *create_tag(const char *path) {
    fixture_log("entry_fails:create_tag");
    return nullptr;
}

static TagServiceRecord g_tag_record = {create_tag};

extern "C" __declspec(dllexport) void *fixture_tag_record(void) {
    return &g_tag_record;
}

extern "C" __declspec(dllexport) int vorn_plugin_entry(HMODULE module, PluginHostInfo *host) {
    fixture_log_module("entry", module);
    host->register_service(kServiceTypeTag, &g_tag_record);
    return 0;
}
