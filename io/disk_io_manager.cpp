// Disk I/O manager: the load queue, the disk I/O thread and the ready maps.
//
// A load goes through three owners. queue_track_load (user-interface thread)
// opens the decoder, the tags and the cache file's writer and appends a
// LoadJob. The disk I/O thread decodes the jobs in queueing order, one block
// of 4096 doubles per step, under disk_io_lock for the whole pass; a finished
// job becomes a CacheStream with its peaks in the ready map of its kind. The
// engine's feeder threads take ready streams out only once the queue has run
// empty, so loads queued together start together, and attach them
// themselves: this module knows nothing of decks.
//
// Locks, outermost first: a feeder lock, cache_registry_lock, job_list_lock.
// job_list_lock covers one list or map operation and nothing else: no
// decoding, writing, attaching or other lock inside it, so neither the
// user-interface thread nor a feeder ever waits for a decode. Taking the ready
// streams out is one such operation, so no feeder needs disk_io_lock: that
// lock is the disk I/O thread's own, held for its passes. A cache-file release
// (stream destroy, deck unload) asks has_pending_loads from inside
// cache_registry_lock, so it must never run with job_list_lock held.
#include "io/disk_io_manager.h"

#include <objbase.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "fileio/file_reader.h"
#include "fileio/file_writer.h"
#include "toolkit/base/wide_path.h"
#include "io/cache_format.h"
#include "io/cache_registry.h"
#include "io/cache_stream.h"
#include "io/cache_variants.h"
#include "io/peak_store.h"
#include "io/track_peaks.h"
#include "io/track_slots.h"
#include "pluginhost/service_lookup.h"
#include "plugin_api/input_source.h"
#include "plugin_api/tag_source.h"
#include "prefs/preference_getters.h"

DiskIoManager *g_disk_io_manager = nullptr;

const int kBlockSampleCount = 4096; // doubles per Read: 2048 stereo frames

// The manager the cache registry's probe asks; set while a manager exists.
static std::atomic<DiskIoManager *> s_probe_manager(nullptr);

static bool pending_loads_probe() {
    return has_pending_loads(s_probe_manager.load());
}

// ---------------------------------------------------------------- ready maps

static int ready_key_compare(const void *key_a, const void *key_b) {
    intptr_t a = (intptr_t)key_a, b = (intptr_t)key_b;
    return a < b ? -1 : a > b;
}

static const void *ready_key(int32_t index) {
    return (const void *)(intptr_t)index;
}

// Values are not freed by the array: a stream is always destroyed outside
// job_list_lock, by whoever took it out.
static void ready_map_construct(ReadyTrackMap *map) {
    sorted_array_construct(map, ready_key_compare, nullptr, nullptr, nullptr);
}

// Inserts or replaces; a replaced stream is handed back through *replaced
// so that the caller destroys it outside job_list_lock. False when memory
// ran out (map unchanged).
static bool ready_map_insert(ReadyTrackMap *map, int32_t index, CacheStream *stream, CacheStream **replaced) {
    int at = sorted_array_find(map, ready_key(index));
    *replaced = nullptr;
    if (at >= 0) {
        *replaced = (CacheStream *)map->pairs[at].value;
        map->pairs[at].value = stream;
        return true;
    }
    return sorted_array_insert(map, ready_key(index), stream);
}

