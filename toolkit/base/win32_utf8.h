// UTF-8 wrappers of the Win32 calls the program makes with text. Each picks
// the wide API when path_needs_wide_api() says so, else the ANSI API with the
// bytes as they are. Message boxes and ShellExecute go through replaceable
// function pointers so that tests record them instead of showing windows.
// Any thread, except the window-text calls (the window's thread).
#pragma once
#include <stdint.h>
#include <windows.h>
#include "toolkit/base/utf8_string.h"

// LoadLibrary: the wide call gets the long-path prefix at 256 or more UTF-16
// units; when it fails, LoadLibraryA is tried with the text as it is.
HMODULE load_library_utf8(const char *path);
// The two calls behind load_library_utf8; tests replace them and restore them.
struct LoadLibraryCalls {
    HMODULE(WINAPI *load_library_w)(LPCWSTR path);
    HMODULE(WINAPI *load_library_a)(LPCSTR path);
};
extern LoadLibraryCalls g_load_library_calls;

// Full path of a module file (GetModuleFileNameW, converted; null: the
// program). False on failure.
bool get_module_file_name_utf8(HMODULE module, Utf8String *out);

// Message boxes: every message box of the program goes through here. A box
// with an owner gives the owner's top-level window the activation and the
// keyboard focus back (where it was in that window) when it closes.
typedef int (*MessageBoxFunction)(HWND owner, const char *text, const char *caption, UINT type);
int message_box_utf8(HWND owner, const char *text, const char *caption, UINT type);
// The real call; tests replace g_message_box_function and restore it.
int message_box_utf8_real(HWND owner, const char *text, const char *caption, UINT type);
extern MessageBoxFunction g_message_box_function;

// ShellExecute through a replaceable function, like message boxes.
typedef HINSTANCE (*ShellExecuteFunction)(HWND owner, const char *verb, const char *file, const char *parameters,
                                          const char *directory, int show);
HINSTANCE shell_execute_utf8(HWND owner, const char *verb, const char *file, const char *parameters,
                             const char *directory, int show);
HINSTANCE shell_execute_utf8_real(HWND owner, const char *verb, const char *file, const char *parameters,
                                  const char *directory, int show);
extern ShellExecuteFunction g_shell_execute_function;

// Window texts; reading always uses the wide API.
bool set_window_text_utf8(HWND window, const char *text);
bool get_window_text_utf8(HWND window, Utf8String *out);

// .ini profile strings and integers. These choose the wide API by the ini
// path alone (a valid multibyte sequence in it); then every text is converted,
// and when a conversion fails the ANSI call gets the bytes as they are. A null
// ini path reads the default and writes nothing (it would mean win.ini).
int get_private_profile_int_utf8(const char *section, const char *key, int default_value, const char *ini_path);
void get_private_profile_string_utf8(const char *section, const char *key, const char *default_value, Utf8String *out,
                                     const char *ini_path);
bool write_private_profile_string_utf8(const char *section, const char *key, const char *value, const char *ini_path);

// Current directory.
bool get_current_directory_utf8(Utf8String *out);
bool set_current_directory_utf8(const char *path);

// A file's size in bytes and last-write time (FILETIME as one number, 100 ns
// units since 1601), by the path rule; false (both left alone) when the file
// cannot be examined or is a folder.
bool get_file_stamp_utf8(const char *path, int64_t *byte_count, uint64_t *write_time);

// One-level directory scan (FindFirstFile/FindNextFile with pattern "*",
// through the wide API). Names are UTF-8; "." and ".." are reported too.
struct DirectoryScan {
    HANDLE find_handle;
    WIN32_FIND_DATAW find_data;
    Utf8String name;
};
// Starts a scan of folder (with or without a trailing separator); false when
// the folder cannot be read. The first entry is then current. Call
// directory_scan_close afterwards whatever this returned.
bool directory_scan_first(DirectoryScan *scan, const char *folder);
// Moves to the next entry; false at the end.
bool directory_scan_next(DirectoryScan *scan);
const char *directory_scan_name(const DirectoryScan *scan);
bool directory_scan_is_directory(const DirectoryScan *scan);
// A junction, symbolic link or other reparse point: a walk of a folder tree
// that descends into one can meet its own folders again.
bool directory_scan_is_reparse_point(const DirectoryScan *scan);
void directory_scan_close(DirectoryScan *scan);
