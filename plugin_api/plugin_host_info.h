// The host record every plug-in entry receives, and the entry's signature.
// Shared by the program and every plug-in DLL; the host fills the record once
// on the user-interface thread before the first entry runs, read-only after.
#pragma once
#include <stdint.h>
#include <windows.h>

// A plug-in refuses to load unless abi_version is exactly this.
constexpr int32_t kPluginAbiVersion = 120;

// Export every plug-in DLL provides, looked up by this name.
constexpr char kPluginEntryName[] = "vorn_plugin_entry";

// Registers service_record under type_name (copied by the host). 0 when
// either argument is null, else 1. Only valid while the entry runs.
typedef int (*RegisterServiceFunction)(const char *type_name, void *service_record);
// The host function registered under name (exact, case-sensitive), or null.
typedef void *(*GetHostFunctionFunction)(const char *name);

// Fields in this order with natural alignment: 0 abi_version (4 bytes, then
// 4 bytes padding), 8 host_context, 16 register_service, 24 get_host_function.
struct PluginHostInfo {
    int32_t abi_version; // 120
    void *host_context;  // always null; never to be used
    RegisterServiceFunction register_service;
    GetHostFunctionFunction get_host_function;
};

// int vorn_plugin_entry(HMODULE module_of_the_dll_itself, PluginHostInfo *host):
// nonzero when the plug-in loaded.
typedef int (*PluginEntryFunction)(HMODULE module, PluginHostInfo *host);
