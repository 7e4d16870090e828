// Every wrapper converts its UTF-8 texts only when the wide API is chosen, and
// falls back to the ANSI call with the bytes as they are when a conversion
// fails (the text was not valid UTF-8 after all). Texts the system hands back
// (module and directory names, window texts, profile strings) are always read
// through the wide API and converted to UTF-8.
#include "toolkit/base/win32_utf8.h"

#include <shellapi.h>
#include <stdlib.h>
#include <string.h>

#include "toolkit/base/utf8.h"
#include "toolkit/base/wide_path.h"

LoadLibraryCalls g_load_library_calls = {LoadLibraryW, LoadLibraryA};
MessageBoxFunction g_message_box_function = message_box_utf8_real;
ShellExecuteFunction g_shell_execute_function = shell_execute_utf8_real;

// Converts the count texts (null stays null) for one wide call. False, with
// nothing left allocated, when any conversion fails.
static bool widen_all(const char *const *texts, wchar_t **wide, int count) {
    for (int i = 0; i < count; i++) {
        wide[i] = nullptr;
        if (texts[i] && !(wide[i] = utf8_to_wide_alloc(texts[i]))) {
            for (int j = 0; j < i; j++)
                free(wide[j]);
            return false;
        }
    }
    return true;
}

static void free_all(wchar_t **wide, int count) {
    for (int i = 0; i < count; i++)
        free(wide[i]);
}

static bool any_wants_wide_api(const char *const *texts, int count) {
    for (int i = 0; i < count; i++)
        if (path_needs_wide_api(texts[i]))
            return true;
    return false;
}

// Stores wide text as UTF-8 in out; false (out unchanged) when that fails.
static bool set_from_wide(Utf8String *out, const wchar_t *wide) {
    char *utf8 = wide_to_utf8_alloc(wide);
    bool ok = utf8 && utf8_string_set(out, utf8);
    free(utf8);
    return ok;
}

HMODULE load_library_utf8(const char *path) {
    if (!path)
        return nullptr;
    // A failed wide load tries the ANSI form as well.
    return wide_else_ansi_call(
        path, kWideTextPath,
        [&](const wchar_t *wide_path) {
            HMODULE module = g_load_library_calls.load_library_w(wide_path);
            return module ? module : g_load_library_calls.load_library_a(path);
        },
        g_load_library_calls.load_library_a);
}

bool get_module_file_name_utf8(HMODULE module, Utf8String *out) {
    // The call truncates silently and returns the buffer size; grow and retry.
    // 32768 units is the longest path Windows knows.
    for (DWORD unit_count = MAX_PATH; unit_count <= 65536; unit_count *= 2) {
        wchar_t *wide = (wchar_t *)malloc(sizeof(wchar_t) * unit_count);
        if (!wide)
            return false;
        DWORD written = GetModuleFileNameW(module, wide, unit_count);
        bool ok = false, done = written == 0 || written < unit_count;
        if (written > 0 && written < unit_count) {
            wide[written] = 0;
            ok = set_from_wide(out, wide);
        }
        free(wide);
        if (done)
            return ok;
    }
    return false;
}

int message_box_utf8(HWND owner, const char *text, const char *caption, UINT type) {
    return g_message_box_function(owner, text, caption, type);
}

// text with a no-break space (U+00A0) at the end of every line; null when
// memory ran out.
static char *pad_line_ends(const char *text) {
    static const char kNoBreakSpace[] = "\xC2\xA0";
    size_t line_count = 1;
    for (const char *p = text; *p; p++)
        line_count += *p == '\n';
    size_t byte_count = strlen(text);
    char *padded = (char *)malloc(byte_count + line_count * 2 + 1);
    if (!padded)
        return nullptr;
    char *out = padded;
    for (const char *p = text;; p++) {
        if (*p == '\n' || !*p) {
            memcpy(out, kNoBreakSpace, 2);
            out += 2;
        }
        if (!*p)
            break;
        *out++ = *p;
    }
    *out = 0;
    return padded;
}

// Activates the owner's top-level window again and puts the keyboard focus
// back where it was in it (else on the window itself). The system does this
// when a box ends, but not always under Wine: the keys then reach nothing
// until the user clicks the window.
static void give_focus_back(HWND owner, HWND focus_before) {
    HWND root = owner && IsWindow(owner) && owner != GetDesktopWindow() ? GetAncestor(owner, GA_ROOT) : nullptr;
    if (!root || !IsWindowVisible(root) || !IsWindowEnabled(root))
        return;
    SetForegroundWindow(root);
    SetActiveWindow(root);
    bool back = focus_before && IsWindow(focus_before) && (focus_before == root || IsChild(root, focus_before));
    SetFocus(back ? focus_before : root);
}

