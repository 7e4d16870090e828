// Disk I/O manager: the load queue, the disk I/O thread and the ready maps.
//
// A load goes through three owners. queue_track_load (user-interface thread)
// opens the decoder, the tags and the cache file's writer and appends a
// LoadJob. The disk I/O thread decodes the jobs in queueing order, one block
// of 4096 doubles per step, under disk_io_lock for the whole pass; a finished
// job becomes a CacheStream with its peaks in the ready map of its kind. The
// feeder threads attach ready streams to their decks only once the queue has
// run empty, so loads queued together start together.
//
// Locks, outermost first: a feeder lock, disk_io_lock, cache_registry_lock,
// job_list_lock. job_list_lock covers one list or map operation and nothing
// else: no decoding, writing, attaching or other lock inside it, so the
// user-interface thread never waits for a decode. A cache-file release
// (stream destroy, deck unload) asks has_pending_loads from inside
// cache_registry_lock, so it must never run with job_list_lock held.
// peak_store_lock is taken under disk_io_lock only, never with the two inner
// locks.
#include "io/disk_io_manager.h"

#include <objbase.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "engine/deck.h"
#include "engine/deck_render.h"
#include "fileio/file_reader.h"
#include "fileio/file_writer.h"
#include "fileio/path_rule.h"
#include "io/cache_format.h"
#include "io/cache_registry.h"
#include "io/cache_stream.h"
#include "io/peak_store.h"
#include "io/track_peaks.h"
#include "pluginhost/service_lookup.h"
#include "plugin_api/input_source.h"
#include "plugin_api/tag_source.h"
#include "prefs/preference_getters.h"

DiskIoManager *g_disk_io_manager = nullptr;

enum {
    DISK_IO_BLOCK_SAMPLE_COUNT = 4096, // doubles per Read: 2048 stereo frames
    DISK_IO_SLOT_LIMIT = 8,            // samplers 0..7; decks use 0..3
};

// The manager the cache registry's probe asks; set while a manager exists.
static std::atomic<DiskIoManager *> s_probe_manager(nullptr);

static bool pending_loads_probe() {
    return has_pending_loads(s_probe_manager.load());
}

static int slot_count(bool is_deck) {
    return is_deck ? 4 : DISK_IO_SLOT_LIMIT;
}

// ---------------------------------------------------------------- ready maps

// Position of index, or of the first entry above it (*found false).
static int32_t ready_map_search(const ReadyTrackMap *map, int32_t index, bool *found) {
    int32_t low = 0, high = map->count;
    while (low < high) {
        int32_t mid = low + (high - low) / 2;
        if (map->entries[mid].index < index)
            low = mid + 1;
        else
            high = mid;
    }
    *found = low < map->count && map->entries[low].index == index;
    return low;
}

// Inserts or replaces; a replaced stream is handed back through *replaced
// so that the caller destroys it outside job_list_lock. False when memory
// ran out (map unchanged).
static bool ready_map_insert(ReadyTrackMap *map, int32_t index, CacheStream *stream, CacheStream **replaced) {
    *replaced = nullptr;
    bool found;
    int32_t at = ready_map_search(map, index, &found);
    if (found) {
        *replaced = map->entries[at].stream;
        map->entries[at].stream = stream;
        return true;
    }
    if (map->count == map->capacity) {
        int32_t capacity = map->capacity ? map->capacity * 2 : 4;
        void *grown = realloc(map->entries, (size_t)capacity * sizeof(ReadyTrackEntry));
        if (!grown)
            return false;
        map->entries = (ReadyTrackEntry *)grown;
        map->capacity = capacity;
    }
    memmove(&map->entries[at + 1], &map->entries[at], (size_t)(map->count - at) * sizeof(ReadyTrackEntry));
    map->entries[at].index = index;
    map->entries[at].stream = stream;
    map->count++;
    return true;
}

