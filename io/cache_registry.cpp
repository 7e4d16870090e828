// Cache registry and cache-file naming.
//
// Naming: a source path's cache file is <user folder>cache\<d0d1>\<d2..d39>,
// the 40 lower-case hex digits of the SHA-1 of the path's UTF-8 bytes exactly
// as the caller passed them. Two spellings of one file (case, forward slashes)
// therefore name two cache files; nothing is normalised, so the name of a file
// never depends on the machine's locale or file system. A name followed by
// "-n" is another variant for the same path: the disk I/O manager decodes a
// source that changed into one while a stream still holds the file of the
// version before, so that no held file is ever rewritten.
//
// Reference counts: every CacheStream acquires its path when it is built and
// releases it when it is destroyed. A path is in ref_counts exactly while its
// count is at least 1. At zero it moves to pending_deletes, and a deletion pass
// runs unless a load is queued or waiting to be attached: such a load may have
// found the file on disk and be about to reuse it instead of decoding to disk
// again. The pass leaves alone every pending file that was acquired again in
// the meantime and every file that cannot be opened (still being written or
// held elsewhere); either way the pending list is emptied.
//
// Exit clean-up: registered so that it runs after every other global object
// is destroyed. Only a run that built a cache stream (cache_folder set by the
// first acquire) empties the cache folder; a run that never did leaves the
// files of earlier runs alone.
#include "io/cache_registry.h"

#include "io/cache_completion.h"
#include "toolkit/base/debug_check.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fileio/file_reader.h"
#include "toolkit/base/wide_path.h"
#include "prefs/app_folders.h"
#include "toolkit/base/sha1.h"
#include "toolkit/base/win32_utf8.h"

CacheRegistry g_cache_registry = {
    nullptr,
    nullptr,
    {nullptr, 0, 0, sorted_array_compare_strings, sorted_array_copy_string, sorted_array_free_string, nullptr},
    {nullptr, 0, 0},
    SRWLOCK_INIT,
    {},
};

CachePendingLoadsProbe g_cache_pending_loads_probe = nullptr;

static const CacheRegistrySyscalls real_syscalls = {
    CreateDirectoryA, CreateDirectoryW, DeleteFileA, DeleteFileW, RemoveDirectoryA, RemoveDirectoryW,
};
CacheRegistrySyscalls g_cache_registry_syscalls = real_syscalls;

void cache_registry_syscalls_restore() {
    g_cache_registry_syscalls = real_syscalls;
}

void cache_registry_lock() {
    AcquireSRWLockExclusive(&g_cache_registry.lock);
    debug_lock_owner_set(&g_cache_registry.lock_owner);
}

void cache_registry_unlock() {
    DEBUG_CHECK(debug_lock_owner_is_current(&g_cache_registry.lock_owner));
    debug_lock_owner_clear(&g_cache_registry.lock_owner);
    ReleaseSRWLockExclusive(&g_cache_registry.lock);
}

// ---- Win32 calls by the path rule of the file reader ----

typedef BOOL(WINAPI *PathCallA)(LPCSTR);
typedef BOOL(WINAPI *PathCallW)(LPCWSTR);

// The wide call for multibyte or long paths (when they convert), else the
// ANSI call with the bytes as they are, as the file reader opens them.
static BOOL call_with_path(const char *path, PathCallA call_a, PathCallW call_w) {
    return wide_else_ansi_call(path, kWideTextPath, call_w, call_a);
}

static BOOL WINAPI create_directory_a(LPCSTR path) {
    return g_cache_registry_syscalls.create_directory_a(path, nullptr);
}
static BOOL WINAPI create_directory_w(LPCWSTR path) {
    return g_cache_registry_syscalls.create_directory_w(path, nullptr);
}
static BOOL WINAPI delete_file_a(LPCSTR path) {
    return g_cache_registry_syscalls.delete_file_a(path);
}
static BOOL WINAPI delete_file_w(LPCWSTR path) {
    return g_cache_registry_syscalls.delete_file_w(path);
}
static BOOL WINAPI remove_directory_a(LPCSTR path) {
    return g_cache_registry_syscalls.remove_directory_a(path);
}
static BOOL WINAPI remove_directory_w(LPCWSTR path) {
    return g_cache_registry_syscalls.remove_directory_w(path);
}

// ---- path lists ----

// Appends a copy of path, making the list at its first entry.
static bool path_list_append(StringList **list, const char *path) {
    if (!*list)
        *list = string_list_create();
    return *list && string_list_append_copy(*list, path);
}

static void path_list_free(StringList **list) {
    string_list_free(*list);
    *list = nullptr;
}

// ---- naming ----

bool cache_folder_of(const char *user_folder, Utf8String *out) {
    return utf8_string_set(out, user_folder ? user_folder : "") && utf8_string_append(out, "cache\\");
}

bool build_cache_path(const char *source_path, Utf8String *out) {
    char digits[41];
    sha1_hex(source_path, strlen(source_path), digits);
    if (!cache_folder_of(utf8_string_get(&g_data_folder), out))
        return false;
    call_with_path(utf8_string_get(out), create_directory_a, create_directory_w);
    if (!utf8_string_append_bytes(out, digits, 2))
        return false;
    call_with_path(utf8_string_get(out), create_directory_a, create_directory_w);
    return utf8_string_append(out, "\\") && utf8_string_append(out, digits + 2);
}

