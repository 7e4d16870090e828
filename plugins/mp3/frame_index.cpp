// MP3 frame index: registry, first-frame lookup and the walk.
//
// The walk reads the file in pieces of 32768 bytes into a growable buffer and
// keeps at least that much ahead of its read position until the end. Before
// its first frame it needs two agreeing headers in a row (a frame and the
// header right after it); from then on every frame must agree with the one
// before it in version, layer, rate and mono-ness, and anything else is
// skipped one byte at a time. The first frame may carry a Xing/Info header
// with the LAME extension: encoder delay and padding, the bitrate kind, and
// the frame count, which for a CBR file whose count accounts for its size
// (within 1024 bytes of trailing tags) replaces the walk altogether.
// The walk goes on to the last 4 bytes of the file: a frame counts whenever
// the whole of it is there, however short it is.
#include "plugins/mp3/frame_index.h"

#include <stdlib.h>
#include <string.h>

#include "plugins/mp3/file_writer_position.h"
#include "plugins/mp3/frame_index_cache.h"
#include "plugins/mp3/mpeg_frame_header.h"

CRITICAL_SECTION g_frame_index_lock;

// The registry: FrameIndex pointers sorted by frame_index_compare_names.
static FrameIndex **g_frame_index_registry = nullptr;
static int g_frame_index_registry_count = 0;
static int g_frame_index_registry_capacity = 0;

// Lives as long as the plug-in is loaded: constructed while the DLL loads,
// destroyed while it unloads.
struct FrameIndexLockLifetime {
    FrameIndexLockLifetime() {
        InitializeCriticalSection(&g_frame_index_lock);
    }
    ~FrameIndexLockLifetime() {
        free(g_frame_index_registry);
        g_frame_index_registry = nullptr;
        g_frame_index_registry_count = 0;
        g_frame_index_registry_capacity = 0;
        DeleteCriticalSection(&g_frame_index_lock);
    }
};
static FrameIndexLockLifetime g_frame_index_lock_lifetime;

static const int k_growth_bytes = 4096;
static const int k_scan_read_bytes = 32768;
// Bytes a frame's end may leave before the end of a CBR file (trailing tags).
static const int64_t k_cbr_slack_bytes = 1024;

// Capacity for `needed` bytes in steps of 4096; false when memory ran out.
static bool grow_bytes(unsigned char **data, int32_t *capacity_bytes, int64_t needed) {
    if (needed <= *capacity_bytes)
        return true;
    int64_t capacity = (needed + k_growth_bytes - 1) / k_growth_bytes * k_growth_bytes;
    if (capacity > 0x7FFFF000)
        return false;
    unsigned char *grown = (unsigned char *)realloc(*data, (size_t)capacity);
    if (!grown)
        return false;
    *data = grown;
    *capacity_bytes = (int32_t)capacity;
    return true;
}

static int offset_count(const FrameOffsetQueue *queue) {
    return queue->size_bytes / 4;
}

static bool offsets_append(FrameOffsetQueue *queue, uint32_t offset) {
    if (!grow_bytes(&queue->data, &queue->capacity_bytes, (int64_t)queue->size_bytes + 4))
        return false;
    memcpy(queue->data + queue->size_bytes, &offset, 4);
    queue->size_bytes += 4;
    return true;
}

static void offsets_free(FrameOffsetQueue *queue) {
    free(queue->data);
    queue->data = nullptr;
    queue->size_bytes = 0;
    queue->capacity_bytes = 0;
}

bool frame_index_init(FrameIndex *index, const char *path) {
    memset(index, 0, sizeof(*index));
    const char *name = path ? path : "";
    size_t length = strlen(name);
    index->file_name = (char *)malloc(length + 1);
    if (!index->file_name)
        return false;
    memcpy(index->file_name, name, length + 1);
    index->vbr_kind = -1;
    InitializeCriticalSection(&index->index_lock);
    return true;
}

void frame_index_destroy(FrameIndex *index) {
    frame_index_close_cache_reader(index);
    offsets_free(&index->offsets);
    free(index->file_name);
    index->file_name = nullptr;
    DeleteCriticalSection(&index->index_lock);
}

int frame_index_compare_names(const FrameIndex *a, const FrameIndex *b) {
    const unsigned char *x = (const unsigned char *)((a && a->file_name) ? a->file_name : "");
    const unsigned char *y = (const unsigned char *)((b && b->file_name) ? b->file_name : "");
    for (;; x++, y++) {
        int cx = (*x >= 'A' && *x <= 'Z') ? *x - 'A' + 'a' : *x;
        int cy = (*y >= 'A' && *y <= 'Z') ? *y - 'A' + 'a' : *y;
        if (cx != cy)
            return cx - cy;
        if (cx == 0)
            return 0;
    }
}

