// The completion record of a cache file: a small file beside it, written only
// once every byte of the cache file reached the disk, naming the sample
// format, device rate and channel count it holds, its size, and the size and
// last-write time of the source it was decoded from. A cache file is reused
// only when its record says it is complete, of the load's own format and
// from the source as it is now; a file left half written by a crash, written
// at another rate, or decoded from a file since replaced or rewritten at the
// same path, has none that matches. Disk I/O and user-interface threads,
// under cache_registry_lock where a test and a write must be one step.
#pragma once
#include <stdint.h>

#include "toolkit/base/utf8_string.h"

// What a complete cache file holds.
struct CacheCompletion {
    int32_t sample_format; // cache format code
    double rate;           // device rate the samples are at
    int32_t channels;
    int64_t byte_count; // size of the cache file as written
    // The source as it was when its load was queued; source_bytes -1 (as a
    // record made without them has): not known, and then nothing matches.
    int64_t source_bytes = -1;
    uint64_t source_write_time = 0; // FILETIME, 100 ns units since 1601
};

// Fills the source fields from the file at source_path; false (source_bytes
// -1) when it cannot be examined.
bool cache_completion_set_source(CacheCompletion *completion, const char *source_path);
// True when a and b describe the same load: equal in everything but the
// byte count, with a known source.
bool cache_completion_same_load(const CacheCompletion *a, const CacheCompletion *b);

// What follows the cache path in its record's path.
constexpr char kCacheCompletionSuffix[] = ".done";
// The record's path: the cache path followed by ".done". False when memory ran out.
bool cache_completion_path(const char *cache_path, Utf8String *out);
// Writes the record of cache_path; false when it could not be written whole
// (no record is then left).
bool cache_completion_write(const char *cache_path, const CacheCompletion *completion);
// True when cache_path has a record equal to expected in format, rate,
// channels and source (which must be known), and the cache file's size is
// the recorded one.
bool cache_completion_matches(const char *cache_path, const CacheCompletion *expected);
// True when cache_path has a record of this version that says the file is
// complete: whole, with its tag, and naming the size the cache file has. Any
// other record (empty, cut short, of another version, or of a size the file
// no longer has) says nothing and counts as none.
bool cache_completion_says_complete(const char *cache_path);
// Deletes the record of cache_path, if any.
void cache_completion_delete(const char *cache_path);
// Deletes a file by its UTF-8 path (wide or ANSI by the path rule); false when
// it could not be deleted.
bool cache_file_delete(const char *path);
