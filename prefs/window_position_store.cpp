// The toolkit's profile wrappers already pick the API by the ini path alone:
// the wide calls when the path is valid UTF-8 holding a multibyte sequence,
// else (and when any text fails to convert) the ANSI calls with the bytes as
// they are. That is exactly the rule this file needs, so it only fixes the
// section.
#include "prefs/window_position_store.h"

#include "toolkit/base/win32_utf8.h"

int ini_get_int(const char *key, int default_value, const char *ini_path) {
    return get_private_profile_int_utf8(kIniSection, key, default_value, ini_path);
}

bool ini_write_string(const char *key, const char *value, const char *ini_path) {
    return write_private_profile_string_utf8(kIniSection, key, value, ini_path);
}
