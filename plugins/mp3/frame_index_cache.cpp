// Frame index cache file.
//
// Layout, little-endian, 24 + 4 x N bytes:
//    0  "VIDX"
//    4  uint32 low 32 bits of the MP3 file's modification time (stat, seconds since 1970)
//    8  uint32 the MP3 file's size (low 32 bits)
//   12  uint32 N, the frame count: written as 0 first and patched last, so a
//       walk that never finished leaves a file that loading refuses
//   16  N x uint32 frame offsets in the MP3 file, in file order
//   16 + 4N  int32 encoder delay, 20 + 4N  int32 end padding (samples)
//
// The modification time may be off by an hour either way: file systems that
// store local time shift their stat results across a daylight-saving change.
//
// Files are named after the SHA-1 of the lowered MP3 path and kept in a
// per-user folder under the temporary folder: the plug-in knows no other
// per-user place, and losing the folder costs only one more walk per file.
#include "plugins/mp3/frame_index_cache.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "plugins/mp3/frame_index_cache_folder.h"
#include "plugins/mp3/mpeg_frame_header.h"
#include "toolkit/base/byte_order.h"
#include "toolkit/base/wide_path.h"
#include "toolkit/base/sha1.h"
#include "toolkit/base/utf8.h"

const char *g_frame_index_cache_folder = nullptr;

static const char kCacheSubfolder[] = "vorn-mp3-index\\";
// The reader rounds its buffer up to 8192 bytes.
static const int kIndexReadBufferBytes = 512;

char *frame_index_cache_folder_alloc() {
    if (g_frame_index_cache_folder) {
        size_t length = strlen(g_frame_index_cache_folder);
        char *folder = (char *)malloc(length + 2);
        if (!folder)
            return nullptr;
        memcpy(folder, g_frame_index_cache_folder, length + 1);
        if (length == 0 || (folder[length - 1] != '\\' && folder[length - 1] != '/')) {
            folder[length] = '\\';
            folder[length + 1] = 0;
        }
        return folder;
    }
    wchar_t temp[MAX_PATH + 1];
    DWORD units = GetTempPathW(MAX_PATH + 1, temp);
    if (units == 0 || units > MAX_PATH)
        return nullptr;
    char *temp_utf8 = wide_to_utf8_alloc(temp);
    if (!temp_utf8)
        return nullptr;
    size_t length = strlen(temp_utf8);
    char *folder = (char *)malloc(length + sizeof(kCacheSubfolder) + 1);
    if (folder) {
        memcpy(folder, temp_utf8, length);
        if (length > 0 && temp_utf8[length - 1] != '\\')
            folder[length++] = '\\';
        memcpy(folder + length, kCacheSubfolder, sizeof(kCacheSubfolder));
    }
    free(temp_utf8);
    return folder;
}

