// The module path comes from the wide API and the library is loaded through
// the UTF-8 wrapper, so a program folder whose name lies outside the ANSI
// code page still finds its libsndfile.
#include "plugins/waveform/sndfile_binding.h"

#include "toolkit/base/win32_utf8.h"

SfCloseFunction g_sf_close = nullptr;
SfOpenFunction g_sf_open = nullptr;
SfWcharOpenFunction g_sf_wchar_open = nullptr;
SfSetStringFunction g_sf_set_string = nullptr;
SfGetStringFunction g_sf_get_string = nullptr;
SfReadfDoubleFunction g_sf_readf_double = nullptr;
SfOpenVirtualFunction g_sf_open_virtual = nullptr;

static void clear_sndfile_functions() {
    g_sf_close = nullptr;
    g_sf_open = nullptr;
    g_sf_wchar_open = nullptr;
    g_sf_set_string = nullptr;
    g_sf_get_string = nullptr;
    g_sf_readf_double = nullptr;
    g_sf_open_virtual = nullptr;
}

// Through void *: the exports' real types are known only to this module.
static void *find_function(HMODULE library, const char *name) {
    return (void *)GetProcAddress(library, name);
}

bool load_sndfile_library(const char *dll_path) {
    HMODULE library = load_library_utf8(dll_path);
    if (!library)
        return false;
    g_sf_close = (SfCloseFunction)find_function(library, "sf_close");
    g_sf_open = (SfOpenFunction)find_function(library, "sf_open");
    g_sf_wchar_open = (SfWcharOpenFunction)find_function(library, "sf_wchar_open");
    g_sf_set_string = (SfSetStringFunction)find_function(library, "sf_set_string");
    g_sf_get_string = (SfGetStringFunction)find_function(library, "sf_get_string");
    g_sf_readf_double = (SfReadfDoubleFunction)find_function(library, "sf_readf_double");
    g_sf_open_virtual = (SfOpenVirtualFunction)find_function(library, "sf_open_virtual");
    if (g_sf_close && g_sf_open && g_sf_wchar_open && g_sf_set_string && g_sf_get_string && g_sf_readf_double &&
        g_sf_open_virtual)
        return true;
    clear_sndfile_functions();
    FreeLibrary(library);
    return false;
}

bool sndfile_library_path(HMODULE module, Utf8String *out) {
    if (!get_module_file_name_utf8(module, out))
        return false;
    // Keep the folder with its separator; a bare file name keeps nothing.
    const char *text = utf8_string_get(out);
    int keep = 0;
    for (int i = 0; text[i]; i++)
        if (text[i] == '\\' || text[i] == '/')
            keep = i + 1;
    utf8_string_truncate(out, keep);
    return utf8_string_append(out, "libsndfile") && utf8_string_append(out, "\\") &&
           utf8_string_append(out, "libsndfile-1.dll");
}

bool bind_sndfile_library(HMODULE module) {
    Utf8String dll_path;
    utf8_string_construct(&dll_path);
    bool bound = sndfile_library_path(module, &dll_path) && load_sndfile_library(utf8_string_get(&dll_path));
    utf8_string_destroy(&dll_path);
    return bound;
}