static void ready_map_remove(ReadyTrackMap *map, int32_t index) {
    bool found;
    int32_t at = ready_map_search(map, index, &found);
    if (!found)
        return;
    memmove(&map->entries[at], &map->entries[at + 1], (size_t)(map->count - at - 1) * sizeof(ReadyTrackEntry));
    map->count--;
}

static bool ready_map_holds(const ReadyTrackMap *map, int32_t index) {
    bool found;
    ready_map_search(map, index, &found);
    return found;
}

// Destroys every stream, one at a time taken out of the map under
// job_list_lock and destroyed outside it (the release asks the probe).
static void ready_map_destroy_streams(DiskIoManager *manager, ReadyTrackMap *map) {
    for (;;) {
        EnterCriticalSection(&manager->job_list_lock);
        CacheStream *stream = nullptr;
        if (map->count > 0) {
            stream = map->entries[map->count - 1].stream;
            map->count--;
        }
        LeaveCriticalSection(&manager->job_list_lock);
        if (!stream)
            break;
        cache_stream_destroy(stream);
    }
    free(map->entries);
    map->entries = nullptr;
    map->capacity = 0;
}

// ---------------------------------------------------------------- load jobs

LoadJob *load_job_construct() {
    LoadJob *job = (LoadJob *)calloc(1, sizeof(LoadJob));
    if (!job)
        return nullptr;
    utf8_string_construct(&job->source_path);
    utf8_string_construct(&job->cache_path);
    loudness_info_construct_for_load(&job->loudness);
    return job;
}

static void writer_close_and_delete(FileWriter *writer) {
    if (!writer)
        return;
    file_writer_close(writer);
    delete writer;
}

void load_job_destroy(LoadJob *job) {
    if (!job)
        return;
    if (job->input)
        job->input->Destroy(1);
    writer_close_and_delete(job->writer);
    if (job->tag)
        job->tag->Destroy(1);
    if (job->meter)
        loudness_meter_destroy(job->meter);
    utf8_string_destroy(&job->source_path);
    utf8_string_destroy(&job->cache_path);
    free(job);
}

static bool load_job_list_append(LoadJobList *list, LoadJob *job) {
    if (list->count == list->capacity) {
        int32_t capacity = list->capacity ? list->capacity * 2 : 8;
        void *grown = realloc(list->items, (size_t)capacity * sizeof(LoadJob *));
        if (!grown)
            return false;
        list->items = (LoadJob **)grown;
        list->capacity = capacity;
    }
    list->items[list->count++] = job;
    return true;
}

void load_job_list_remove(LoadJobList *list, int position, bool destroy) {
    if (position < 0 || position >= list->count)
        return;
    LoadJob *job = list->items[position];
    memmove(&list->items[position], &list->items[position + 1],
            (size_t)(list->count - position - 1) * sizeof(LoadJob *));
    list->count--;
    if (destroy)
        load_job_destroy(job);
}

void load_job_list_clear(LoadJobList *list) {
    while (list->count > 0)
        load_job_list_remove(list, list->count - 1, true);
    free(list->items);
    list->items = nullptr;
    list->capacity = 0;
}

// ---------------------------------------------------------------- queueing

// Opened in mode 1 (overlapped, unbuffered) with 8192-byte buffers, 4 of
// them, and closed at once: the same test the registry's deletion pass uses.
static bool cache_file_openable(const char *path) {
    FileReader reader;
    file_reader_open(&reader, path, 1, 8192, 4);
    bool open = file_reader_is_open(&reader);
    file_reader_close(&reader);
    return open;
}

static void delete_file_utf8(const char *path) {
    if (path_needs_wide_api(path)) {
        WidePath wide;
        if (wide_path_construct(&wide, path))
            DeleteFileW(wide.text);
        wide_path_destroy(&wide);
    } else {
        DeleteFileA(path);
    }
}

