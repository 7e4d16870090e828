// A path names a folder many ways (an 8.3 short name, a folder link, another
// drive letter mapped onto it, a trailing separator, the "\\?\" form, forward
// slashes, a network path beside a mapped drive), so the first hold is keyed
// by what the file system says the folder is: its volume serial number and
// file index, read from a handle on the folder itself. Wine gives every one
// of those spellings the same pair (its file index is the Unix inode).
//
// A folder that cannot be opened has no identity; it still gets a hold by
// its path normalised as far as the system can, never none. The path hold is
// taken beside the identity hold, so an instance whose open failed still
// meets one that opened the same folder by the same path.
#include "app/single_instance.h"

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "resources/resource_ids.h"
#include "toolkit/base/sha1.h"
#include "toolkit/base/utf8.h"
#include "toolkit/base/wide_path.h"

static const char kIdentityNamePrefix[] = "Local\\vorn-instance-id-";
static const char kPathNamePrefix[] = "Local\\vorn-instance-path-";

static HANDLE open_folder(const char *folder) {
    // No access is asked for: reading the identity needs none, and a folder
    // the user may only list is still the user's folder.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    return wide_else_ansi_call(
        folder, kWideTextPath,
        [&](const wchar_t *wide) {
            return CreateFileW(wide, 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        },
        [&](const char *ansi) {
            return CreateFileA(ansi, 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        });
}

bool single_instance_identity_name(const char *user_folder, Utf8String *out) {
    HANDLE folder = open_folder(user_folder);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(folder, &info) != 0;
    CloseHandle(folder);
    if (!known)
        return false;
    char digits[32];
    snprintf(digits, sizeof digits, "%08lX-%08lX%08lX", info.dwVolumeSerialNumber, info.nFileIndexHigh,
             info.nFileIndexLow);
    return utf8_string_set_formatted(out, "%s%s", kIdentityNamePrefix, digits);
}

// What a path call wrote into a buffer it sized itself: the call returns the
// units it needs (with the NUL) when the buffer is too small, the units it
// wrote (without) when it fits, 0 on failure. Null on failure; free() it.
template <typename PathCall> static wchar_t *call_for_path(const wchar_t *path, PathCall call) {
    DWORD needed = call(path, nullptr, 0);
    for (int attempt = 0; attempt < 3 && needed > 0; attempt++) {
        wchar_t *result = (wchar_t *)malloc(sizeof(wchar_t) * needed);
        if (!result)
            return nullptr;
        DWORD written = call(path, result, needed);
        if (written > 0 && written < needed)
            return result;
        free(result);
        needed = written; // the path changed between the calls: grow
    }
    return nullptr;
}

// The path as one folder's spellings share it, in place where it only
// shrinks; a malloc'd text, or null when memory ran out.
static wchar_t *normalised_path(wchar_t *path) {
    for (wchar_t *p = path; *p; p++)
        if (*p == L'/')
            *p = L'\\';
    const wchar_t *start = path;
    if (wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
        start = path + 6; // keeps "\\" before the server
        path[6] = L'\\';
    } else if (wcsncmp(path, L"\\\\?\\", 4) == 0) {
        start = path + 4;
    }
    wchar_t *full = call_for_path(start, [](const wchar_t *p, wchar_t *buffer, DWORD units) {
        return GetFullPathNameW(p, units, buffer, nullptr);
    });
    if (!full)
        full = _wcsdup(start);
    if (!full)
        return nullptr;
    // The long form exists only for a path that exists.
    wchar_t *long_form = call_for_path(full, GetLongPathNameW);
    if (long_form) {
        free(full);
        full = long_form;
    }
    size_t length = wcslen(full);
    while (length > 0 && full[length - 1] == L'\\')
        full[--length] = 0;
    CharUpperBuffW(full, (DWORD)length);
    return full;
}

bool single_instance_path_name(const char *user_folder, Utf8String *out) {
    char *folded = nullptr;
    wchar_t *wide = utf8_to_wide_alloc(user_folder);
    if (wide) {
        wchar_t *normal = normalised_path(wide);
        folded = normal ? wide_to_utf8_alloc(normal) : nullptr;
        free(normal);
        free(wide);
        if (!folded)
            return false;
    }
    // A path that is not UTF-8 (the ANSI fallback of the program's own path)
    // is keyed by its bytes as they are.
    const char *key = folded ? folded : user_folder;
    char digits[41];
    sha1_hex(key, strlen(key), digits);
    free(folded);
    return utf8_string_set_formatted(out, "%s%s", kPathNamePrefix, digits);
}

// Makes or opens the named mutex; the name is ASCII.
static InstanceHold take_named_hold(const char *name) {
    SetLastError(NO_ERROR);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return InstanceHold::kHeldElsewhere;
    }
    if (mutex)
        return InstanceHold::kTaken; // kept open on purpose
    if (GetLastError() == ERROR_ACCESS_DENIED)
        return InstanceHold::kHeldElsewhere; // made by another user's instance of this folder
    return InstanceHold::kNotAvailable;
}

InstanceHold single_instance_take(const char *user_folder) {
    Utf8String name;
    utf8_string_construct(&name);
    InstanceHold holds[2] = {InstanceHold::kNotAvailable, InstanceHold::kNotAvailable};
    bool identified = single_instance_identity_name(user_folder, &name);
    if (!identified) {
        // A first start makes its folder here rather than after the hold:
        // made later, an instance started meanwhile through another
        // spelling would find an identity that this one never held.
        wide_else_ansi_call(
            user_folder, kWideTextPath, [](const wchar_t *wide) { return CreateDirectoryW(wide, nullptr); },
            [](const char *ansi) { return CreateDirectoryA(ansi, nullptr); });
        identified = single_instance_identity_name(user_folder, &name);
    }
    if (identified)
        holds[0] = take_named_hold(utf8_string_get(&name));
    if (holds[0] != InstanceHold::kHeldElsewhere && single_instance_path_name(user_folder, &name))
        holds[1] = take_named_hold(utf8_string_get(&name));
    utf8_string_destroy(&name);
    if (holds[0] == InstanceHold::kHeldElsewhere || holds[1] == InstanceHold::kHeldElsewhere)
        return InstanceHold::kHeldElsewhere;
    if (holds[0] == InstanceHold::kTaken || holds[1] == InstanceHold::kTaken)
        return InstanceHold::kTaken;
    return InstanceHold::kNotAvailable;
}

bool single_instance_bring_to_front() {
    HWND running = FindWindowExA(nullptr, nullptr, CLASS_MAIN_WINDOW, nullptr);
    if (running)
        SetForegroundWindow(running);
    return running != nullptr;
}
