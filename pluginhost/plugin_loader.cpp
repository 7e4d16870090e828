// Every library is loaded before the first entry runs, and the entries run in
// byte order of the full paths, whatever order the folder listing gives. A
// plug-in that fails stays loaded until shutdown and keeps what it registered.
#include "pluginhost/plugin_loader.h"

#include <stdlib.h>
#include <string.h>

#include "pluginhost/host_function_table.h"
#include "pluginhost/host_functions.h"
#include "pluginhost/module_table.h"
#include "prefs/app_folders.h"
#include "pluginhost/service_registry.h"
#include "toolkit/base/string_list.h"
#include "toolkit/base/utf8_string.h"
#include "toolkit/base/win32_utf8.h"

PluginHostInfo g_plugin_host_info = {0, nullptr, nullptr, nullptr};

// True when the path's extension is exactly ".dll" (case-sensitive); a
// separator met before any '.' means there is no extension.
static bool path_has_dll_extension(const char *path) {
    for (const char *p = path + strlen(path); p > path;) {
        --p;
        if (*p == '\\' || *p == '/')
            return false;
        if (*p == '.')
            return strcmp(p, ".dll") == 0;
    }
    return false;
}

static const char *path_file_name(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

// Every file of folder (ending with a separator) whose name ends in ".dll".
static void collect_candidates(const char *folder, StringList *list) {
    Utf8String path;
    utf8_string_construct(&path);
    DirectoryScan scan;
    if (directory_scan_first(&scan, folder)) {
        do {
            if (directory_scan_is_directory(&scan))
                continue;
            // The folder ends with "\", so this is the folder, "\" and the name.
            if (!utf8_string_set(&path, folder) || !utf8_string_append(&path, directory_scan_name(&scan)))
                continue;
            if (path_has_dll_extension(utf8_string_get(&path)))
                string_list_append_copy(list, utf8_string_get(&path));
        } while (directory_scan_next(&scan));
    }
    directory_scan_close(&scan);
    utf8_string_destroy(&path);
}

void plugin_library_error_text(const char *path, Utf8String *out) {
    // Cut to 1023 bytes, but never inside a character: a split one would
    // make the whole text invalid UTF-8, and the box would show it through
    // the ANSI call.
    utf8_string_set(out, "Vorn could not load the following library:\n\n");
    utf8_string_append(out, path);
    utf8_string_truncate_characters(out, kLibraryErrorMaxByteCount);
}

static void load_candidates(const StringList *list) {
    for (int i = 0; i < list->count; i++) {
        const char *path = list->items[i];
        HMODULE module = load_library_utf8(path);
        if (module) {
            module_table_insert(path, module);
            continue;
        }
        Utf8String text;
        utf8_string_construct(&text);
        plugin_library_error_text(path, &text);
        message_box_utf8(nullptr, utf8_string_get(&text), "Library error", MB_OK);
        utf8_string_destroy(&text);
    }
}

// Runs every entry in table order; names the failed ones in one report box.
static void run_plugin_entries() {
    Utf8String report;
    utf8_string_construct(&report);
    utf8_string_set(&report, "Vorn could not load the following plugin:\n\n");
    bool any_failed = false;
    for (int i = 0; i < module_table_count(); i++) {
        HMODULE module = module_table_module_at(i);
        PluginEntryFunction entry = (PluginEntryFunction)(void *)GetProcAddress(module, kPluginEntryName);
        if (entry && entry(module, &g_plugin_host_info) != 0)
            continue;
        any_failed = true;
        utf8_string_append(&report, path_file_name(module_table_path_at(i)));
        utf8_string_append(&report, "\n");
    }
    if (any_failed) {
        utf8_string_append(&report, "\nPress OK to continue with limited functionality.");
        message_box_utf8(nullptr, utf8_string_get(&report), "Plugin error", MB_OK);
    }
    utf8_string_destroy(&report);
}

void load_plugins() {
    g_plugin_host_info.abi_version = kPluginAbiVersion;
    g_plugin_host_info.register_service = register_service;
    g_plugin_host_info.get_host_function = get_host_function;

    register_host_functions();

    Utf8String folder;
    utf8_string_construct(&folder);
    utf8_string_set(&folder, utf8_string_get(&g_program_folder));
    utf8_string_append(&folder, "ext\\");

    // Candidate paths in enumeration order.
    StringList candidates;
    string_list_construct(&candidates);
    collect_candidates(utf8_string_get(&folder), &candidates);
    utf8_string_destroy(&folder);

    if (candidates.count == 0) {
        message_box_utf8(nullptr, "Vorn could not find any plugin. Press OK to exit Vorn.", "Plugin error", MB_OK);
        // The runtime's exit still destroys the global objects.
        exit(1);
    }

    load_candidates(&candidates);
    run_plugin_entries();
    string_list_destroy(&candidates);
}

void unload_plugins() {
    for (int i = 0; i < module_table_count(); i++)
        FreeLibrary(module_table_module_at(i));
    module_table_clear();
    service_registry_clear();
    host_function_table_clear();
}