bool cache_path_variant(const char *base_path, int variant, Utf8String *out) {
    if (!utf8_string_set(out, base_path))
        return false;
    if (variant == 0)
        return true;
    char suffix[16];
    snprintf(suffix, sizeof suffix, "-%d", variant);
    return utf8_string_append(out, suffix);
}

// ---- reference counts ----

bool cache_file_held_locked(const char *cache_path) {
    DEBUG_CHECK(debug_lock_owner_is_current(&g_cache_registry.lock_owner));
    return sorted_array_find(&g_cache_registry.ref_counts, cache_path) >= 0;
}

bool cache_file_acquire(const char *cache_path) {
    CacheRegistry *registry = &g_cache_registry;
    bool ok = true;
    cache_registry_lock();
    if (registry->cache_folder.length == 0)
        ok = cache_folder_of(utf8_string_get(&g_data_folder), &registry->cache_folder);
    if (ok) {
        intptr_t count = (intptr_t)sorted_array_get(&registry->ref_counts, cache_path, nullptr);
        ok = sorted_array_insert(&registry->ref_counts, cache_path, (void *)(count + 1));
    }
    cache_registry_unlock();
    return ok;
}

// Deletes a file only when it can be opened the way cache files are read:
// a file still open for writing elsewhere stays.
static void delete_if_openable(const char *path) {
    FileReader reader;
    file_reader_open(&reader, path, kSmallReadMode, kSmallReadBufferBytes, kSmallReadBufferCount);
    bool opened = file_reader_is_open(&reader);
    file_reader_close(&reader);
    if (opened) {
        call_with_path(path, delete_file_a, delete_file_w);
        cache_completion_delete(path); // a record without its file is no use
    }
}

void cache_file_release(const char *cache_path) {
    CacheRegistry *registry = &g_cache_registry;
    cache_registry_lock();
    int index = sorted_array_find(&registry->ref_counts, cache_path);
    if (index < 0) {
        cache_registry_unlock();
        return;
    }
    intptr_t count = (intptr_t)registry->ref_counts.pairs[index].value;
    DEBUG_CHECK(count >= 1); // a held path counts at least one reference
    if (count > 1) {
        registry->ref_counts.pairs[index].value = (void *)(count - 1);
        cache_registry_unlock();
        return;
    }
    // When memory runs out here the file is left for the exit clean-up.
    path_list_append(&registry->pending_deletes, cache_path);
    sorted_array_remove_at(&registry->ref_counts, index);

    if (g_cache_pending_loads_probe && g_cache_pending_loads_probe()) {
        cache_registry_unlock();
        return;
    }
    for (int i = 0; registry->pending_deletes && i < registry->pending_deletes->count; i++) {
        const char *path = registry->pending_deletes->items[i];
        if (sorted_array_find(&registry->ref_counts, path) < 0)
            delete_if_openable(path);
    }
    path_list_free(&registry->pending_deletes);
    cache_registry_unlock();
}

// ---- exit clean-up ----

static bool is_dot_name(const char *name) {
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// folder + separator + name; the separator is left out when folder already
// ends with one, so that the cache folder's trailing backslash is not doubled.
static bool join_path(Utf8String *out, const char *folder, const char *name) {
    size_t length = strlen(folder);
    bool has_separator = length > 0 && (folder[length - 1] == '\\' || folder[length - 1] == '/');
    return utf8_string_set(out, folder) && (has_separator || utf8_string_append(out, "\\")) &&
           utf8_string_append(out, name);
}

void delete_files_recursive(const char *folder) {
    DEBUG_CHECK(debug_lock_owner_is_current(&g_cache_registry.lock_owner));
    DirectoryScan scan;
    if (!directory_scan_first(&scan, folder))
        return;
    Utf8String path;
    utf8_string_construct(&path);
    do {
        const char *name = directory_scan_name(&scan);
        if (!join_path(&path, folder, name))
            continue;
        if (directory_scan_is_directory(&scan)) {
            if (is_dot_name(name))
                continue;
            path_list_append(&g_cache_registry.found_folders, utf8_string_get(&path));
            // A linked folder is removed as a link but never entered: its
            // files lie outside the cache folder.
            if (!(scan.find_data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                delete_files_recursive(utf8_string_get(&path));
        } else {
            call_with_path(utf8_string_get(&path), delete_file_a, delete_file_w);
        }
    } while (directory_scan_next(&scan));
    utf8_string_destroy(&path);
    directory_scan_close(&scan);
}

void cache_registry_cleanup() {
    CacheRegistry *registry = &g_cache_registry;
    cache_registry_lock();
    if (registry->cache_folder.length > 0) {
        const char *cache_folder = utf8_string_get(&registry->cache_folder);
        delete_files_recursive(cache_folder);
        for (int i = registry->found_folders ? registry->found_folders->count - 1 : -1; i >= 0; i--)
            call_with_path(registry->found_folders->items[i], remove_directory_a, remove_directory_w);
        call_with_path(cache_folder, remove_directory_a, remove_directory_w);
    }
    path_list_free(&registry->found_folders);
    path_list_free(&registry->pending_deletes);
    utf8_string_destroy(&registry->cache_folder);
    sorted_array_destroy(&registry->ref_counts);
    cache_registry_unlock();
}

// Constructed before every other global object of the program and therefore
// destroyed after all of them: the clean-up runs last, after the program entry
// has returned or an early exit, once every subsystem has let go of its files.
namespace {
struct CacheRegistryExitCleanup {
    ~CacheRegistryExitCleanup() {
        cache_registry_cleanup();
    }
};
CacheRegistryExitCleanup exit_cleanup __attribute__((init_priority(101)));
} // namespace
