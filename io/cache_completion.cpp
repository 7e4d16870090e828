// Cache completion record: "VCDN" and a version byte, then the format code,
// the rate, the channel count, the byte count, the source's size and its
// last-write time, little-endian, 45 bytes. Written with the synchronous
// writer and read back whole; any other size, tag or version (the records of
// version 1 knew nothing of the source) counts as no record.
#include "io/cache_completion.h"

#include <windows.h>
#include <string.h>

#include "fileio/file_reader.h"
#include "fileio/file_writer.h"
#include "toolkit/base/wide_path.h"
#include "toolkit/base/win32_utf8.h"

static const char kTag[4] = {'V', 'C', 'D', 'N'};
static const unsigned char kVersion = 2;
static const int kRecordBytes = 4 + 1 + 4 + 8 + 4 + 8 + 8 + 8;
static const int kByteCountAt = 4 + 1 + 4 + 8 + 4; // where the cache file's size is kept

bool cache_completion_path(const char *cache_path, Utf8String *out) {
    return utf8_string_set(out, cache_path) && utf8_string_append(out, kCacheCompletionSuffix);
}

static void encode(const CacheCompletion *completion, unsigned char *bytes) {
    memcpy(bytes, kTag, 4);
    bytes[4] = kVersion;
    memcpy(bytes + 5, &completion->sample_format, 4);
    memcpy(bytes + 9, &completion->rate, 8);
    memcpy(bytes + 17, &completion->channels, 4);
    memcpy(bytes + kByteCountAt, &completion->byte_count, 8);
    memcpy(bytes + 29, &completion->source_bytes, 8);
    memcpy(bytes + 37, &completion->source_write_time, 8);
}

bool cache_completion_set_source(CacheCompletion *completion, const char *source_path) {
    if (get_file_stamp_utf8(source_path, &completion->source_bytes, &completion->source_write_time))
        return true;
    completion->source_bytes = -1;
    completion->source_write_time = 0;
    return false;
}

bool cache_completion_same_load(const CacheCompletion *a, const CacheCompletion *b) {
    return a->source_bytes >= 0 && a->sample_format == b->sample_format && a->rate == b->rate &&
           a->channels == b->channels && a->source_bytes == b->source_bytes &&
           a->source_write_time == b->source_write_time;
}

bool cache_completion_write(const char *cache_path, const CacheCompletion *completion) {
    Utf8String path;
    utf8_string_construct(&path);
    bool written = false;
    if (cache_completion_path(cache_path, &path)) {
        unsigned char bytes[kRecordBytes];
        encode(completion, bytes);
        FileWriter writer;
        file_writer_open(&writer, utf8_string_get(&path), 0, 0, 0, 0);
        written = file_writer_write(&writer, bytes, kRecordBytes) == kRecordBytes;
        file_writer_close(&writer);
        written = written && !file_writer_failed(&writer);
        if (!written)
            cache_file_delete(utf8_string_get(&path));
    }
    utf8_string_destroy(&path);
    return written;
}

// Mode 0 (synchronous) with one small buffer: both files are read at most once.
static int64_t file_size_and_read(const char *path, unsigned char *bytes, int capacity, int *read) {
    FileReader reader;
    file_reader_open(&reader, path, 0, 4096, 1);
    int64_t size = -1;
    if (file_reader_is_open(&reader)) {
        size = file_reader_get_size(&reader);
        if (bytes)
            *read = file_reader_read(&reader, bytes, capacity);
    }
    file_reader_close(&reader);
    return size;
}

// Reads cache_path's record whole into bytes and gives the cache file's size:
// false, leaving bytes undefined, when either file cannot be opened or the
// record is not exactly a record's size.
static bool record_and_cache_size(const char *cache_path, unsigned char *bytes, int64_t *cache_size) {
    Utf8String path;
    utf8_string_construct(&path);
    bool read_whole = false;
    if (cache_completion_path(cache_path, &path)) {
        // One byte more than a record shows a record that is too long.
        unsigned char buffer[kRecordBytes + 1];
        int read = 0;
        int64_t record_size = file_size_and_read(utf8_string_get(&path), buffer, (int)sizeof buffer, &read);
        read_whole = record_size == kRecordBytes && read == kRecordBytes;
        if (read_whole) {
            memcpy(bytes, buffer, kRecordBytes);
            *cache_size = file_size_and_read(cache_path, nullptr, 0, nullptr);
            read_whole = *cache_size >= 0;
        }
    }
    utf8_string_destroy(&path);
    return read_whole;
}

bool cache_completion_matches(const char *cache_path, const CacheCompletion *expected) {
    unsigned char bytes[kRecordBytes];
    int64_t cache_size = -1;
    if (expected->source_bytes < 0 || !record_and_cache_size(cache_path, bytes, &cache_size))
        return false;
    unsigned char want[kRecordBytes];
    CacheCompletion copy = *expected;
    copy.byte_count = cache_size;
    encode(&copy, want);
    return memcmp(bytes, want, kRecordBytes) == 0;
}

bool cache_completion_says_complete(const char *cache_path) {
    unsigned char bytes[kRecordBytes];
    int64_t cache_size = -1;
    if (!record_and_cache_size(cache_path, bytes, &cache_size) || memcmp(bytes, kTag, 4) != 0 || bytes[4] != kVersion)
        return false;
    int64_t recorded_bytes = -1;
    memcpy(&recorded_bytes, bytes + kByteCountAt, 8);
    return recorded_bytes == cache_size;
}

void cache_completion_delete(const char *cache_path) {
    Utf8String path;
    utf8_string_construct(&path);
    if (cache_completion_path(cache_path, &path))
        cache_file_delete(utf8_string_get(&path));
    utf8_string_destroy(&path);
}

bool cache_file_delete(const char *path) {
    return wide_else_ansi_call(
        path, kWideTextPath, [](const wchar_t *wide_path) { return DeleteFileW(wide_path) != 0; },
        [](const char *ansi_path) { return DeleteFileA(ansi_path) != 0; });
}