bool queue_track_load(DiskIoManager *manager, const char *path, bool is_deck, int index) {
    if (!manager || !path || index < 0 || index >= slot_count(is_deck))
        return false;
    InputSource *input = open_input_for_file(path);
    if (!input)
        return false;
    TagSource *tag = open_tag_for_file(path);

    Utf8String cache_path;
    utf8_string_construct(&cache_path);
    FileWriter *writer = nullptr;
    LoadJob *job = nullptr;
    bool queued = false;
    if (build_cache_path(path, &cache_path)) {
        const char *cache = utf8_string_get(&cache_path);
        cache_registry_lock();
        bool writer_ok = true;
        if (!cache_file_openable(cache)) {
            int mode, buffer_size, min_buffers, max_buffers;
            get_pref_disk_write_mode(&mode, &buffer_size, &min_buffers, &max_buffers);
            writer = new (std::nothrow) FileWriter;
            if (writer)
                file_writer_open(writer, cache, mode, buffer_size, min_buffers, max_buffers);
            writer_ok = writer && writer->handle != INVALID_HANDLE_VALUE;
        }
        if (writer_ok)
            job = load_job_construct();
        if (job && utf8_string_set(&job->source_path, path) && utf8_string_set(&job->cache_path, cache)) {
            job->input = input;
            job->tag = tag;
            job->writer = writer;
            job->is_deck = is_deck;
            job->index = index;
            manager->sample_format = cache_format_checked(get_pref_antidote_bit_depth());
            EnterCriticalSection(&manager->job_list_lock);
            queued = load_job_list_append(&manager->jobs, job);
            LeaveCriticalSection(&manager->job_list_lock);
        }
        cache_registry_unlock();
    }
    if (!queued) {
        if (job) {
            // The job does not own them yet: they are freed below.
            job->input = nullptr;
            job->tag = nullptr;
            job->writer = nullptr;
            load_job_destroy(job);
        }
        input->Destroy(1);
        if (tag)
            tag->Destroy(1);
        if (writer) {
            writer_close_and_delete(writer);
            // A file the writer created here holds nothing of value.
            const char *cache = utf8_string_get(&cache_path);
            if (cache_file_openable(cache))
                delete_file_utf8(cache);
        }
    }
    utf8_string_destroy(&cache_path);
    return queued;
}

// ---------------------------------------------------------------- queries

bool is_load_pending(DiskIoManager *manager, bool is_deck, int index) {
    if (!manager)
        return false;
    EnterCriticalSection(&manager->job_list_lock);
    bool pending = false;
    for (int32_t i = 0; i < manager->jobs.count && !pending; i++)
        pending = manager->jobs.items[i]->is_deck == is_deck && manager->jobs.items[i]->index == index;
    if (!pending)
        pending = ready_map_holds(is_deck ? &manager->ready_decks : &manager->ready_samplers, index);
    LeaveCriticalSection(&manager->job_list_lock);
    return pending;
}

bool has_pending_loads(DiskIoManager *manager) {
    if (!manager)
        return false;
    EnterCriticalSection(&manager->job_list_lock);
    bool pending = manager->jobs.count > 0 || manager->ready_decks.count > 0 || manager->ready_samplers.count > 0;
    LeaveCriticalSection(&manager->job_list_lock);
    return pending;
}

// ---------------------------------------------------------------- the disk I/O step

static void stream_take_tags(CacheStream *stream, TagSource *tag) {
    if (!tag)
        return;
    const char *title = tag->GetTitle();
    if (title && title[0])
        utf8_string_set(&stream->title, title);
    else
        title_from_file_name(tag->GetFileNamePart() ? tag->GetFileNamePart() : "", &stream->title);
    utf8_string_set(&stream->artist, tag->GetArtist() ? tag->GetArtist() : "");
}

