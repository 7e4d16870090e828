// Track loading: loads are queued as LoadJobs by the user-interface thread,
// decoded block by block into their cache files by the one disk I/O thread,
// reopened as CacheStreams with their peaks and kept in a ready map until the
// engine takes them out to attach them (disk_io_take_ready, on the feeder
// threads). Lock order: feeder lock, cache_registry_lock, job_list_lock;
// disk_io_lock is the disk I/O thread's own and no other thread waits for it.
#pragma once
#include <stdint.h>
#include <windows.h>

#include <atomic>

#include "io/cache_completion.h"
#include "io/loudness.h"
#include "io/track_peaks.h"
#include "toolkit/base/file_title.h"
#include "toolkit/base/sorted_array.h"
#include "toolkit/base/worker_threads.h"
#include "toolkit/base/utf8_string.h"

class InputSource;
class TagSource;
struct CacheStream;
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
    // What the cache file holds once complete: format, device rate, channels
    // and the source's size and write time, fixed at queueing (its byte
    // count is taken at the end). Never changed after the append: a later
    // load of the same source reuses this job's file rather than write again.
    CacheCompletion completion;
    // The peaks of the blocks written, collected as they are written, and
    // the bytes handed to the writer: a file written whole needs no second
    // read for its peaks. Disk I/O thread only.
    TrackPeakCollector peaks;
    int64_t written_bytes;
};

// Owned jobs in queueing order.
struct LoadJobList {
    LoadJob **items;
    int32_t count;
    int32_t capacity;
};

// A finished load taken out of a ready map.
struct ReadyTrackEntry {
    int32_t index;       // slot index
    CacheStream *stream; // owned by whoever took it out
};

// Finished loads of one kind of slot: keys are slot indexes (the integer
// stored as the key pointer), values owned CacheStreams, at most one per slot.
typedef SortedArray ReadyTrackMap;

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
    // The user folder whose cache folder the disk I/O thread is asked to rid
    // of what earlier runs left; empty when nothing is asked. Guarded by
    // job_list_lock.
    Utf8String leftovers_folder;
    // Set by the disk I/O thread once such a clean-up is over, for whoever
    // waits to look at the cache folder.
    std::atomic<bool> leftovers_removed;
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

// User-interface thread. Notes the source's size and write time, opens it
// through the input and tag lookups, and under cache_registry_lock chooses
// its cache file, opens a writer on it unless it can be reused unchanged, and
// appends the job. A cache file is reused only when its completion record
// says it is complete, of this load's sample format, device rate and channel
// count and from the source as it is now, or when a queued load of the same
// is writing it; any other (half written, another format or rate, a replaced
// or rewritten source) is written again, unless a stream holds it or another
// queued load uses it: then the next free variant of the name is written.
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

// Feeder threads, at the start of every pass. When no job is queued, moves
// every ready stream of the kind whose index is below slot_count out of its
// map into out (ascending index, at most capacity entries) and returns their
// number; the caller owns those streams from then on. 0 while a job is queued
// (loads queued together start together), the map is empty, or the manager
// is null. One hold of job_list_lock: it never waits for a decode.
int32_t disk_io_take_ready(DiskIoManager *manager, bool is_deck, int32_t slot_count, ReadyTrackEntry *out,
                           int32_t capacity);

// User-interface thread, once the main window is up, for the instance that
// holds user_folder: asks the disk I/O thread to rid its cache folder of what
// loads cut short in earlier runs left (cache_folder_remove_incomplete),
// before its next pass. The window never waits for it, and no load races it:
// the files of queued loads and held streams stay. False (nothing asked)
// for a null manager or when memory ran out.
bool disk_io_request_leftovers_removal(DiskIoManager *manager, const char *user_folder);
// Disk I/O thread, under disk_io_lock before each pass: the clean-up asked
// for, if any, then leftovers_removed set. Tests call it on a manager whose
// thread is stopped.
void disk_io_remove_leftovers(DiskIoManager *manager);

// Starts the disk I/O thread; false when it cannot be started.
bool disk_io_thread_start(DiskIoManager *manager);
// The thread body (argument: the manager): passes under disk_io_lock, one
// disk_io_sleepstep sleep between them, until quit. Returns 0.
unsigned __stdcall disk_io_thread_proc(void *manager);
// One step of a pass, disk I/O thread under disk_io_lock: one block of the
// jobs from the first on, each finished job turned into a ready stream and
// removed. A job whose cache writer failed (a full disk) ends at once without
// a stream, its cache file deleted; a job that wrote its file whole leaves a
// completion record beside it. True when the walk has passed the last job (the pass is over).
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

// The stream of a slot that waits in its ready map, or null; it stays the
// map's. For tests and diagnostics; takes job_list_lock.
CacheStream *disk_io_ready_stream(DiskIoManager *manager, bool is_deck, int index);