int message_box_utf8_real(HWND owner, const char *text, const char *caption, UINT type) {
    HWND focus_before = GetFocus();
    // Wine sizes the box to its widest line and then cuts a few pixels off
    // that line's last character; a trailing no-break space takes the cut.
    char *padded = text ? pad_line_ends(text) : nullptr;
    const char *texts[2] = {padded ? padded : text, caption};
    wchar_t *wide[2];
    int result;
    if (any_wants_wide_api(texts, 2) && widen_all(texts, wide, 2)) {
        result = MessageBoxW(owner, wide[0], wide[1], type);
        free_all(wide, 2);
    } else {
        result = MessageBoxA(owner, text, caption, type);
    }
    free(padded);
    give_focus_back(owner, focus_before);
    return result;
}

HINSTANCE shell_execute_utf8(HWND owner, const char *verb, const char *file, const char *parameters,
                             const char *directory, int show) {
    return g_shell_execute_function(owner, verb, file, parameters, directory, show);
}

HINSTANCE shell_execute_utf8_real(HWND owner, const char *verb, const char *file, const char *parameters,
                                  const char *directory, int show) {
    const char *texts[4] = {verb, file, parameters, directory};
    wchar_t *wide[4];
    if (any_wants_wide_api(texts, 4) && widen_all(texts, wide, 4)) {
        HINSTANCE result = ShellExecuteW(owner, wide[0], wide[1], wide[2], wide[3], show);
        free_all(wide, 4);
        return result;
    }
    return ShellExecuteA(owner, verb, file, parameters, directory, show);
}

bool set_window_text_utf8(HWND window, const char *text) {
    return wide_else_ansi_call(
        text, kWideTextPlain, [&](const wchar_t *wide_text) { return SetWindowTextW(window, wide_text) != 0; },
        [&](const char *ansi_text) { return SetWindowTextA(window, ansi_text ? ansi_text : "") != 0; });
}

bool get_window_text_utf8(HWND window, Utf8String *out) {
    if (!IsWindow(window))
        return false;
    // The length may be an overestimate, never an underestimate.
    int unit_count = GetWindowTextLengthW(window) + 1;
    wchar_t *wide = (wchar_t *)malloc(sizeof(wchar_t) * (size_t)unit_count);
    if (!wide)
        return false;
    int written = GetWindowTextW(window, wide, unit_count);
    wide[written < unit_count ? written : unit_count - 1] = 0;
    bool ok = set_from_wide(out, wide);
    free(wide);
    return ok;
}

int get_private_profile_int_utf8(const char *section, const char *key, int default_value, const char *ini_path) {
    if (!ini_path)
        return default_value;
    const char *texts[3] = {section, key, ini_path};
    wchar_t *wide[3];
    if (utf8_has_multibyte(ini_path) && widen_all(texts, wide, 3)) {
        int result = (int)GetPrivateProfileIntW(wide[0], wide[1], default_value, wide[2]);
        free_all(wide, 3);
        return result;
    }
    return (int)GetPrivateProfileIntA(section, key, default_value, ini_path);
}

// Reads a profile string into a heap buffer, doubling it while the call fills
// it up (the call then returns the size less 1 or 2). Null when memory runs out.
template <typename Char, typename Read> static Char *profile_string_alloc(Read read) {
    for (DWORD unit_count = 256;; unit_count *= 2) {
        Char *buffer = (Char *)malloc(sizeof(Char) * unit_count);
        if (!buffer)
            return nullptr;
        DWORD written = read(buffer, unit_count);
        if (written + 2 < unit_count || unit_count >= (1u << 24)) {
            buffer[written < unit_count ? written : unit_count - 1] = 0;
            return buffer;
        }
        free(buffer);
    }
}

void get_private_profile_string_utf8(const char *section, const char *key, const char *default_value, Utf8String *out,
                                     const char *ini_path) {
    if (!default_value)
        default_value = "";
    if (!ini_path) {
        utf8_string_set(out, default_value);
        return;
    }
    const char *texts[4] = {section, key, default_value, ini_path};
    wchar_t *wide[4];
    if (utf8_has_multibyte(ini_path) && widen_all(texts, wide, 4)) {
        wchar_t *value = profile_string_alloc<wchar_t>([&](wchar_t *buffer, DWORD unit_count) {
            return GetPrivateProfileStringW(wide[0], wide[1], wide[2], buffer, unit_count, wide[3]);
        });
        free_all(wide, 4);
        if (value)
            set_from_wide(out, value);
        free(value);
        return;
    }
    char *value = profile_string_alloc<char>([&](char *buffer, DWORD byte_count) {
        return GetPrivateProfileStringA(section, key, default_value, buffer, byte_count, ini_path);
    });
    if (value)
        utf8_string_set(out, value);
    free(value);
}