// The end of a load: gain, writer closed, the file reopened as a stream with
// tags, loudness and peaks, published in its ready map. Any failure ends the
// load without a stream. The job stays in the list (the caller removes it),
// so the probe sees the load as pending while a stream built here is
// destroyed again.
static void disk_io_finish_job(DiskIoManager *manager, LoadJob *job) {
    if (job->loudness.normalise)
        loudness_compute_gain(&job->loudness, job->meter);
    writer_close_and_delete(job->writer);
    job->writer = nullptr;

    int mode, buffer_size, buffer_count;
    get_pref_disk_read_mode(&mode, &buffer_size, &buffer_count);
    FileReader *reader = new (std::nothrow) FileReader;
    if (!reader)
        return;
    file_reader_open(reader, utf8_string_get(&job->cache_path), mode, buffer_size, buffer_count);
    if (!file_reader_is_open(reader)) {
        file_reader_close(reader);
        delete reader;
        return;
    }
    CacheStream *stream =
        cache_stream_construct(utf8_string_get(&job->cache_path), reader, utf8_string_get(&job->source_path),
                               job->input->GetChannelCount(), job->input->GetSampleRate());
    if (!stream)
        return;
    stream_take_tags(stream, job->tag);
    stream->loudness = job->loudness;
    if (!compute_track_peaks(g_peak_store, stream, job->is_deck, job->index)) {
        cache_stream_destroy(stream);
        return;
    }
    CacheStream *replaced = nullptr;
    EnterCriticalSection(&manager->job_list_lock);
    bool inserted = ready_map_insert(job->is_deck ? &manager->ready_decks : &manager->ready_samplers, job->index,
                                     stream, &replaced);
    LeaveCriticalSection(&manager->job_list_lock);
    if (!inserted)
        cache_stream_destroy(stream);
    // A second load for a slot whose first was never attached: the newer wins.
    cache_stream_destroy(replaced);
}

bool disk_io_step(DiskIoManager *manager) {
    double block[DISK_IO_BLOCK_SAMPLE_COUNT];
    unsigned char bytes[DISK_IO_BLOCK_SAMPLE_COUNT * 8];
    for (int32_t position = 0;; position++) {
        EnterCriticalSection(&manager->job_list_lock);
        LoadJob *job = position < manager->jobs.count ? manager->jobs.items[position] : nullptr;
        LeaveCriticalSection(&manager->job_list_lock);
        if (!job)
            return true;

        if (job->loudness.normalise && !job->meter)
            job->meter = loudness_meter_create(&job->loudness, job->input->GetChannelCount());
        int sample_count = job->input->Read(block, DISK_IO_BLOCK_SAMPLE_COUNT);
        if (!manager->abort && sample_count > 0) {
            if (sample_count > DISK_IO_BLOCK_SAMPLE_COUNT)
                sample_count = DISK_IO_BLOCK_SAMPLE_COUNT; // a plug-in that claims more than the room
            if (job->loudness.normalise)
                loudness_measure_block(&job->loudness, job->meter, block, sample_count);
            int code = manager->sample_format;
            cache_format_encode(code, block, sample_count, bytes);
            if (job->writer && job->writer->handle != INVALID_HANDLE_VALUE)
                file_writer_write(job->writer, bytes, sample_count * cache_format_bytes_per_sample(code));
            return false;
        }

        disk_io_finish_job(manager, job);
        EnterCriticalSection(&manager->job_list_lock);
        load_job_list_remove(&manager->jobs, position, false);
        LeaveCriticalSection(&manager->job_list_lock);
        load_job_destroy(job);
        // The job that moved into this position waits for the next step.
    }
}