static int compare_registry_entries(const void *a, const void *b) {
    return frame_index_compare_names(*(FrameIndex *const *)a, *(FrameIndex *const *)b);
}

// Caller holds g_frame_index_lock.
static FrameIndex *registry_find(const char *path) {
    FrameIndex key;
    key.file_name = (char *)path;
    int low = 0, high = g_frame_index_registry_count - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        int order = frame_index_compare_names(&key, g_frame_index_registry[middle]);
        if (order == 0)
            return g_frame_index_registry[middle];
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return nullptr;
}

// Caller holds g_frame_index_lock. False when memory ran out.
static bool registry_insert(FrameIndex *index) {
    if (g_frame_index_registry_count == g_frame_index_registry_capacity) {
        int capacity = g_frame_index_registry_capacity ? g_frame_index_registry_capacity * 2 : 16;
        FrameIndex **grown = (FrameIndex **)realloc(g_frame_index_registry, (size_t)capacity * sizeof(FrameIndex *));
        if (!grown)
            return false;
        g_frame_index_registry = grown;
        g_frame_index_registry_capacity = capacity;
    }
    g_frame_index_registry[g_frame_index_registry_count++] = index;
    qsort(g_frame_index_registry, (size_t)g_frame_index_registry_count, sizeof(FrameIndex *), compare_registry_entries);
    return true;
}

int frame_index_registry_count() {
    EnterCriticalSection(&g_frame_index_lock);
    int count = g_frame_index_registry_count;
    LeaveCriticalSection(&g_frame_index_lock);
    return count;
}

FrameIndex *frame_index_acquire(const char *path, FileReader *reader) {
    EnterCriticalSection(&g_frame_index_lock);
    FrameIndex *index = registry_find(path ? path : "");
    if (index) {
        index->ref_count++;
    } else {
        index = (FrameIndex *)malloc(sizeof(FrameIndex));
        if (index && !frame_index_init(index, path)) {
            free(index);
            index = nullptr;
        }
        if (index) {
            if (frame_index_load_cache(index) != 0 && reader)
                frame_index_build(index, reader);
            index->ref_count++;
            // Out of memory for the registry: the caller still gets an index
            // of its own; it is simply not shared, and its release frees it.
            registry_insert(index);
        }
    }
    LeaveCriticalSection(&g_frame_index_lock);
    return index;
}

void frame_index_release(FrameIndex *index) {
    if (!index)
        return;
    EnterCriticalSection(&g_frame_index_lock);
    index->ref_count--;
    if (index->ref_count <= 0) {
        for (int i = 0; i < g_frame_index_registry_count; i++) {
            if (g_frame_index_registry[i] == index) {
                memmove(g_frame_index_registry + i, g_frame_index_registry + i + 1,
                        (size_t)(g_frame_index_registry_count - i - 1) * sizeof(FrameIndex *));
                g_frame_index_registry_count--;
                break;
            }
        }
        frame_index_destroy(index);
        free(index);
    }
    LeaveCriticalSection(&g_frame_index_lock);
}

bool frame_index_usable(const FrameIndex *index) {
    if (!index || index->frame_count <= 0)
        return false;
    return index->cbr_frame_length > 0 || index->cache_reader || offset_count(&index->offsets) == index->frame_count;
}

uint32_t frame_index_first_frame_offset(FrameIndex *index) {
    if (!index)
        return 0;
    uint32_t offset = 0;
    EnterCriticalSection(&index->index_lock);
    if (index->cache_reader && index->frame_count > 0) {
        unsigned char bytes[4];
        if (file_reader_set_position(index->cache_reader, index->table_offset) &&
            file_reader_read(index->cache_reader, bytes, 4) == 4)
            offset = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
                     ((uint32_t)bytes[3] << 24);
    } else if (index->cbr_frame_length > 0 && index->frame_count > 0 && index->vbr_kind == 2) {
        offset = (uint32_t)index->cbr_first_offset;
    } else if (index->frame_count > 0 && offset_count(&index->offsets) == index->frame_count) {
        memcpy(&offset, index->offsets.data, 4);
    }
    LeaveCriticalSection(&index->index_lock);
    return offset;
}

// ---- The walk ----

// File bytes read ahead of the walk.
struct ScanBuffer {
    unsigned char *data;
    int32_t size_bytes;
    int32_t capacity_bytes;
    int32_t read_pos;
};