bool write_private_profile_string_utf8(const char *section, const char *key, const char *value, const char *ini_path) {
    if (!ini_path)
        return false;
    const char *texts[4] = {section, key, value, ini_path};
    wchar_t *wide[4];
    if (utf8_has_multibyte(ini_path) && widen_all(texts, wide, 4)) {
        bool ok = WritePrivateProfileStringW(wide[0], wide[1], wide[2], wide[3]) != 0;
        free_all(wide, 4);
        return ok;
    }
    return WritePrivateProfileStringA(section, key, value, ini_path) != 0;
}

bool get_current_directory_utf8(Utf8String *out) {
    // Another thread may change the directory between the two calls: retry.
    for (int attempt = 0; attempt < 4; attempt++) {
        DWORD unit_count = GetCurrentDirectoryW(0, nullptr);
        if (unit_count == 0)
            return false;
        wchar_t *wide = (wchar_t *)malloc(sizeof(wchar_t) * unit_count);
        if (!wide)
            return false;
        DWORD written = GetCurrentDirectoryW(unit_count, wide);
        bool ok = written > 0 && written < unit_count && set_from_wide(out, wide);
        free(wide);
        if (ok || written == 0)
            return ok;
    }
    return false;
}

bool set_current_directory_utf8(const char *path) {
    if (!path)
        return false;
    // The current directory takes no long-path prefix.
    return wide_else_ansi_call(path, kWideTextPlain, SetCurrentDirectoryW, SetCurrentDirectoryA) != 0;
}

// Converts the current entry's name; false when that fails.
static bool directory_scan_take_name(DirectoryScan *scan) {
    return set_from_wide(&scan->name, scan->find_data.cFileName);
}

bool get_file_stamp_utf8(const char *path, int64_t *byte_count, uint64_t *write_time) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    bool found = path && wide_else_ansi_call(
                             path, kWideTextPath,
                             [&](const wchar_t *wide_path) {
                                 return GetFileAttributesExW(wide_path, GetFileExInfoStandard, &data) != 0;
                             },
                             [&](const char *ansi_path) {
                                 return GetFileAttributesExA(ansi_path, GetFileExInfoStandard, &data) != 0;
                             });
    if (!found || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    *byte_count = (int64_t)(((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow);
    *write_time = ((uint64_t)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool directory_scan_first(DirectoryScan *scan, const char *folder) {
    scan->find_handle = INVALID_HANDLE_VALUE;
    utf8_string_construct(&scan->name);
    if (!folder)
        return false;
    Utf8String pattern;
    utf8_string_construct(&pattern);
    size_t byte_count = strlen(folder);
    bool has_separator = byte_count > 0 && (folder[byte_count - 1] == '\\' || folder[byte_count - 1] == '/');
    // Always the wide call: the names it hands back are read as UTF-16.
    if (utf8_string_set(&pattern, folder) && utf8_string_append(&pattern, has_separator ? "*" : "\\*")) {
        WidePath wide;
        if (wide_path_construct(&wide, utf8_string_get(&pattern)))
            scan->find_handle = FindFirstFileW(wide.text, &scan->find_data);
        wide_path_destroy(&wide);
    }
    utf8_string_destroy(&pattern);
    if (scan->find_handle == INVALID_HANDLE_VALUE)
        return false;
    if (directory_scan_take_name(scan))
        return true;
    directory_scan_close(scan);
    return false;
}

bool directory_scan_next(DirectoryScan *scan) {
    if (scan->find_handle == INVALID_HANDLE_VALUE)
        return false;
    return FindNextFileW(scan->find_handle, &scan->find_data) && directory_scan_take_name(scan);
}

const char *directory_scan_name(const DirectoryScan *scan) {
    return utf8_string_get(&scan->name);
}

bool directory_scan_is_directory(const DirectoryScan *scan) {
    return scan->find_handle != INVALID_HANDLE_VALUE &&
           (scan->find_data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool directory_scan_is_reparse_point(const DirectoryScan *scan) {
    return scan->find_handle != INVALID_HANDLE_VALUE &&
           (scan->find_data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void directory_scan_close(DirectoryScan *scan) {
    if (scan->find_handle != INVALID_HANDLE_VALUE)
        FindClose(scan->find_handle);
    scan->find_handle = INVALID_HANDLE_VALUE;
    utf8_string_destroy(&scan->name);
}