unsigned __stdcall disk_io_thread_proc(void *argument) {
    DiskIoManager *manager = (DiskIoManager *)argument;
    HRESULT com = CoInitialize(nullptr);
    int sleep_ms = get_pref_disk_io_sleepstep();
    // quit is tested after each sleep: a thread asked to end while it sleeps
    // ends without another pass.
    do {
        EnterCriticalSection(&manager->threads.lock);
        while (!disk_io_step(manager)) {
        }
        LeaveCriticalSection(&manager->threads.lock);
        Sleep((DWORD)sleep_ms);
    } while (!manager->threads.quit);
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

bool disk_io_thread_start(DiskIoManager *manager) {
    return worker_threads_start(&manager->threads, disk_io_thread_proc, manager, get_pref_disk_io_priority());
}

// ---------------------------------------------------------------- attaching

void disk_io_install_ready(DiskIoManager *manager, DeckList *decks, bool is_deck) {
    if (!manager || !decks)
        return;
    ReadyTrackMap *map = is_deck ? &manager->ready_decks : &manager->ready_samplers;
    EnterCriticalSection(&manager->job_list_lock);
    bool wait = manager->jobs.count > 0 || map->count == 0;
    LeaveCriticalSection(&manager->job_list_lock);
    if (wait)
        return;

    EnterCriticalSection(&manager->threads.lock);
    // Only the disk I/O thread adds to the map, and only inside a pass, which
    // disk_io_lock now excludes: the copy stays true until the removal below.
    ReadyTrackEntry ready[DISK_IO_SLOT_LIMIT];
    int32_t ready_count = 0;
    EnterCriticalSection(&manager->job_list_lock);
    for (int32_t i = 0; i < map->count && ready_count < DISK_IO_SLOT_LIMIT; i++)
        ready[ready_count++] = map->entries[i];
    LeaveCriticalSection(&manager->job_list_lock);

    int32_t attached[DISK_IO_SLOT_LIMIT];
    int32_t attached_count = 0;
    for (int32_t i = 0; i < ready_count; i++) {
        int32_t index = ready[i].index;
        if (index < 0 || index >= decks->count)
            continue;
        Deck *deck = decks->items[index];
        if (deck->stream)
            deck_unload(deck, false);
        peak_store_show(g_peak_store, is_deck, index);
        deck_attach_stream(deck, ready[i].stream, is_deck, index);
        attached[attached_count++] = index;
    }

    EnterCriticalSection(&manager->job_list_lock);
    for (int32_t i = 0; i < attached_count; i++)
        ready_map_remove(map, attached[i]);
    LeaveCriticalSection(&manager->job_list_lock);
    LeaveCriticalSection(&manager->threads.lock);
}

void install_ready_decks(DeckList *decks) {
    disk_io_install_ready(g_disk_io_manager, decks, true);
}

void install_ready_samplers(DeckList *samplers) {
    disk_io_install_ready(g_disk_io_manager, samplers, false);
}

// ---------------------------------------------------------------- lifetime

DiskIoManager *disk_io_manager_construct() {
    // Value-initialised: every list and map empty, every flag clear.
    DiskIoManager *manager = new (std::nothrow) DiskIoManager();
    if (!manager)
        return nullptr;
    worker_threads_construct(&manager->threads);
    InitializeCriticalSection(&manager->job_list_lock);
    manager->sample_format = cache_format_checked(get_pref_antidote_bit_depth());
    s_probe_manager = manager;
    g_cache_pending_loads_probe = pending_loads_probe;
    disk_io_thread_start(manager);
    return manager;
}

void disk_io_manager_destroy(DiskIoManager *manager) {
    if (!manager)
        return;
    manager->abort = true;
    if (manager->threads.running)
        worker_threads_stop(&manager->threads);
    // Each job is taken out before it is destroyed: destroying it may close a
    // writer but releases no cache file, yet the count must never lie.
    for (;;) {
        EnterCriticalSection(&manager->job_list_lock);
        LoadJob *job = nullptr;
        if (manager->jobs.count > 0) {
            job = manager->jobs.items[manager->jobs.count - 1];
            load_job_list_remove(&manager->jobs, manager->jobs.count - 1, false);
        }
        LeaveCriticalSection(&manager->job_list_lock);
        if (!job)
            break;
        load_job_destroy(job);
    }
    load_job_list_clear(&manager->jobs);
    ready_map_destroy_streams(manager, &manager->ready_decks);
    ready_map_destroy_streams(manager, &manager->ready_samplers);
    if (s_probe_manager == manager) {
        g_cache_pending_loads_probe = nullptr;
        s_probe_manager = nullptr;
    }
    DeleteCriticalSection(&manager->job_list_lock);
    worker_threads_destroy(&manager->threads);
    delete manager;
}
