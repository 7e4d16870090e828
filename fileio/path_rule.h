// How a UTF-8 path is handed to Windows: the wide API for multibyte or long
// paths (with the long-path prefix when long enough), else the ANSI API with
// the bytes as they are. Pure functions; any thread.
#pragma once
#include <wchar.h>

// True when the path holds a two-, three- or four-byte UTF-8 sequence
// (a four-byte lead judged by its first two continuation bytes) or is 256
// bytes or longer. Null or empty gives false.
bool path_needs_wide_api(const char *utf8_path);

// Rewrites a NUL-terminated UTF-16 path of 256 or more units in place:
// "C:..." gets "\\?\" in front, "\\server..." becomes "\\?\UNC\server...",
// and every '/' after the prefix becomes '\'. Shorter, relative and already
// prefixed ("\\?\...") paths are left unchanged. The buffer must have room for
// 6 more units.
void add_long_path_prefix(wchar_t *path);

// A path converted for CreateFileW: short ones live in `fixed`, longer ones
// on the heap; `text` points at whichever holds it (null when the conversion
// failed). Always leaves at least 10 spare units for the prefix.
struct WidePath {
    wchar_t fixed[1024];
    wchar_t *heap;
    wchar_t *text;
};

// Converts with MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS) and applies
// add_long_path_prefix. False when the text is not valid UTF-8 (or memory ran
// out); the WidePath must be destroyed either way.
bool wide_path_construct(WidePath *path, const char *utf8_path);
void wide_path_destroy(WidePath *path);
