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

#include "toolkit/wide_path.h"
#include "toolkit/sha1.h"
#include "toolkit/utf8.h"

const char *g_frame_index_cache_folder = nullptr;

static const char k_cache_subfolder[] = "vorn-mp3-index\\";

// Heap copy of the cache folder, ending with a backslash; null on failure.
static char *cache_folder_alloc() {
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
    char *folder = (char *)malloc(length + sizeof(k_cache_subfolder) + 1);
    if (folder) {
        memcpy(folder, temp_utf8, length);
        if (length > 0 && temp_utf8[length - 1] != '\\')
            folder[length++] = '\\';
        memcpy(folder + length, k_cache_subfolder, sizeof(k_cache_subfolder));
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
    char *folder = cache_folder_alloc();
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
    char *folder = cache_folder_alloc();
    if (!folder)
        return;
    wchar_t *wide = utf8_to_wide_alloc(folder);
    if (wide)
        CreateDirectoryW(wide, nullptr);
    free(wide);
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

static uint32_t read_le32(const unsigned char *bytes) {
    return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) | ((uint32_t)bytes[3] << 24);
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

int frame_index_load_cache(FrameIndex *index) {
    uint32_t mtime_low = 0, size_low = 0;
    if (!frame_index_file_status(index->file_name, &mtime_low, &size_low))
        return 1;
    frame_index_close_cache_reader(index);
    char *cache_path = nullptr;
    if (!frame_index_cache_path(index->file_name, &cache_path))
        return 1;
    FileReader *reader = (FileReader *)malloc(sizeof(FileReader));
    if (!reader) {
        free(cache_path);
        return 1;
    }
    file_reader_open(reader, cache_path, 0, 512, 1);
    free(cache_path);
    index->cache_reader = reader;
    if (!file_reader_is_open(reader)) {
        frame_index_close_cache_reader(index);
        return 1;
    }

    index->table_offset = 0;
    unsigned char head[16];
    bool accepted = false;
    if (file_reader_read(reader, head, 16) == 16 && memcmp(head, "VIDX", 4) == 0) {
        uint32_t stored_mtime = read_le32(head + 4);
        uint32_t stored_size = read_le32(head + 8);
        uint32_t n = read_le32(head + 12);
        // 64-bit sum: a damaged count must not wrap around to a small size.
        accepted = n != 0 && (int64_t)n * 4 + 24 <= file_reader_get_size(reader) && stored_size == size_low &&
                   mtime_matches(stored_mtime, mtime_low);
        // frame_count is int32: a count beyond it cannot describe a file under 4 GiB anyway.
        if (n > 0x7FFFFFFFu)
            accepted = false;
        if (accepted) {
            unsigned char tail[8];
            if (!file_reader_set_position(reader, (int64_t)n * 4 + 16) && file_reader_read(reader, tail, 8) == 8) {
                index->encoder_delay = (int32_t)read_le32(tail);
                index->end_padding = (int32_t)read_le32(tail + 4);
            }
            index->frame_count = (int32_t)n;
            index->table_offset = 16;
        }
    }
    if (!(accepted && index->table_offset != 0 && index->frame_count >= 2))
        frame_index_close_cache_reader(index);
    return accepted ? 0 : 1;
}

int frame_index_write_int32(int32_t value, FileWriter *writer) {
    if (writer->handle == INVALID_HANDLE_VALUE)
        return 0;
    uint32_t bits = (uint32_t)value;
    unsigned char bytes[4] = {(unsigned char)bits, (unsigned char)(bits >> 8), (unsigned char)(bits >> 16),
                              (unsigned char)(bits >> 24)};
    return file_writer_write(writer, bytes, 4);
}
