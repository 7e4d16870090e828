// How a UTF-8 text reaches a Win32 call that has a wide and an ANSI form: the
// wide call when path_needs_wide_api() says so and the text converts (paths
// with the long-path prefix when long enough), else the ANSI call with the
// bytes as they are. One rule for the toolkit wrappers, the file reader and
// writer and every other file call. Pure functions; any thread.
#pragma once
#include <wchar.h>

#include "toolkit/base/utf8.h"

// Rewrites a NUL-terminated UTF-16 path of 256 or more units in place:
// "C:..." gets "\\?\" in front, "\\server..." becomes "\\?\UNC\server...",
// and every '/' after the prefix becomes '\'. Shorter, relative and already
// prefixed ("\\?\...") paths are left unchanged. The buffer must have room for
// 6 more units.
void add_long_path_prefix(wchar_t *path);

// A text converted for one wide call: short ones live in `fixed`, longer ones
// on the heap; `text` points at whichever holds it (null when the conversion
// failed). Always leaves at least 10 spare units for the prefix.
struct WidePath {
    wchar_t fixed[1024];
    wchar_t *heap;
    wchar_t *text;
};

// What a conversion is for: a path gets the long-path prefix, other text
// (a window title, the current directory) stays as it is.
enum WideTextKind {
    kWideTextPath,
    kWideTextPlain
};

// Converts with MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS) and, for a
// path, applies add_long_path_prefix. False when the text is not valid UTF-8
// (or memory ran out); the WidePath must be destroyed either way.
bool wide_path_construct(WidePath *path, const char *utf8_text, WideTextKind kind = kWideTextPath);
void wide_path_destroy(WidePath *path);

// The one wide-else-ANSI branch. Calls wide_call(const wchar_t *) with the
// converted text when path_needs_wide_api(utf8_text) and the text converts;
// else ansi_call(const char *) with the bytes as they are, and returns what
// the call returned. A wide call that fails stands: the ANSI form could only
// find another file under the same bytes (a caller that wants the ANSI form
// tried as well calls it from its wide_call).
template <typename WideCall, typename AnsiCall>
auto wide_else_ansi_call(const char *utf8_text, WideTextKind kind, WideCall wide_call, AnsiCall ansi_call)
    -> decltype(ansi_call(utf8_text)) {
    if (path_needs_wide_api(utf8_text)) {
        WidePath wide;
        if (wide_path_construct(&wide, utf8_text, kind)) {
            auto result = wide_call((const wchar_t *)wide.text);
            wide_path_destroy(&wide);
            return result;
        }
        wide_path_destroy(&wide);
    }
    return ansi_call(utf8_text);
}