// The ID3v2 header test of the walk: "ID3", version and revision bytes not
// 0xFF, syncsafe size bytes below 0x80. Returns the tag's length (header,
// body and any v2.4 footer) or 0.
static int64_t id3v2_tag_length(const unsigned char *bytes, int byte_count) {
    if (byte_count <= 10 || memcmp(bytes, "ID3", 3) != 0 || bytes[3] == 0xFF || bytes[4] == 0xFF)
        return 0;
    if ((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80)
        return 0;
    int64_t length = ((int64_t)bytes[6] << 21) | ((int64_t)bytes[7] << 14) | ((int64_t)bytes[8] << 7) | bytes[9];
    length += 10;
    if (bytes[3] == 4 && (bytes[5] & 0x10))
        length += 10;
    return length;
}

// The Xing/Info header and LAME extension of the first frame (Layer III),
// or Layer II's fixed delay. True when the CBR shortcut describes the file:
// the frame count the header notes, times this frame's length L, accounts for
// the file from O on, leaving at most 1024 bytes of trailing tags.
static bool examine_first_frame(FrameIndex *index, const unsigned char *frame, int L, const MpegFrameHeader *h,
                                int64_t O, int64_t file_size) {
    int64_t frames_noted = 0;
    if (h->layer == 3) {
        index->encoder_delay = 0;
        index->vbr_kind = -1;
        bool mono = h->mode == 3;
        int side_info_bytes = h->lsf ? (mono ? 9 : 17) : (mono ? 17 : 32);
        int p = 4 + side_info_bytes;
        // Every field is read only where it lies inside this frame.
        if (p + 8 <= L && (memcmp(frame + p, "Xing", 4) == 0 || memcmp(frame + p, "Info", 4) == 0)) {
            if (frame[p] == 'I')
                index->vbr_kind = 2;
            uint32_t flags = mpeg_header_word(frame + p + 4);
            p += 8;
            if (flags & 1) {
                if (p + 4 <= L)
                    frames_noted = (int64_t)mpeg_header_word(frame + p) + 1; // the Xing frame itself counts
                p += 4;
            }
            if (flags & 2)
                p += 4;
            if (flags & 4)
                p += 100;
            if (flags & 8)
                p += 4;
            if (p + 24 <= L) {
                const unsigned char *extension = frame + p;
                if (index->vbr_kind == -1 && extension[5] == '.') {
                    int kind = extension[9] & 15;
                    if (kind == 1 || kind == 8)
                        index->vbr_kind = 2;
                    else if (kind == 2 || kind == 9)
                        index->vbr_kind = 1;
                    else if (kind >= 3 && kind <= 6)
                        index->vbr_kind = 0;
                }
                int delay = extension[21] * 16 + (extension[22] >> 4);
                int padding = (extension[22] & 15) * 256 + extension[23];
                if (padding > 3200)
                    padding = 0;
                if (delay > 3200)
                    delay = padding = 0;
                index->encoder_delay = delay;
                index->end_padding = padding;
            }
        } else {
            index->encoder_delay = h->lsf ? 0 : -576;
        }
        // The decoder's own delay: one granule group plus its filter bank.
        index->encoder_delay += (h->lsf ? 576 : 1152) + 529;
        index->end_padding -= 529;
        if (index->end_padding < 0)
            index->end_padding = 0;
    } else {
        index->encoder_delay = 482;
        index->end_padding = 0;
    }
    if (index->vbr_kind == 2 && frames_noted != 0) {
        int64_t rest = file_size - frames_noted * L - O;
        if (rest >= 0 && rest <= k_cbr_slack_bytes && frames_noted <= 0x7FFFFFFF) {
            index->cbr_first_offset = (int32_t)O;
            index->frame_count = (int32_t)frames_noted;
            index->cbr_frame_length = L;
            return true;
        }
    }
    return false;
}

// The cache file for a walk, its header written with a frame count of 0;
// null when it cannot be created (the offsets then stay in memory).
static FileWriter *cache_writer_create(const char *mp3_path) {
    char *cache_path = nullptr;
    if (!frame_index_cache_path(mp3_path, &cache_path))
        return nullptr;
    frame_index_cache_prepare_folder();
    FileWriter *writer = (FileWriter *)malloc(sizeof(FileWriter));
    if (writer) {
        file_writer_open(writer, cache_path, kSmallWriteMode, kSmallWriteBufferBytes, kSmallWriteBufferCount,
                         kSmallWriteBufferCount);
        if (writer->handle == INVALID_HANDLE_VALUE) {
            file_writer_close(writer);
            free(writer);
            writer = nullptr;
        }
    }
    free(cache_path);
    if (!writer)
        return nullptr;
    uint32_t mtime_low = 0, size_low = 0;
    if (!frame_index_file_status(mp3_path, &mtime_low, &size_low))
        mtime_low = size_low = 0;
    file_writer_write(writer, "VIDX", 4);
    frame_index_write_int32((int32_t)mtime_low, writer);
    frame_index_write_int32((int32_t)size_low, writer);
    frame_index_write_int32(0, writer);
    return writer;
}

static bool has_sync(uint32_t word) {
    return (word & k_mpeg_sync_mask) == k_mpeg_sync_mask;
}

void frame_index_build(FrameIndex *index, FileReader *reader) {
    index->encoder_delay = 0;
    index->end_padding = 0;
    index->offsets.size_bytes = 0;
    if (!reader || !file_reader_is_open(reader))
        return;
    file_reader_set_position(reader, 0);
    int64_t file_size = file_reader_get_size(reader);

    ScanBuffer buffer = {nullptr, 0, 0, 0};
    int64_t running_offset = 0;
    int32_t frame_counter = 0;
    uint32_t locked_header = 0;
    bool first_frame = true;
    bool first_read = true;
    bool at_end = false;
    FileWriter *writer = nullptr;
    bool shortcut = false;

    for (;;) {
        // At the end of the file a frame needs only its header to be
        // looked at: the last frame of a low-rate file may be as short as
        // 24 bytes (8 kbit/s at 24000 Hz) and still counts.
        int remaining = buffer.size_bytes - buffer.read_pos;
        if (at_end && remaining < 4)
            break;
        if (remaining < k_scan_read_bytes && !at_end) {
            if (buffer.read_pos > buffer.size_bytes / 2) {
                memmove(buffer.data, buffer.data + buffer.read_pos, (size_t)remaining);
                buffer.size_bytes = remaining;
                buffer.read_pos = 0;
            }
            int got = 0;
            if (grow_bytes(&buffer.data, &buffer.capacity_bytes, (int64_t)buffer.size_bytes + k_scan_read_bytes))
                got = file_reader_read(reader, buffer.data + buffer.size_bytes, k_scan_read_bytes);
            if (got <= 0)
                at_end = true; // also when memory ran out: the walk ends with what it has
            else
                buffer.size_bytes += got;
            if (first_read) {
                first_read = false;
                int64_t tag_length = id3v2_tag_length(buffer.data, got);
                if (tag_length > 0) {
                    buffer.size_bytes = 0;
                    buffer.read_pos = 0;
                    file_reader_set_position(reader, tag_length);
                    running_offset = tag_length;
                    continue;
                }
            }
            remaining = buffer.size_bytes - buffer.read_pos;
        }
        if (remaining < 4)
            break;

        const unsigned char *at = buffer.data + buffer.read_pos;
        uint32_t word = mpeg_header_word(at);
        MpegFrameHeader header;
        if (locked_header == 0 && has_sync(word) && mpeg_parse_header(&header, word) &&
            remaining >= header.frame_bytes + 8) {
            // A first frame needs the header after it to agree.
            uint32_t next_word = mpeg_header_word(at + header.frame_bytes + 4);
            MpegFrameHeader next_header;
            if (!mp3_headers_differ(word, next_word) && has_sync(next_word) &&
                mpeg_parse_header(&next_header, next_word))
                locked_header = word;
        }
        if (locked_header == 0 || mp3_headers_differ(locked_header, word) || !has_sync(word) ||
            !mpeg_parse_header(&header, word) || remaining < header.frame_bytes + 4) {
            buffer.read_pos++;
            running_offset++;
            continue;
        }
        int frame_length = header.frame_bytes + 4;
        if (first_frame) {
            if (examine_first_frame(index, at, frame_length, &header, running_offset, file_size)) {
                shortcut = true;
                break;
            }
            first_frame = false;
            writer = cache_writer_create(index->file_name);
        }
        if (writer)
            frame_index_write_int32((int32_t)(uint32_t)running_offset, writer);
        else
            offsets_append(&index->offsets, (uint32_t)running_offset);
        frame_counter++;
        running_offset += frame_length;
        buffer.read_pos += frame_length;
        locked_header = word;
    }
    free(buffer.data);
    if (shortcut)
        return;

    if (writer) {
        frame_index_write_int32(index->encoder_delay, writer);
        frame_index_write_int32(index->end_padding, writer);
        file_writer_set_position(writer, 12);
        frame_index_write_int32(frame_counter, writer);
        file_writer_close(writer);
        free(writer);
        frame_index_load_cache(index);
    } else {
        index->frame_count = frame_counter;
    }
}