// Destroys every stream, one at a time taken out of the map under
// job_list_lock and destroyed outside it (the release asks the probe).
static void ready_map_destroy_streams(DiskIoManager *manager, ReadyTrackMap *map) {
    for (;;) {
        EnterCriticalSection(&manager->job_list_lock);
        CacheStream *stream = nullptr;
        if (map->count > 0) {
            stream = (CacheStream *)map->pairs[map->count - 1].value;
            sorted_array_remove_at(map, map->count - 1);
        }
        LeaveCriticalSection(&manager->job_list_lock);
        if (!stream)
            break;
        cache_stream_destroy(stream);
    }
    sorted_array_destroy(map);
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
    track_peak_collector_destroy(&job->peaks);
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

// Opened as a small file (overlapped, unbuffered, four 8192-byte buffers)
// and closed at once: the same test the registry's deletion pass uses.
static bool cache_file_openable(const char *path) {
    FileReader reader;
    file_reader_open(&reader, path, kSmallReadMode, kSmallReadBufferBytes, kSmallReadBufferCount);
    bool open = file_reader_is_open(&reader);
    file_reader_close(&reader);
    return open;
}

// How the queued jobs use one cache file.
static CacheVariantQueued cache_file_queued_use(DiskIoManager *manager, const char *cache_path,
                                                const CacheCompletion *completion) {
    EnterCriticalSection(&manager->job_list_lock);
    CacheVariantQueued use = CacheVariantQueued::kNone;
    for (int32_t i = 0; i < manager->jobs.count && use == CacheVariantQueued::kNone; i++) {
        const LoadJob *job = manager->jobs.items[i];
        if (strcmp(utf8_string_get(&job->cache_path), cache_path) == 0)
            use = cache_completion_same_load(&job->completion, completion) ? CacheVariantQueued::kSameLoad
                                                                           : CacheVariantQueued::kOtherLoad;
    }
    LeaveCriticalSection(&manager->job_list_lock);
    return use;
}

// One more than the highest variant of base that a queued job uses; 0 when
// none does.
static int queued_variants_count(DiskIoManager *manager, const char *base) {
    EnterCriticalSection(&manager->job_list_lock);
    int count = 0;
    for (int32_t i = 0; i < manager->jobs.count; i++) {
        int variant = cache_variant_of_name(base, utf8_string_get(&manager->jobs.items[i]->cache_path));
        if (variant >= count)
            count = variant + 1;
    }
    LeaveCriticalSection(&manager->job_list_lock);
    return count;
}

// Under cache_registry_lock: the cache file of a load among the variants of
// base (cache_path_variant). The facts of every variant that lies on disk,
// is held or is queued are gathered, and cache_variant_choose picks one.
// False when memory ran out.
static bool choose_cache_file(DiskIoManager *manager, const char *base, const CacheCompletion *completion,
                              Utf8String *out, bool *reuse) {
    int count = cache_variants_known_count_locked(base);
    int queued = queued_variants_count(manager, base);
    if (queued > count)
        count = queued;
    CacheVariantFacts *facts = count > 0 ? (CacheVariantFacts *)calloc((size_t)count, sizeof *facts) : nullptr;
    if (count > 0 && !facts)
        return false;
    bool ok = true;
    for (int variant = 0; variant < count && ok; variant++) {
        ok = cache_path_variant(base, variant, out);
        if (!ok)
            break;
        const char *candidate = utf8_string_get(out);
        facts[variant].queued = cache_file_queued_use(manager, candidate, completion);
        facts[variant].held = cache_file_held_locked(candidate);
        facts[variant].complete = cache_completion_matches(candidate, completion);
    }
    CacheVariantChoice choice = cache_variant_choose(facts, count);
    free(facts);
    *reuse = choice.reuse;
    return ok && cache_path_variant(base, choice.variant, out);
}

bool queue_track_load(DiskIoManager *manager, const char *path, bool is_deck, int index) {
    if (!manager || !path || index < 0 || index >= track_slot_count(is_deck))
        return false;
    // The source as it is before the decoder first opens it: one rewritten
    // from here on is newer than the record, and is decoded again next time.
    CacheCompletion completion = {};
    cache_completion_set_source(&completion, path);
    InputSource *input = open_input_for_file(path);
    if (!input)
        return false;
    TagSource *tag = open_tag_for_file(path);

    Utf8String base_path, cache_path;
    utf8_string_construct(&base_path);
    utf8_string_construct(&cache_path);
    FileWriter *writer = nullptr;
    LoadJob *job = nullptr;
    bool queued = false;
    completion.sample_format = cache_format_checked(get_pref_antidote_bit_depth());
    completion.rate = get_pref_audio_device_samplerate();
    completion.channels = input->GetChannelCount();
    // The folders are made under the lock as well: the start-up clean-up
    // removes the ones it finds empty under it.
    cache_registry_lock();
    if (build_cache_path(path, &base_path)) {
        bool reuse = false;
        bool cache_ok = choose_cache_file(manager, utf8_string_get(&base_path), &completion, &cache_path, &reuse);
        const char *cache = utf8_string_get(&cache_path);
        if (cache_ok && !reuse) {
            // Gone before the first byte is written: a crash from here on
            // leaves a file without a record, which is never reused.
            cache_completion_delete(cache);
            int mode, buffer_size, min_buffers, max_buffers;
            get_pref_disk_write_mode(&mode, &buffer_size, &min_buffers, &max_buffers);
            writer = new (std::nothrow) FileWriter;
            if (writer)
                file_writer_open(writer, cache, mode, buffer_size, min_buffers, max_buffers);
            cache_ok = writer && writer->handle != INVALID_HANDLE_VALUE;
        }
        if (cache_ok)
            job = load_job_construct();
        if (job && utf8_string_set(&job->source_path, path) && utf8_string_set(&job->cache_path, cache)) {
            job->input = input;
            job->tag = tag;
            job->writer = writer;
            job->is_deck = is_deck;
            job->index = index;
            job->completion = completion;
            track_peak_collector_construct(&job->peaks, completion.rate, completion.channels);
            manager->sample_format = completion.sample_format;
            EnterCriticalSection(&manager->job_list_lock);
            queued = load_job_list_append(&manager->jobs, job);
            LeaveCriticalSection(&manager->job_list_lock);
        }
    }
    cache_registry_unlock();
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
                cache_file_delete(cache);
        }
    }
    utf8_string_destroy(&base_path);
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
        pending = sorted_array_find(is_deck ? &manager->ready_decks : &manager->ready_samplers, ready_key(index)) >= 0;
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

