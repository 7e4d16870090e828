#include "plugins/vorbis/utf8_fopen.h"

#include <wchar.h>

#include "fileio/path_rule.h"

FILE *utf8_fopen(const char *utf8_path, const char *mode) {
    if (!utf8_path || !mode)
        return nullptr;
    if (!path_needs_wide_api(utf8_path))
        return fopen(utf8_path, mode);

    // Modes are short ASCII texts ("rb", "r+b", "rb,ccs=UTF-8").
    wchar_t wide_mode[32];
    size_t length = 0;
    for (; mode[length]; length++) {
        if (length + 1 >= sizeof(wide_mode) / sizeof(wide_mode[0]) || (unsigned char)mode[length] >= 0x80)
            return nullptr;
        wide_mode[length] = (wchar_t)mode[length];
    }
    wide_mode[length] = 0;

    WidePath wide_path;
    FILE *file = nullptr;
    if (wide_path_construct(&wide_path, utf8_path))
        file = _wfopen(wide_path.text, wide_mode);
    wide_path_destroy(&wide_path);
    return file;
}
