// Where a track's cache file lies, and the process-wide reference counts that
// keep a file on disk while any stream holds it, delete it when the last one
// lets go, and empty the cache folder at process exit. Every operation takes
// cache_registry_lock; callers are the user-interface, disk I/O and feeder
// threads. Lock order: feeder lock, cache_registry_lock,
// job_list_lock (taken inside by the pending-loads probe).
#pragma once
#include <windows.h>
#include "toolkit/base/debug_check.h"
#include "toolkit/base/string_list.h"
#include "toolkit/base/sorted_array.h"
#include "toolkit/base/utf8_string.h"

struct CacheRegistry {
    StringList *pending_deletes; // released to zero, waiting for a deletion pass, in that order; null while empty
    StringList *found_folders;   // filled by the exit clean-up only; null while empty
    SortedArray ref_counts;      // owned path copy -> count (stored in the value pointer), always >= 1
    Utf8String cache_folder;     // empty until the first acquire
    SRWLOCK lock;                // cache_registry_lock: guards the four fields above
    DebugLockOwner lock_owner;   // the thread holding it, for the Checked build's checks
};

// Statically initialised: it needs no start-up code. Tests look at its fields
// while no other thread uses the registry.
extern CacheRegistry g_cache_registry;

// Answers whether a load is queued or a finished stream waits to be attached
// (the disk I/O manager's has_pending_loads): such a load may be about to
// reuse a released cache file. The manager installs it while it exists; null
// means nothing is pending. Called with cache_registry_lock held.
typedef bool (*CachePendingLoadsProbe)(void);
extern CachePendingLoadsProbe g_cache_pending_loads_probe;

// The Win32 calls of the registry, real by default; tests replace entries and
// call cache_registry_syscalls_restore(). Each is called with the wide or the
// ANSI variant by the file reader's path rule.
struct CacheRegistrySyscalls {
    BOOL(WINAPI *create_directory_a)(LPCSTR path, LPSECURITY_ATTRIBUTES security);
    BOOL(WINAPI *create_directory_w)(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
    BOOL(WINAPI *delete_file_a)(LPCSTR path);
    BOOL(WINAPI *delete_file_w)(LPCWSTR path);
    BOOL(WINAPI *remove_directory_a)(LPCSTR path);
    BOOL(WINAPI *remove_directory_w)(LPCWSTR path);
};
extern CacheRegistrySyscalls g_cache_registry_syscalls;
void cache_registry_syscalls_restore();

// The cache folder of a user folder: user_folder followed by "cache\" (an
// empty user folder gives the bare relative "cache\").
bool cache_folder_of(const char *user_folder, Utf8String *out);

// Stores the full cache path of source_path in out: the cache folder under
// g_data_folder, the first two of the 40 lower-case hex digits of the SHA-1
// of the path's UTF-8 bytes (as given: no case folding, no separator or
// Unicode normalisation), a backslash, the other 38 digits. Creates the cache
// folder and the two-digit sub-folder on the way, ignoring the results; never
// creates the file. False only when memory ran out (out is then unspecified).
bool build_cache_path(const char *source_path, Utf8String *out);

// One of the cache files a source may have: variant 0 is base_path (the
// path build_cache_path gives), variant n >= 1 is base_path followed by "-n".
// A source rewritten while a stream still plays its old samples is decoded
// into another variant, so that no file is ever rewritten under a stream.
// False only when memory ran out.
bool cache_path_variant(const char *base_path, int variant, Utf8String *out);

// True while a stream holds cache_path. The caller holds cache_registry_lock
// (cache_registry_lock below).
bool cache_file_held_locked(const char *cache_path);

// The highest variant number a cache file may carry. At most one variant
// per slot and queued load is ever held or being written, so the names in
// use stay far below it; a larger number is a name the program never made.
constexpr int kMaxCacheVariant = 999;

// The variant number a name in base_path's folder gives: 0 for the base
// name, n (1 to kMaxCacheVariant) for the base name followed by "-n",
// either with or without the completion record's ".done" after it; -1 for
// any other name.
int cache_variant_of_name(const char *base_name, const char *name);

// One more than the highest variant of base_path that lies in its folder
// (the file or its completion record) or that a stream holds; 0 when there
// is none. The caller holds cache_registry_lock.
int cache_variants_known_count_locked(const char *base_path);

// Adds one reference to a cache file; the first acquire of the run fixes the
// cache folder that the exit clean-up empties. Called once by every cache
// stream when it is built. False only when memory ran out (nothing changed).
bool cache_file_acquire(const char *cache_path);

// Drops one reference. When that was the last one the file is queued for
// deletion, and unless loads are pending, every queued file that no stream
// holds again and that can be opened is deleted; the queue is then emptied.
// A path that is not held does nothing.
void cache_file_release(const char *cache_path);

// The exit clean-up: when a cache stream was built in this run, deletes every
// file and folder under the cache folder and the folder itself; in any case
// frees the registry's memory. Runs by itself at process exit, after every
// other global object is gone.
void cache_registry_cleanup();

// Answers whether a queued load writes or reuses cache_path (the disk I/O
// manager's jobs). Called with cache_registry_lock held.
typedef bool (*CacheFileQueuedProbe)(const char *cache_path, void *context);

// The start-up clean-up of a user folder's cache folder, for the one
// instance that holds that user folder: deletes every cache file without a
// completion record that says it is complete (a load cut short by a crash or
// a kill leaves one, which would otherwise stay until a later run that builds
// a stream exits) together with such a record, every record without its
// file, and the sub-folders left empty. A complete file stays for reuse, and
// so does any file a stream of this process holds or that queued (may be
// null; context is passed on) answers for. Walks the folders and reads the
// records without cache_registry_lock, and takes it, as loads are queued
// under it, only around each file's check and deletion and each folder's
// removal: a load queued before or during the clean-up keeps its file and
// its folder, and a load queued meanwhile does not wait for the walk.
void cache_folder_remove_incomplete(const char *user_folder, CacheFileQueuedProbe queued, void *context);

// Deletes every file below folder (recursively) and appends every folder met
// to g_cache_registry.found_folders, each before the folders below it.
// Called by the clean-up with cache_registry_lock held.
void delete_files_recursive(const char *folder);

// cache_registry_lock for callers that test and create a cache file as one
// step (queueing a load). Not recursive: no registry call may be made inside.
void cache_registry_lock();
void cache_registry_unlock();
