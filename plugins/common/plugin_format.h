// What each input plug-in's format part hands the shared framework: its type
// names, extensions, library binding and object constructors. Defined once
// in every plug-in DLL as g_plugin_format; read-only, any thread.
#pragma once
#include <windows.h>

class InputSource;
class TagSource;

struct PluginFormat {
    // create_input_by_type accepts exactly these texts (byte for byte).
    const char *const *type_names; // null-terminated list
    // Both file factories accept these extensions (ASCII case folded).
    const char *const *extensions; // null-terminated list
    // Runs inside the entry once the host record has passed its checks; the
    // plug-in registers nothing when it returns false. Null: nothing to bind.
    bool (*bind_libraries)(HMODULE module);
    // A new decoder with the values of an object not yet opened; null when
    // memory ran out.
    InputSource *(*input_new)(void);
    // Opens a new decoder on path; on false the factory destroys it.
    bool (*input_open)(InputSource *source, const char *path);
    // A new, empty tag object; null when memory ran out.
    TagSource *(*tag_new)(void);
    // Loads a new tag object from path; on false the factory destroys it.
    bool (*tag_load)(TagSource *tag, const char *path);
};

extern const PluginFormat g_plugin_format;

// bind_libraries of a plug-in whose decoder is not part of this build: its
// entry returns 0 and it registers nothing, so its files go to other plug-ins.
bool plugin_format_unavailable(HMODULE module);
