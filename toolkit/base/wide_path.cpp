// The conversion and the long-path prefix behind every wide file call.
#include "toolkit/base/wide_path.h"

#include <stdlib.h>
#include <string.h>
#include <windows.h>

void add_long_path_prefix(wchar_t *path) {
    size_t length = wcslen(path);
    if (length < 256)
        return;
    // Already prefixed ("\\?\C:..." or "\\?\UNC\..."): taking it for a
    // network path would make "\\?\UNC\?\C:...", which names nothing.
    if (wcsncmp(path, L"\\\\?\\", 4) == 0)
        return;
    size_t prefix_length;
    if (path[1] == L':') {
        memmove(path + 4, path, (length + 1) * sizeof(wchar_t));
        memcpy(path, L"\\\\?\\", 4 * sizeof(wchar_t));
        prefix_length = 4;
    } else if (path[0] == L'\\' && path[1] == L'\\') {
        // "\\server\share" -> "\\?\UNC\server\share": 2 units become 8.
        memmove(path + 8, path + 2, (length - 1) * sizeof(wchar_t));
        memcpy(path, L"\\\\?\\UNC\\", 8 * sizeof(wchar_t));
        prefix_length = 8;
    } else {
        return;
    }
    // The prefix turns off the system's own slash conversion.
    for (wchar_t *unit = path + prefix_length; *unit; unit++) {
        if (*unit == L'/')
            *unit = L'\\';
    }
}

bool wide_path_construct(WidePath *path, const char *utf8_text, WideTextKind kind) {
    path->heap = nullptr;
    path->text = nullptr;
    int unit_count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_text, -1, nullptr, 0);
    if (unit_count <= 0)
        return false;
    wchar_t *target = path->fixed;
    int capacity = (int)(sizeof(path->fixed) / sizeof(path->fixed[0]));
    if (unit_count > 1000) {
        capacity = unit_count + 20;
        path->heap = (wchar_t *)malloc((size_t)capacity * sizeof(wchar_t));
        if (!path->heap)
            return false;
        target = path->heap;
    }
    // Ten units stay free for the long-path prefix (it needs six).
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_text, -1, target, capacity - 10) != unit_count)
        return false;
    if (kind == kWideTextPath)
        add_long_path_prefix(target);
    path->text = target;
    return true;
}

void wide_path_destroy(WidePath *path) {
    free(path->heap);
    path->heap = nullptr;
    path->text = nullptr;
}
