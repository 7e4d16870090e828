// Start-up of the plug-in host: fills the host record, enters the host
// functions, loads every DLL of the program's ext folder and runs each
// plug-in's entry. User-interface thread, before any other thread exists.
#pragma once
#include "plugin_api/plugin_host_info.h"
#include "toolkit/base/utf8_string.h"

// The record handed to every plug-in entry; written once by load_plugins.
extern PluginHostInfo g_plugin_host_info;

// Loads the plug-ins of g_program_folder + "ext\" and tells the user which
// libraries and plug-ins failed. When the folder holds no file ending exactly
// in ".dll" it shows a message box and ends the process with exit code 1.
void load_plugins();

// The "Library error" text for a DLL that did not load: "Vorn could not load
// the following library:\n\n" and the path, cut to at most
// kLibraryErrorMaxByteCount bytes at a character boundary.
const int kLibraryErrorMaxByteCount = 1023;
void plugin_library_error_text(const char *path, Utf8String *out);

// Shutdown counterpart: FreeLibrary on every loaded plug-in in table order,
// then empties the module table, the service registry and the host-function
// table. After the message loop, when no other thread runs.
void unload_plugins();
