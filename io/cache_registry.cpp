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

int cache_variant_of_name(const char *base_name, const char *name) {
    size_t base_length = strlen(base_name);
    if (strncmp(name, base_name, base_length) != 0)
        return -1;
    const char *rest = name + base_length;
    int variant = 0;
    if (*rest == '-') {
        rest++;
        if (*rest < '1' || *rest > '9')
            return -1;
        while (*rest >= '0' && *rest <= '9') {
            variant = variant * 10 + (*rest++ - '0');
            if (variant > kMaxCacheVariant)
                return -1;
        }
    }
    if (*rest == 0 || strcmp(rest, kCacheCompletionSuffix) == 0)
        return variant;
    return -1;
}

int cache_variants_known_count_locked(const char *base_path) {
    int count = 0;
    const char *separator = strrchr(base_path, '\\');
    const char *base_name = separator ? separator + 1 : base_path;
    Utf8String folder;
    utf8_string_construct(&folder);
    if (utf8_string_set_bytes(&folder, base_path, (int)(base_name - base_path))) {
        DirectoryScan scan;
        if (directory_scan_first(&scan, folder.length > 0 ? utf8_string_get(&folder) : ".")) {
            do {
                int variant = directory_scan_is_directory(&scan)
                                  ? -1
                                  : cache_variant_of_name(base_name, directory_scan_name(&scan));
                if (variant >= count)
                    count = variant + 1;
            } while (directory_scan_next(&scan));
        }
        directory_scan_close(&scan);
    }
    utf8_string_destroy(&folder);
    // A held file that someone deleted is still never rewritten.
    const SortedArray *held = &g_cache_registry.ref_counts;
    for (int i = 0; i < held->count; i++) {
        int variant = cache_variant_of_name(base_path, (const char *)held->pairs[i].key);
        if (variant >= count)
            count = variant + 1;
    }
    return count;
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

// True when names holds the first length bytes of name followed by suffix.
static bool names_contain(const StringList *names, const char *name, size_t length, const char *suffix) {
    for (int i = 0; i < names->count; i++) {
        const char *other = names->items[i];
        if (strncmp(other, name, length) == 0 && strcmp(other + length, suffix) == 0)
            return true;
    }
    return false;
}

// Length of name without a trailing completion-record suffix.
static size_t cache_base_length(const char *name) {
    size_t length = strlen(name);
    size_t suffix_length = sizeof kCacheCompletionSuffix - 1;
    if (length > suffix_length && strcmp(name + length - suffix_length, kCacheCompletionSuffix) == 0)
        length -= suffix_length;
    return length;
}

// Judges one file of a cache folder together with its record, if it has one:
// both stay when the record says the file is complete, or while a stream of
// this process holds the file or a queued load writes or reuses it. A record
// whose file is in names is judged with that file and skipped here. The
// record is read without cache_registry_lock; the lock is taken only around
// the held and queued check and the deletes, so that a load queued meanwhile
// keeps its file.
static void cache_entry_judge(const StringList *names, const char *folder, const char *name,
                              CacheFileQueuedProbe queued, void *context, Utf8String *cache_path,
                              Utf8String *record_path) {
    size_t length = cache_base_length(name);
    bool is_record = name[length] != '\0';
    if (is_record && names_contain(names, name, length, ""))
        return;
    Utf8String base_name;
    utf8_string_construct(&base_name);
    bool named = utf8_string_set_bytes(&base_name, name, (int)length) &&
                 join_path(cache_path, folder, utf8_string_get(&base_name)) &&
                 cache_completion_path(utf8_string_get(cache_path), record_path);
    utf8_string_destroy(&base_name);
    // Without memory for its name a file is left for a later run.
    if (!named)
        return;
    const char *path = utf8_string_get(cache_path);
    bool has_record = is_record || names_contain(names, name, length, kCacheCompletionSuffix);
    if (!is_record && has_record && cache_completion_says_complete(path))
        return;
    cache_registry_lock();
    if (!cache_file_held_locked(path) && !(queued && queued(path, context))) {
        if (!is_record)
            call_with_path(path, delete_file_a, delete_file_w);
        if (has_record)
            call_with_path(utf8_string_get(record_path), delete_file_a, delete_file_w);
    }
    cache_registry_unlock();
}

// One folder of the cache: its files first (names gathered, then judged),
// then each sub-folder, which is removed when that left it empty. Runs
// without cache_registry_lock: it is taken per file and per folder removal.
static void remove_incomplete_in(const char *folder, CacheFileQueuedProbe queued, void *context) {
    StringList files, folders;
    string_list_construct(&files);
    string_list_construct(&folders);
    DirectoryScan scan;
    if (directory_scan_first(&scan, folder)) {
        do {
            const char *name = directory_scan_name(&scan);
            if (!directory_scan_is_directory(&scan))
                string_list_append_copy(&files, name);
            else if (!is_dot_name(name) && !directory_scan_is_reparse_point(&scan))
                string_list_append_copy(&folders, name);
        } while (directory_scan_next(&scan));
    }
    directory_scan_close(&scan);
    Utf8String path, record_path;
    utf8_string_construct(&path);
    utf8_string_construct(&record_path);
    for (int i = 0; i < files.count; i++)
        cache_entry_judge(&files, folder, files.items[i], queued, context, &path, &record_path);
    for (int i = 0; i < folders.count; i++) {
        if (!join_path(&path, folder, folders.items[i]))
            continue;
        remove_incomplete_in(utf8_string_get(&path), queued, context);
        // Under the lock: a load makes its folder and its file under it, so
        // a folder found empty here is not one a new load is about to fill.
        cache_registry_lock();
        call_with_path(utf8_string_get(&path), remove_directory_a, remove_directory_w); // only when empty
        cache_registry_unlock();
    }
    utf8_string_destroy(&path);
    utf8_string_destroy(&record_path);
    string_list_destroy(&files);
    string_list_destroy(&folders);
}

void cache_folder_remove_incomplete(const char *user_folder, CacheFileQueuedProbe queued, void *context) {
    Utf8String cache_folder;
    utf8_string_construct(&cache_folder);
    if (cache_folder_of(user_folder, &cache_folder))
        remove_incomplete_in(utf8_string_get(&cache_folder), queued, context);
    utf8_string_destroy(&cache_folder);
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