bool frame_index_cache_path(const char *mp3_path, char **cache_path) {
    *cache_path = nullptr;
    if (!mp3_path)
        return false;
    size_t length = strlen(mp3_path);
    char *lowered = (char *)malloc(length + 1);
    if (!lowered)
        return false;
    for (size_t i = 0; i <= length; i++) {
        char c = mp3_path[i];
        lowered[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    }
    char hex[41];
    sha1_hex(lowered, length, hex);
    free(lowered);
    char *folder = frame_index_cache_folder_alloc();
    if (!folder)
        return false;
    size_t folder_length = strlen(folder);
    char *path = (char *)malloc(folder_length + 40 + 6);
    if (path) {
        memcpy(path, folder, folder_length);
        memcpy(path + folder_length, hex, 40);
        memcpy(path + folder_length + 40, ".vidx", 6);
    }
    free(folder);
    *cache_path = path;
    return path != nullptr;
}

void frame_index_cache_prepare_folder() {
    char *folder = frame_index_cache_folder_alloc();
    if (!folder)
        return;
    wide_else_ansi_call(
        folder, kWideTextPath, [](const wchar_t *wide_path) { return CreateDirectoryW(wide_path, nullptr); },
        [](const char *ansi_path) { return CreateDirectoryA(ansi_path, nullptr); });
    free(folder);
}

bool frame_index_file_status(const char *path, uint32_t *mtime_low, uint32_t *size_low) {
    if (!path)
        return false;
    struct _stat64 status;
    int result = wide_else_ansi_call(
        path, kWideTextPath, [&](const wchar_t *wide_path) { return _wstat64(wide_path, &status); },
        [&](const char *ansi_path) { return _stat64(ansi_path, &status); });
    if (result != 0)
        return false;
    *mtime_low = (uint32_t)(uint64_t)status.st_mtime;
    *size_low = (uint32_t)(uint64_t)status.st_size;
    return true;
}

void frame_index_close_cache_reader(FrameIndex *index) {
    if (index->cache_reader) {
        file_reader_close(index->cache_reader);
        free(index->cache_reader);
        index->cache_reader = nullptr;
    }
}

// The stored time may lie within 5 seconds of the file's, or of it shifted by an hour.
static bool mtime_matches(uint32_t stored, uint32_t actual) {
    int64_t d = (int32_t)(stored - actual);
    return (d > -5 && d < 5) || (d - 3600 > -5 && d - 3600 < 5) || (d + 3600 > -5 && d + 3600 < 5);
}

static bool read_at(FileReader *reader, int64_t offset, void *bytes, int byte_count) {
    return file_reader_set_position(reader, offset) && file_reader_read(reader, bytes, byte_count) == byte_count;
}

// The frame header at offset in the MP3 file, parsed; false when there is
// none or its frame does not fit in the file.
static bool frame_at(FileReader *mp3, int64_t offset, int64_t mp3_size, uint32_t *word, MpegFrameHeader *header) {
    unsigned char bytes[4];
    if (offset < 0 || offset + 4 > mp3_size || !read_at(mp3, offset, bytes, 4))
        return false;
    *word = read_be32(bytes);
    return (*word & kMpegSyncMask) == kMpegSyncMask && mpeg_parse_header(header, *word) &&
           offset + header->frame_bytes + 4 <= mp3_size;
}

// Bytes of the shortest frame of this header's version, layer and rate (the
// lowest bitrate, no padding): consecutive offsets lie at least this far apart.
static int32_t shortest_frame_bytes(uint32_t word) {
    MpegFrameHeader lowest;
    uint32_t lowest_word = (word & ~0x0000F200u) | 0x00001000u;
    return mpeg_parse_header(&lowest, lowest_word) ? lowest.frame_bytes + 4 : 24;
}

// What the table must hold to describe the MP3 file as a walk would: offsets
// increasing at least one shortest frame apart, the first a frame whose
// Xing/Info header gives the stored delay and padding, the last a frame of
// the same stream that ends inside the file, and no further frame of that
// stream after it. A table that fails any of these is stale or damaged, and
// the file is walked again.
static bool cache_matches_file(FrameIndex *index, FileReader *cache, uint32_t frame_count, FileReader *mp3,
                               int32_t stored_delay, int32_t stored_padding) {
    int64_t mp3_size = file_reader_get_size(mp3);
    uint32_t first = 0, last = 0;
    unsigned char piece[4096];
    uint32_t first_word = 0;
    MpegFrameHeader first_header;
    unsigned char head[4];
    if (!read_at(cache, 16, head, 4))
        return false;
    first = read_le32(head);
    if (!frame_at(mp3, first, mp3_size, &first_word, &first_header))
        return false;
    int64_t min_gap = shortest_frame_bytes(first_word);
    if ((int64_t)frame_count * min_gap > mp3_size - first + min_gap)
        return false;

    if (!file_reader_set_position(cache, 16))
        return false;
    int64_t previous = -1;
    for (uint32_t done = 0; done < frame_count;) {
        uint32_t count = frame_count - done < 1024 ? frame_count - done : 1024;
        if (file_reader_read(cache, piece, (int)count * 4) != (int)count * 4)
            return false;
        for (uint32_t i = 0; i < count; i++) {
            int64_t offset = read_le32(piece + 4 * i);
            if (offset >= mp3_size || (previous >= 0 && offset - previous < min_gap))
                return false;
            previous = offset;
        }
        done += count;
    }
    last = (uint32_t)previous;

    // The first frame's own header gives the delay and padding again.
    int32_t first_length = first_header.frame_bytes + 4;
    unsigned char *frame = (unsigned char *)malloc((size_t)first_length);
    bool first_agrees = frame && read_at(mp3, first, frame, first_length);
    if (first_agrees) {
        FrameIndex examined;
        memset(&examined, 0, sizeof(examined));
        frame_index_examine_first_frame(&examined, frame, first_length, &first_header, first, mp3_size);
        first_agrees = examined.encoder_delay == stored_delay &&
                       frame_index_kept_padding(&examined, frame_count) == stored_padding;
        index->vbr_kind = examined.vbr_kind;
        index->noted_frames = examined.noted_frames;
    }
    free(frame);
    if (!first_agrees)
        return false;

    uint32_t last_word = 0, next_word = 0;
    MpegFrameHeader last_header, next_header;
    if (!frame_at(mp3, last, mp3_size, &last_word, &last_header) || mp3_headers_differ(first_word, last_word))
        return false;
    int64_t after_last = (int64_t)last + last_header.frame_bytes + 4;
    if (frame_at(mp3, after_last, mp3_size, &next_word, &next_header) && !mp3_headers_differ(last_word, next_word))
        return false;
    return true;
}

bool frame_index_load_cache(FrameIndex *index, FileReader *mp3_reader) {
    uint32_t mtime_low = 0, size_low = 0;
    if (!frame_index_file_status(index->file_name, &mtime_low, &size_low))
        return false;
    frame_index_close_cache_reader(index);
    char *cache_path = nullptr;
    if (!frame_index_cache_path(index->file_name, &cache_path))
        return false;
    FileReader *reader = (FileReader *)malloc(sizeof(FileReader));
    if (!reader) {
        free(cache_path);
        return false;
    }
    // Reads of a few bytes here and there: one buffer through the system cache.
    file_reader_open(reader, cache_path, kReadModeSyncCached, kIndexReadBufferBytes, 1);
    index->cache_reader = reader;
    if (!file_reader_is_open(reader)) {
        free(cache_path);
        frame_index_close_cache_reader(index);
        return false;
    }

    // Without the caller's reader the MP3 file is opened here for the checks.
    FileReader own_reader;
    bool own = !mp3_reader || !file_reader_is_open(mp3_reader);
    if (own) {
        file_reader_open(&own_reader, index->file_name, kReadModeSyncCached, 4096, 1);
        mp3_reader = &own_reader;
    }

    index->table_offset = 0;
    unsigned char head[16];
    bool accepted = false;
    int32_t delay = 0, padding = 0;
    uint32_t n = 0;
    if (file_reader_is_open(mp3_reader) && file_reader_read(reader, head, 16) == 16 && memcmp(head, "VIDX", 4) == 0) {
        uint32_t stored_mtime = read_le32(head + 4);
        uint32_t stored_size = read_le32(head + 8);
        n = read_le32(head + 12);
        unsigned char tail[8];
        // 64-bit sum: a damaged count must not wrap around to a small size.
        // frame_count is int32: a count beyond it cannot describe a file
        // under 4 GiB anyway.
        accepted = n != 0 && n <= 0x7FFFFFFFu && (int64_t)n * 4 + 24 <= file_reader_get_size(reader) &&
                   stored_size == size_low && mtime_matches(stored_mtime, mtime_low) &&
                   read_at(reader, (int64_t)n * 4 + 16, tail, 8);
        if (accepted) {
            delay = (int32_t)read_le32(tail);
            padding = (int32_t)read_le32(tail + 4);
            accepted = cache_matches_file(index, reader, n, mp3_reader, delay, padding);
        }
    }
    if (own)
        file_reader_close(&own_reader);
    if (accepted)
        frame_index_cache_folder_touch(cache_path, reader->handle);
    free(cache_path);
    if (accepted) {
        index->encoder_delay = delay;
        index->end_padding = padding;
        index->frame_count = (int32_t)n;
        index->table_offset = 16;
    } else {
        index->vbr_kind = kVbrKindUnknown;
        frame_index_close_cache_reader(index);
    }
    return accepted;
}

int frame_index_write_int32(int32_t value, FileWriter *writer) {
    if (writer->handle == INVALID_HANDLE_VALUE)
        return 0;
    uint32_t bits = (uint32_t)value;
    unsigned char bytes[4] = {(unsigned char)bits, (unsigned char)(bits >> 8), (unsigned char)(bits >> 16),
                              (unsigned char)(bits >> 24)};
    return file_writer_write(writer, bytes, 4);
}
