// Track loading: loads are queued as LoadJobs by the user-interface thread,
// decoded block by block into their cache files by the one disk I/O thread,
// reopened as CacheStreams with their peaks and kept in a ready map until the
// deck or sampler feeder thread attaches them (install hooks). Lock order:
// feeder lock, disk_io_lock, cache_registry_lock, job_list_lock.
#pragma once
#include <stdint.h>
#include <windows.h>

#include <atomic>

#include "io/loudness.h"
#include "io/worker_threads.h"
#include "toolkit/file_title.h"
#include "toolkit/utf8_string.h"

class InputSource;
class TagSource;
struct CacheStream;
struct DeckList;
struct FileWriter;

// One queued load. Touched only by the disk I/O thread once it is appended;
// other threads read is_deck and index, which never change after that.
struct LoadJob {
    InputSource *input; // owned; destroyed through its slot 0
    Utf8String source_path;
    FileWriter *writer; // owned; null when the cache file existed, and from the end of the load on
    Utf8String cache_path;
    TagSource *tag;       // owned; may be null
    bool is_deck;         // deck (true) or sampler slot
    int32_t index;        // 0..3 for decks, 0..7 for samplers
    LoudnessMeter *meter; // owned; null until the first step with normalisation on
    LoudnessInfo loudness;
};

// Owned jobs in queueing order.
struct LoadJobList {
    LoadJob **items;
    int32_t count;
    int32_t capacity;
};

struct ReadyTrackEntry {
    int32_t index;       // slot index
    CacheStream *stream; // owned by the map until a feeder attaches it
};

// Finished loads of one kind of slot, sorted by ascending index, at most one
// per slot.
struct ReadyTrackMap {
    ReadyTrackEntry *entries;
    int32_t count;
    int32_t capacity;
};

struct DiskIoManager {
    WorkerThreads threads;        // the disk I/O thread; threads.lock is disk_io_lock
    LoadJobList jobs;             // guarded by job_list_lock
    ReadyTrackMap ready_decks;    // guarded by job_list_lock
    ReadyTrackMap ready_samplers; // guarded by job_list_lock
    // Cache format code of every converted block: set by every queue_track_load
    // (user-interface thread), read by the disk I/O thread.
    std::atomic<int32_t> sample_format;
    // Set when the manager is being destroyed; read by the disk I/O thread
    // without a lock (a late read only costs one more block).
    std::atomic<bool> abort;
    // Guards jobs and both ready maps for one operation at a time; never held
    // while decoding, writing, attaching or taking another lock.
    CRITICAL_SECTION job_list_lock;
};

// The one manager of the program; null while it does not exist. The main
// window stores and clears it.
extern DiskIoManager *g_disk_io_manager;

// Empty lists and maps, locks created, the cache registry's pending-loads
// probe pointed at this manager, and the disk I/O thread started at the
// disk_io_priority preference. Null when memory ran out. A thread that cannot
// be started leaves the manager without one: loads queue but never finish.
DiskIoManager *disk_io_manager_construct();
// Sets abort, stops the thread (a running pass finishes every job at its next
// step), destroys the jobs left (last first) and the streams of both ready
// maps (releasing their cache files), removes the probe and frees the rest.
// The feeder threads have stopped. Null does nothing.
void disk_io_manager_destroy(DiskIoManager *manager);

// User-interface thread. Opens the source through the input and tag lookups,
// names its cache file, and under cache_registry_lock opens a writer on it
// unless it exists already (then it is reused unchanged) and appends the job.
// False when no plug-in accepts the file, the cache file cannot be created,
// or memory ran out: nothing is queued and a partly created cache file is
// deleted. Null manager or slot outside 0..3 / 0..7: false.
bool queue_track_load(DiskIoManager *manager, const char *path, bool is_deck, int index);

// True when a job for that slot is queued or its finished stream waits in the
// ready map of its kind. Any thread; takes job_list_lock. Null manager: false.
bool is_load_pending(DiskIoManager *manager, bool is_deck, int index);

// True when a job is queued or either ready map holds a stream. Null manager:
// false. Takes job_list_lock (inside cache_registry_lock when the registry
// asks).
bool has_pending_loads(DiskIoManager *manager);

// Feeder threads, at the start of every pass, under the group's feeder lock:
// when no job is queued, attaches every ready stream of the kind to the deck
// at its index in the list (unloading a stream the deck held, without
// clearing peaks, and showing the slot's peaks). Entries whose index lies
// outside the list stay in the map. On g_disk_io_manager; nothing while it is
// null.
void install_ready_decks(DeckList *decks);
void install_ready_samplers(DeckList *samplers);
// The same on a given manager and kind.
void disk_io_install_ready(DiskIoManager *manager, DeckList *decks, bool is_deck);

// Starts the disk I/O thread; false when it cannot be started.
bool disk_io_thread_start(DiskIoManager *manager);
// The thread body (argument: the manager): passes under disk_io_lock, one
// disk_io_sleepstep sleep between them, until quit. Returns 0.
unsigned __stdcall disk_io_thread_proc(void *manager);
// One step of a pass, disk I/O thread under disk_io_lock: one block of the
// jobs from the first on, each finished job turned into a ready stream and
// removed. True when the walk has passed the last job (the pass is over).
// Tests call it directly on a manager whose thread is not started.
bool disk_io_step(DiskIoManager *manager);

// A job with the load preferences' loudness record, everything else empty.
// Null when memory ran out.
LoadJob *load_job_construct();
// Destroys input, writer (closed first), tag and meter when present, frees
// the strings and the job. Null does nothing.
void load_job_destroy(LoadJob *job);
// Removes the job at position (0-based; outside the list does nothing),
// destroying it when destroy is set. The caller holds job_list_lock.
void load_job_list_remove(LoadJobList *list, int position, bool destroy);
// Destroys every job, last first, and frees the list's storage.
void load_job_list_clear(LoadJobList *list);

