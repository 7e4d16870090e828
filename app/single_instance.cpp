#include "app/single_instance.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "resources/resource_ids.h"
#include "toolkit/base/sha1.h"
#include "toolkit/base/utf8.h"

static const char kNamePrefix[] = "Local\\vorn-instance-";

bool single_instance_name(const char *user_folder, Utf8String *out) {
    wchar_t *wide = utf8_to_wide_alloc(user_folder);
    if (!wide)
        return false;
    CharUpperBuffW(wide, (DWORD)wcslen(wide));
    char *folded = wide_to_utf8_alloc(wide);
    free(wide);
    if (!folded)
        return false;
    char digits[41];
    sha1_hex(folded, strlen(folded), digits);
    free(folded);
    return utf8_string_set(out, kNamePrefix) && utf8_string_append(out, digits);
}

InstanceHold single_instance_take(const char *user_folder) {
    Utf8String name;
    utf8_string_construct(&name);
    InstanceHold hold = InstanceHold::kNotAvailable;
    if (single_instance_name(user_folder, &name)) {
        // The name is ASCII.
        HANDLE mutex = CreateMutexA(nullptr, FALSE, utf8_string_get(&name));
        if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(mutex);
            hold = InstanceHold::kHeldElsewhere;
        } else if (mutex) {
            hold = InstanceHold::kTaken; // kept open on purpose
        } else if (GetLastError() == ERROR_ACCESS_DENIED) {
            hold = InstanceHold::kHeldElsewhere; // made by another user's instance of this folder
        }
    }
    utf8_string_destroy(&name);
    return hold;
}

bool single_instance_bring_to_front() {
    HWND running = FindWindowExA(nullptr, nullptr, CLASS_MAIN_WINDOW, nullptr);
    if (running)
        SetForegroundWindow(running);
    return running != nullptr;
}
