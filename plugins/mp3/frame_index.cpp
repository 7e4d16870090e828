// MP3 frame index: registry, first-frame lookup and the walk.
//
// The walk reads the file in pieces of 32768 bytes into a growable buffer and
// keeps at least that much ahead of its read position until the end. Before its
// first frame it needs three agreeing headers in a row (two where the file ends
// after the second frame, or leaves after it only bytes that hold no MPEG
// header of any layer: tags, zeros); from then on every frame must agree with
// the one before it in version, layer, rate and mono-ness, and anything else is
// skipped one byte at a time; a frame after skipped bytes counts only when the
// header after it agrees too, it lies on the grid of a constant-bitrate stream,
// or the audio ends with it, and a run of more than kMp3SkipLimit skipped bytes
// ends the walk, as the decoder decides. The first frame may carry a Xing/Info
// header with the LAME extension: encoder delay and padding, the bitrate kind,
// and the frame count, which for a CBR file whose count accounts for its size
// (within 1024 bytes of trailing tags) replaces the walk altogether. The
// padding is kept only when the walk reaches the last frame counted. The walk
// goes on to the last 4 bytes of the file: a frame counts whenever the whole of
// it is there, however short it is.
#include "plugins/mp3/frame_index.h"

#include <stdlib.h>
#include <string.h>

#include "fileio/file_writer_position.h"
#include "plugins/mp3/frame_index_cache.h"
#include "plugins/mp3/frame_index_cache_folder.h"
#include "plugins/mp3/mpeg_frame_header.h"
#include "toolkit/base/byte_order.h"
#include "toolkit/base/sorted_array.h"

CRITICAL_SECTION g_frame_index_lock;

// The registry: file_name (owned by its index, compared without case) ->
// FrameIndex pointer. Guarded by g_frame_index_lock.
static SortedArray s_registry;

static int compare_registry_names(const void *a, const void *b);

// Lives as long as the plug-in is loaded: constructed while the DLL loads,
// destroyed while it unloads.
struct FrameIndexLockLifetime {
    FrameIndexLockLifetime() {
        InitializeCriticalSection(&g_frame_index_lock);
        sorted_array_construct(&s_registry, compare_registry_names, nullptr, nullptr, nullptr);
    }
    ~FrameIndexLockLifetime() {
        sorted_array_destroy(&s_registry);
        DeleteCriticalSection(&g_frame_index_lock);
    }
};
static FrameIndexLockLifetime s_lock_lifetime;

static const int32_t kScanReadBytes = 32768;
// Bytes a frame's end may leave before the end of a CBR file (trailing tags).
static const int64_t kCbrSlackBytes = 1024;
// The decoder's own delay in samples: its filter bank's latency, which
// every gapless decoder takes off the start along with the encoder delay.
static const int32_t kDecoderDelaySamples = 529;
// The LAME extension's delay and padding are 12-bit fields; larger values
// come from damaged headers.
static const int32_t kMaxGaplessSamples = 3200;
static const int kId3v1TagBytes = 128;

static int offset_count(const ByteQueue *queue) {
    return byte_queue_available(queue) / 4;
}

static bool offsets_append(ByteQueue *queue, uint32_t offset) {
    return byte_queue_append(queue, &offset, 4);
}

bool frame_index_init(FrameIndex *index, const char *path) {
    memset(index, 0, sizeof(*index));
    const char *name = path ? path : "";
    size_t length = strlen(name);
    index->file_name = (char *)malloc(length + 1);
    if (!index->file_name)
        return false;
    memcpy(index->file_name, name, length + 1);
    byte_queue_construct(&index->offsets);
    index->vbr_kind = kVbrKindUnknown;
    InitializeCriticalSection(&index->index_lock);
    return true;
}

void frame_index_destroy(FrameIndex *index) {
    frame_index_close_cache_reader(index);
    byte_queue_destroy(&index->offsets);
    free(index->file_name);
    index->file_name = nullptr;
    DeleteCriticalSection(&index->index_lock);
}

static int compare_names(const char *a, const char *b) {
    const unsigned char *x = (const unsigned char *)(a ? a : "");
    const unsigned char *y = (const unsigned char *)(b ? b : "");
    for (;; x++, y++) {
        int cx = (*x >= 'A' && *x <= 'Z') ? *x - 'A' + 'a' : *x;
        int cy = (*y >= 'A' && *y <= 'Z') ? *y - 'A' + 'a' : *y;
        if (cx != cy)
            return cx - cy;
        if (cx == 0)
            return 0;
    }
}

