// libsndfile bound at run time from the plug-in's own folder: the seven
// functions the plug-in requires, all set or all null. Bound once by the
// entry on the user-interface thread, read-only afterwards (any thread).
#pragma once
#include <wchar.h>
#include <windows.h>

#include <sndfile.h>

#include "toolkit/base/utf8_string.h"

typedef int (*SfCloseFunction)(SNDFILE *sndfile);
typedef SNDFILE *(*SfOpenFunction)(const char *path, int mode, SF_INFO *info);
typedef SNDFILE *(*SfWcharOpenFunction)(const wchar_t *path, int mode, SF_INFO *info);
typedef int (*SfSetStringFunction)(SNDFILE *sndfile, int string_type, const char *text);
typedef const char *(*SfGetStringFunction)(SNDFILE *sndfile, int string_type);
typedef sf_count_t (*SfReadfDoubleFunction)(SNDFILE *sndfile, double *frames, sf_count_t frame_count);
typedef SNDFILE *(*SfOpenVirtualFunction)(SF_VIRTUAL_IO *io, int mode, SF_INFO *info, void *user_data);

// Only sf_open_virtual, sf_readf_double, sf_get_string and sf_close are
// called; the other three must exist in the library all the same.
extern SfCloseFunction g_sf_close;
extern SfOpenFunction g_sf_open;
extern SfWcharOpenFunction g_sf_wchar_open;
extern SfSetStringFunction g_sf_set_string;
extern SfGetStringFunction g_sf_get_string;
extern SfReadfDoubleFunction g_sf_readf_double;
extern SfOpenVirtualFunction g_sf_open_virtual;

// Loads the DLL at dll_path (UTF-8) and resolves the seven functions. When
// the library does not load, or lacks any of them, every pointer stays null,
// the library is freed again and the result is false. A bound library stays
// loaded for the rest of the process.
bool load_sndfile_library(const char *dll_path);

// Where the plug-in expects its libsndfile: the folder of module followed by
// "libsndfile\libsndfile-1.dll". False when the module path is unknown.
bool sndfile_library_path(HMODULE module, Utf8String *out);

// The format's bind step: load_sndfile_library on sndfile_library_path.
bool bind_sndfile_library(HMODULE module);
