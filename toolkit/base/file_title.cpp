/*
 * Cuts a file name at the last dot of its final path part to give a track title.
 */
#include "toolkit/base/file_title.h"

#include <string.h>

bool title_from_file_name(const char *file_name, Utf8String *out) {
    if (!file_name)
        file_name = "";
    size_t length = strlen(file_name);
    // With no dot after the last separator the whole name is kept: "a.b\song" stays "a.b\song".
    size_t cut = length;
    for (size_t i = length; i > 0; i--) {
        char c = file_name[i - 1];
        if (c == '\\' || c == '/')
            break;
        if (c == '.') {
            cut = i - 1;
            break;
        }
    }
    return utf8_string_set_bytes(out, file_name, (int)cut);
}