static int compare_registry_names(const void *a, const void *b) {
    return compare_names((const char *)a, (const char *)b);
}

int frame_index_compare_names(const FrameIndex *a, const FrameIndex *b) {
    return compare_names(a ? a->file_name : nullptr, b ? b->file_name : nullptr);
}

int frame_index_registry_count() {
    EnterCriticalSection(&g_frame_index_lock);
    int count = s_registry.count;
    LeaveCriticalSection(&g_frame_index_lock);
    return count;
}

FrameIndex *frame_index_acquire(const char *path, FileReader *reader) {
    EnterCriticalSection(&g_frame_index_lock);
    FrameIndex *index = (FrameIndex *)sorted_array_get(&s_registry, path ? path : "", nullptr);
    if (index) {
        index->ref_count++;
    } else {
        index = (FrameIndex *)malloc(sizeof(FrameIndex));
        if (index && !frame_index_init(index, path)) {
            free(index);
            index = nullptr;
        }
        if (index) {
            if (!frame_index_load_cache(index, reader) && reader)
                frame_index_build(index, reader);
            index->ref_count++;
            // Out of memory for the registry: the caller still gets an index
            // of its own; it is simply not shared, and its release frees it.
            sorted_array_insert(&s_registry, index->file_name, index);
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
        // An index that never made it into the registry must not remove the
        // one of the same name that did.
        int at = sorted_array_find(&s_registry, index->file_name);
        if (at >= 0 && s_registry.pairs[at].value == index)
            sorted_array_remove_at(&s_registry, at);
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
            offset = read_le32(bytes);
    } else if (index->cbr_frame_length > 0 && index->frame_count > 0 && index->vbr_kind == kVbrKindCbr) {
        offset = (uint32_t)index->cbr_first_offset;
    } else if (index->frame_count > 0 && offset_count(&index->offsets) == index->frame_count) {
        offset = read_le32(byte_queue_front(&index->offsets));
    }
    LeaveCriticalSection(&index->index_lock);
    return offset;
}

// ---- The walk ----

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

// The Xing/Info header and LAME extension of the first frame (Layer III).
// True when the CBR shortcut describes the file: the frame count the header
// notes, times this frame's length L, accounts for the file from O on,
// leaving at most 1024 bytes of trailing tags.
//
// encoder_delay and end_padding become what a gapless decode drops from the
// decoder's output, which holds the Xing frame as one frame of silence: the
// Xing frame itself, then the encoder delay plus the decoder's 529 samples
// at the start; the padding less those 529 at the end (never below 0). A
// header without a frame count, or with a count of 0, still marks the frame as
// no audio, but names no length to trim against: a count of 0 comes from an
// encoder that never came back to fill it in, so its delay and padding are not
// trusted either, as a gapless decoder does not trust them. A padding that
// reaches back before the first audio frame (more than the counted frames'
// samples plus the decoder's 529) is no end to cut at: the end is left whole,
// again as a gapless decoder leaves it. A file whose first frame has no such
// header, and a Layer II file, are decoded as they are.
bool frame_index_examine_first_frame(FrameIndex *index, const unsigned char *frame, int L, const MpegFrameHeader *h,
                                     int64_t O, int64_t file_size) {
    index->encoder_delay = 0;
    index->end_padding = 0;
    index->vbr_kind = kVbrKindUnknown;
    index->noted_frames = 0;
    if (h->layer != 3)
        return false;
    bool mono = h->mode == 3;
    int side_info_bytes = h->lsf ? (mono ? 9 : 17) : (mono ? 17 : 32);
    int p = 4 + side_info_bytes;
    // Every field is read only where it lies inside this frame.
    if (p + 8 > L || (memcmp(frame + p, "Xing", 4) != 0 && memcmp(frame + p, "Info", 4) != 0))
        return false;
    if (frame[p] == 'I')
        index->vbr_kind = kVbrKindCbr;
    uint32_t flags = read_be32(frame + p + 4);
    p += 8;
    int64_t frames_noted = 0;
    if (flags & 1) {
        if (p + 4 <= L)
            frames_noted = (int64_t)read_be32(frame + p) + 1; // the Xing frame itself counts
        p += 4;
    }
    if (flags & 2)
        p += 4;
    if (flags & 4)
        p += 100;
    if (flags & 8)
        p += 4;
    int32_t delay = 0, padding = 0;
    if (p + 24 <= L) {
        const unsigned char *extension = frame + p;
        if (index->vbr_kind == kVbrKindUnknown && extension[5] == '.') {
            int kind = extension[9] & 15;
            if (kind == 1 || kind == 8)
                index->vbr_kind = kVbrKindCbr;
            else if (kind == 2 || kind == 9)
                index->vbr_kind = kVbrKindAbr;
            else if (kind >= 3 && kind <= 6)
                index->vbr_kind = kVbrKindVbr;
        }
        delay = extension[21] * 16 + (extension[22] >> 4);
        padding = (extension[22] & 15) * 256 + extension[23];
        if (padding > kMaxGaplessSamples)
            padding = 0;
        if (delay > kMaxGaplessSamples)
            delay = padding = 0;
    }
    if (frames_noted <= 0x7FFFFFFF)
        index->noted_frames = (int32_t)frames_noted;
    int32_t xing_frame_samples = h->lsf ? 576 : 1152;
    index->encoder_delay = xing_frame_samples;
    int64_t audio_frames_noted = frames_noted - 1;
    if (audio_frames_noted > 0) {
        index->encoder_delay += delay + kDecoderDelaySamples;
        bool end_in_audio = audio_frames_noted * xing_frame_samples + kDecoderDelaySamples - padding > 0;
        if (end_in_audio && padding > kDecoderDelaySamples)
            index->end_padding = padding - kDecoderDelaySamples;
    }
    if (index->vbr_kind == kVbrKindCbr && frames_noted != 0) {
        int64_t rest = file_size - frames_noted * L - O;
        if (rest >= 0 && rest <= kCbrSlackBytes && frames_noted <= 0x7FFFFFFF) {
            index->cbr_first_offset = (int32_t)O;
            index->frame_count = (int32_t)frames_noted;
            index->cbr_frame_length = L;
            return true;
        }
    }
    return false;
}

int32_t frame_index_kept_padding(const FrameIndex *examined, int64_t frame_count) {
    return frame_count < examined->noted_frames ? 0 : examined->end_padding;
}

// The cache file for a walk, its header written with a frame count of 0;
// null when it cannot be created (the offsets then stay in memory).
static FileWriter *cache_writer_create(const char *mp3_path) {
    char *cache_path = nullptr;
    if (!frame_index_cache_path(mp3_path, &cache_path))
        return nullptr;
    frame_index_cache_prepare_folder();
    frame_index_cache_folder_note_write();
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
    return (word & kMpegSyncMask) == kMpegSyncMask;
}

// Whether any of the byte_count bytes starts the header of an MPEG audio
// frame of any layer, Layer I and free format included (a valid layer,
// bitrate index and rate index after the sync bits).
static bool holds_any_header(const unsigned char *bytes, int byte_count) {
    for (int i = 0; i + 4 <= byte_count; i++) {
        uint32_t word = read_be32(bytes + i);
        if (has_sync(word) && (word >> 17 & 3) != 0 && (word >> 12 & 15) != 15 && (word >> 10 & 3) != 3)
            return true;
    }
    return false;
}

// Whether the frame whose header word starts at `at` is the first one of the
// stream: the two headers after it agree with it. Two agreeing headers turn
// up by chance inside about one file in twenty of audio without frames of its
// own (a Layer I file), three practically never. A second frame that ends the
// file, or leaves after it no more than trailing tags or bytes in which no
// header of any layer lies (which the audio of a Layer I file is full of),
// needs no third.
// remaining counts the bytes from `at`; at_end says they reach the file's end.
static bool first_frame_confirmed(const unsigned char *at, int remaining, uint32_t word, bool at_end) {
    MpegFrameHeader header;
    mpeg_parse_header(&header, word);
    int offset = header.frame_bytes + 4;
    for (int agreeing = 0; agreeing < 2; agreeing++) {
        if (remaining < offset + 4)
            return agreeing == 1; // the file ends after the second frame
        uint32_t next = read_be32(at + offset);
        if (mp3_headers_differ(word, next) || !mpeg_parse_header(&header, next))
            return agreeing == 1 && at_end &&
                   (remaining - offset <= kMpegTrailingSlackBytes ||
                    !holds_any_header(at + offset, remaining - offset));
        offset += header.frame_bytes + 4;
    }
    return true;
}

// Tops the walk's buffer up by one piece of 32768 bytes. False at the end of
// the file (also when memory ran out: the walk ends with what it has).
static bool scan_read_piece(ByteQueue *buffer, FileReader *reader) {
    byte_queue_compact(buffer);
    unsigned char *end = byte_queue_reserve(buffer, kScanReadBytes);
    int got = end ? file_reader_read(reader, end, kScanReadBytes) : 0;
    if (got <= 0)
        return false;
    byte_queue_commit(buffer, got);
    return true;
}

void frame_index_build(FrameIndex *index, FileReader *reader) {
    index->encoder_delay = 0;
    index->end_padding = 0;
    byte_queue_clear(&index->offsets);
    if (!reader || !file_reader_is_open(reader))
        return;
    file_reader_set_position(reader, 0);
    int64_t file_size = file_reader_get_size(reader);

    ByteQueue buffer;
    byte_queue_construct(&buffer);
    int64_t running_offset = 0;
    int32_t frame_counter = 0;
    uint32_t locked_header = 0;
    bool first_frame = true;
    bool first_read = true;
    bool at_end = false;
    FileWriter *writer = nullptr;
    bool shortcut = false;

    // Just past the last frame recorded: a frame that starts there follows
    // it directly and needs no other check.
    int64_t in_step_offset = -1;
    for (;;) {
        // Topped up before anything is looked at, so that a decision near
        // the end of the file knows that the end is there.
        while (byte_queue_available(&buffer) < kScanReadBytes && !at_end) {
            if (!scan_read_piece(&buffer, reader))
                at_end = true;
            if (first_read) {
                first_read = false;
                int64_t tag_length = id3v2_tag_length(byte_queue_front(&buffer), byte_queue_available(&buffer));
                if (tag_length > 0) {
                    byte_queue_clear(&buffer);
                    file_reader_set_position(reader, tag_length);
                    running_offset = tag_length;
                    at_end = false;
                }
            }
        }
        // At the end of the file a frame needs only its header to be
        // looked at: the last frame of a low-rate file may be as short as
        // 24 bytes (8 kbit/s at 24000 Hz) and still counts.
        int remaining = byte_queue_available(&buffer);
        if (remaining < 4)
            break;
        // The decoder gives up after such a run; nothing beyond it plays.
        if (in_step_offset >= 0 && running_offset - in_step_offset > kMp3SkipLimit)
            break;

        const unsigned char *at = byte_queue_front(&buffer);
        uint32_t word = read_be32(at);
        MpegFrameHeader header;
        if (locked_header == 0 && has_sync(word) && mpeg_parse_header(&header, word) &&
            remaining >= header.frame_bytes + 8 && first_frame_confirmed(at, remaining, word, at_end))
            locked_header = word;
        bool is_frame = locked_header != 0 && !mp3_headers_differ(locked_header, word) && has_sync(word) &&
                        mpeg_parse_header(&header, word) && remaining >= header.frame_bytes + 4;
        // After skipped bytes (damage, a lost header) a frame is taken as
        // the decoder takes it (mpeg_frame_confirmed), so a sync pattern
        // inside a damaged frame adds no frame that never plays.
        if (is_frame && running_offset != in_step_offset) {
            // The decoder's data ends before a trailing ID3v1 tag.
            int data_bytes = remaining - 4;
            if (at_end && data_bytes == header.frame_bytes + kId3v1TagBytes &&
                memcmp(at + 4 + header.frame_bytes, "TAG", 3) == 0)
                data_bytes -= kId3v1TagBytes;
            is_frame =
                mpeg_frame_confirmed(at + 4, data_bytes, header.frame_bytes, word,
                                     in_step_offset >= 0 ? locked_header : 0, running_offset - in_step_offset, at_end);
        }
        if (!is_frame) {
            byte_queue_take(&buffer, 1);
            running_offset++;
            continue;
        }
        int frame_length = header.frame_bytes + 4;
        if (first_frame) {
            if (frame_index_examine_first_frame(index, at, frame_length, &header, running_offset, file_size)) {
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
        in_step_offset = running_offset;
        byte_queue_take(&buffer, frame_length);
        locked_header = word;
    }
    byte_queue_destroy(&buffer);
    if (shortcut)
        return;

    index->end_padding = frame_index_kept_padding(index, frame_counter);
    if (writer) {
        frame_index_write_int32(index->encoder_delay, writer);
        frame_index_write_int32(index->end_padding, writer);
        file_writer_set_position(writer, 12);
        frame_index_write_int32(frame_counter, writer);
        file_writer_close(writer);
        free(writer);
        frame_index_load_cache(index, reader);
    } else {
        index->frame_count = frame_counter;
    }
}
