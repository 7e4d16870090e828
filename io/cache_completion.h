// The completion record of a cache file: a small file beside it, written only
// once every byte of the cache file reached the disk, naming the sample
// format, device rate and channel count it holds and its size. A cache file
// is reused only when its record says it is complete and of the load's own
// format; a file left half written by a crash, or written at another rate,
// has none that matches. Disk I/O and user-interface threads, under
// cache_registry_lock where a test and a write must be one step.
#pragma once
#include <stdint.h>

#include "toolkit/utf8_string.h"

// What a complete cache file holds.
struct CacheCompletion {
    int32_t sample_format; // cache format code
    double rate;           // device rate the samples are at
    int32_t channels;
    int64_t byte_count; // size of the cache file as written
};

// The record's path: the cache path followed by ".done". False when memory ran out.
bool cache_completion_path(const char *cache_path, Utf8String *out);
// Writes the record of cache_path; false when it could not be written whole
// (no record is then left).
bool cache_completion_write(const char *cache_path, const CacheCompletion *completion);
// True when cache_path has a record equal to expected in format, rate and
// channels, and the cache file's size is the recorded one.
bool cache_completion_matches(const char *cache_path, const CacheCompletion *expected);
// Deletes the record of cache_path, if any.
void cache_completion_delete(const char *cache_path);
// Deletes a file by its UTF-8 path (wide or ANSI by the path rule); false when
// it could not be deleted.
bool cache_file_delete(const char *path);
