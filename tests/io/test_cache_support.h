// Shared fixtures of the track-loading tests: preferences set from a JSON
// text, streams over fixture files, and the cache registry reset between
// tests. Single-threaded tests only.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct CacheStream;

// Replaces the preference tree with the parsed json (an object text); the
// previous store is freed. clear_test_preferences() frees it and leaves no store.
void set_test_preferences(const char *json);
void clear_test_preferences();

// Points the user folder at folder (ending with a backslash).
void set_test_data_folder(const std::string &folder);

// A stream over path opened with the given reader settings, with the format
// and rate the current preferences give. Null when the stream could not be made.
CacheStream *open_test_stream(const std::string &path, int channels, int mode = 2, int buffer_size = 262144,
                              int buffer_count = 3);

// Empties the cache registry (the exit clean-up, which also deletes the cache
// folder of the run) and clears the pending-loads probe.
void reset_cache_registry();

// A file of size bytes that reads as zeros except for tail at its end
// (written without writing the zeros, so large files cost nothing).
bool make_sized_file(const std::string &path, int64_t size, const std::vector<unsigned char> &tail);

// Samples as a cache file of format code stores them.
std::vector<unsigned char> cache_bytes(int code, const std::vector<double> &samples);

// Little-endian 16-bit samples, written as they are.
std::vector<unsigned char> pcm16_bytes(const std::vector<int16_t> &samples);
