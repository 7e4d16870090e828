/*
 * Opens a UTF-8 path through _wfopen or fopen, as the toolkit's wide-path rule chooses, widening
 * the ASCII mode for the wide call.
 */
#include "plugins/vorbis/utf8_fopen.h"

#include <wchar.h>

#include "toolkit/base/wide_path.h"

FILE *utf8_fopen(const char *utf8_path, const char *mode) {
    if (!utf8_path || !mode)
        return nullptr;
    // Modes are short ASCII texts ("rb", "r+b", "rb,ccs=UTF-8").
    wchar_t wide_mode[32];
    size_t length = 0;
    for (; mode[length]; length++) {
        // Leaves room for the terminator: at most 31 mode characters fit, the 32nd returns null,
        // and any byte of 0x80 or above is refused.
        if (length + 1 >= sizeof(wide_mode) / sizeof(wide_mode[0]) || (unsigned char)mode[length] >= 0x80)
            return nullptr;
        wide_mode[length] = (wchar_t)mode[length];
    }
    wide_mode[length] = 0;
    return wide_else_ansi_call(
        utf8_path, kWideTextPath, [&](const wchar_t *wide_path) { return _wfopen(wide_path, wide_mode); },
        [&](const char *ansi_path) { return fopen(ansi_path, mode); });
}
