// Backward scans from the end of the path: the last component alone decides,
// so "C:\x.opus\a" has no extension and "x.tar.gz" has ".gz".
#include "plugins/common/file_name.h"

#include <string.h>

static bool is_separator(char c) {
    return c == '\\' || c == '/';
}

const char *path_extension(const char *path) {
    const char *end = path + strlen(path);
    for (const char *p = end; p > path;) {
        --p;
        if (is_separator(*p))
            break;
        if (*p == '.')
            return p;
    }
    return end;
}

bool path_extension_is_one_of(const char *path, const char *const *extensions) {
    const char *extension = path_extension(path);
    if (!*extension)
        return false;
    for (; *extensions; extensions++)
        if (_stricmp(extension, *extensions) == 0)
            return true;
    return false;
}

const char *path_file_name_part(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (is_separator(*p))
            name = p + 1;
    return name;
}