// The slot's peaks: from the blocks as they were written when this load wrote
// the whole file (the zeros a padded last sector adds count as frames, as
// when the file is read), else by reading the file once through the stream.
static bool disk_io_store_peaks(DiskIoManager *manager, LoadJob *job, CacheStream *stream, bool wrote) {
    int64_t size = stream->reader ? file_reader_get_size(stream->reader) : 0;
    int32_t sample_bytes = cache_format_bytes_per_sample(stream->sample_format);
    bool collected = wrote && !manager->abort && job->peaks.channels == stream->channels &&
                     track_peak_step(job->completion.rate) == track_peak_step(stream->rate) &&
                     size >= job->written_bytes;
    if (!collected)
        return compute_track_peaks(g_peak_store, stream, job->is_deck, job->index);
    static const double kZeros[1024] = {};
    for (int64_t padding = (size - job->written_bytes) / sample_bytes; padding > 0; padding -= 1024)
        track_peak_collector_add(&job->peaks, kZeros, padding < 1024 ? (int32_t)padding : 1024);
    int64_t frames = stream->channels > 0 ? size / sample_bytes / stream->channels : 0;
    return track_peak_collector_store(&job->peaks, g_peak_store, frames, job->is_deck, job->index);
}

// The end of a load: gain, writer closed, the file reopened as a stream with
// tags, loudness and peaks, published in its ready map. Any failure ends the
// load without a stream. The job stays in the list (the caller removes it),
// so the probe sees the load as pending while a stream built here is
// destroyed again.
static void disk_io_finish_job(DiskIoManager *manager, LoadJob *job) {
    if (job->loudness.normalise)
        loudness_compute_gain(&job->loudness, job->meter);
    bool wrote = job->writer != nullptr;
    bool write_failed = false;
    if (job->writer) {
        file_writer_close(job->writer);
        write_failed = file_writer_failed(job->writer);
        delete job->writer;
        job->writer = nullptr;
    }
    if (write_failed) {
        // A shorter track than the source would play as if whole: the load
        // fails and its file goes, so that no later load reuses it.
        cache_file_delete(utf8_string_get(&job->cache_path));
        return;
    }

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
    // Complete only when the decode ran to its end: an aborted load's file
    // is partial and gets no record.
    if (wrote && !manager->abort) {
        job->completion.byte_count = file_reader_get_size(reader);
        cache_completion_write(utf8_string_get(&job->cache_path), &job->completion);
    }
    CacheStream *stream =
        cache_stream_construct(utf8_string_get(&job->cache_path), reader, utf8_string_get(&job->source_path),
                               job->input->GetChannelCount(), job->input->GetSampleRate());
    if (!stream)
        return;
    stream_take_tags(stream, job->tag);
    stream->loudness = job->loudness;
    if (!disk_io_store_peaks(manager, job, stream, wrote)) {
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
    double block[kBlockSampleCount];
    unsigned char bytes[kBlockSampleCount * 8];
    for (int32_t position = 0;; position++) {
        EnterCriticalSection(&manager->job_list_lock);
        LoadJob *job = position < manager->jobs.count ? manager->jobs.items[position] : nullptr;
        LeaveCriticalSection(&manager->job_list_lock);
        if (!job)
            return true;

        if (job->loudness.normalise && !job->meter)
            job->meter = loudness_meter_create(&job->loudness, job->input->GetChannelCount());
        int sample_count = job->input->Read(block, kBlockSampleCount);
        if (!manager->abort && sample_count > 0) {
            if (sample_count > kBlockSampleCount)
                sample_count = kBlockSampleCount; // a plug-in that claims more than the room
            if (job->loudness.normalise)
                loudness_measure_block(&job->loudness, job->meter, block, sample_count);
            int code = manager->sample_format;
            cache_format_encode(code, block, sample_count, bytes);
            if (job->writer && job->writer->handle != INVALID_HANDLE_VALUE) {
                int byte_count = sample_count * cache_format_bytes_per_sample(code);
                file_writer_write(job->writer, bytes, byte_count);
                job->written_bytes += byte_count;
                // The peaks take the values the file now holds.
                track_peak_collector_add_encoded(&job->peaks, code, bytes, sample_count);
                // A failed write (a full disk) ends the load now: decoding on
                // would only make a file that is deleted anyway.
                if (!file_writer_failed(job->writer))
                    return false;
            } else {
                return false;
            }
        }

        disk_io_finish_job(manager, job);
        EnterCriticalSection(&manager->job_list_lock);
        load_job_list_remove(&manager->jobs, position, false);
        LeaveCriticalSection(&manager->job_list_lock);
        load_job_destroy(job);
        // The job that moved into this position waits for the next step.
    }
}

// True when a queued job writes or reuses cache_path. Under
// cache_registry_lock, as the clean-up asks it.
static bool cache_file_queued(const char *cache_path, void *context) {
    DiskIoManager *manager = (DiskIoManager *)context;
    EnterCriticalSection(&manager->job_list_lock);
    bool queued = false;
    for (int32_t i = 0; i < manager->jobs.count && !queued; i++)
        queued = strcmp(utf8_string_get(&manager->jobs.items[i]->cache_path), cache_path) == 0;
    LeaveCriticalSection(&manager->job_list_lock);
    return queued;
}

bool disk_io_request_leftovers_removal(DiskIoManager *manager, const char *user_folder) {
    if (!manager)
        return false;
    EnterCriticalSection(&manager->job_list_lock);
    bool asked = utf8_string_set(&manager->leftovers_folder, user_folder);
    LeaveCriticalSection(&manager->job_list_lock);
    return asked;
}

void disk_io_remove_leftovers(DiskIoManager *manager) {
    // Taken out under job_list_lock, then cleaned without it: the clean-up
    // takes cache_registry_lock, which comes before job_list_lock.
    Utf8String folder;
    utf8_string_construct(&folder);
    EnterCriticalSection(&manager->job_list_lock);
    bool asked = manager->leftovers_folder.length > 0;
    if (asked) {
        asked = utf8_string_set(&folder, utf8_string_get(&manager->leftovers_folder));
        utf8_string_set(&manager->leftovers_folder, "");
    }
    LeaveCriticalSection(&manager->job_list_lock);
    if (asked) {
        cache_folder_remove_incomplete(utf8_string_get(&folder), cache_file_queued, manager);
        manager->leftovers_removed = true;
    }
    utf8_string_destroy(&folder);
}

unsigned __stdcall disk_io_thread_proc(void *argument) {
    DiskIoManager *manager = (DiskIoManager *)argument;
    HRESULT com = CoInitialize(nullptr);
    int sleep_ms = get_pref_disk_io_sleepstep();
    // quit is tested after each sleep: a thread asked to end while it sleeps
    // ends without another pass.
    do {
        EnterCriticalSection(&manager->threads.lock);
        disk_io_remove_leftovers(manager);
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

// ---------------------------------------------------------------- taking ready loads

int32_t disk_io_take_ready(DiskIoManager *manager, bool is_deck, int32_t slot_count, ReadyTrackEntry *out,
                           int32_t capacity) {
    if (!manager)
        return 0;
    ReadyTrackMap *map = is_deck ? &manager->ready_decks : &manager->ready_samplers;
    int32_t taken = 0;
    EnterCriticalSection(&manager->job_list_lock);
    if (manager->jobs.count == 0) {
        // Ascending keys: the entries at and above slot_count stay at the end.
        while (taken < capacity && map->count > 0) {
            intptr_t index = (intptr_t)map->pairs[0].key;
            if (index >= slot_count)
                break;
            out[taken].index = (int32_t)index;
            out[taken].stream = (CacheStream *)map->pairs[0].value;
            sorted_array_remove_at(map, 0);
            taken++;
        }
    }
    LeaveCriticalSection(&manager->job_list_lock);
    return taken;
}

CacheStream *disk_io_ready_stream(DiskIoManager *manager, bool is_deck, int index) {
    if (!manager)
        return nullptr;
    EnterCriticalSection(&manager->job_list_lock);
    CacheStream *stream = (CacheStream *)sorted_array_get(is_deck ? &manager->ready_decks : &manager->ready_samplers,
                                                          ready_key(index), nullptr);
    LeaveCriticalSection(&manager->job_list_lock);
    return stream;
}

// ---------------------------------------------------------------- lifetime

DiskIoManager *disk_io_manager_construct() {
    // Value-initialised: every list and map empty, every flag clear.
    DiskIoManager *manager = new (std::nothrow) DiskIoManager();
    if (!manager)
        return nullptr;
    utf8_string_construct(&manager->leftovers_folder);
    worker_threads_construct(&manager->threads);
    ready_map_construct(&manager->ready_decks);
    ready_map_construct(&manager->ready_samplers);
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
    utf8_string_destroy(&manager->leftovers_folder);
    delete manager;
}
