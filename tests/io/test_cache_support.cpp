/*
 * Installs a parsed JSON preference tree as the global store, points the data folder at a test
 * folder, builds cache streams over files, resets the cache registry between tests, and produces
 * byte images of samples. set_test_preferences always clears first, so any previous store is
 * destroyed before the one static test_store is constructed again; g_preferences then points at
 * that store. The byte helpers touch no shared state.
 */
#include "tests/io/test_cache_support.h"

#include <windows.h>

#include <new>

#include "cjson/cJSON.h"
#include "fileio/file_reader.h"
#include "tests/fileio/fileio_test_files.h"
#include "io/cache_format.h"
#include "io/cache_registry.h"
#include "io/cache_stream.h"
#include "prefs/app_folders.h"
#include "prefs/preference_store.h"

// The one store behind g_preferences: each set_test_preferences call constructs it again after the
// previous store was destroyed.
static PreferenceStore test_store;

void clear_test_preferences() {
    if (g_preferences) {
        preference_store_destroy(g_preferences);
        g_preferences = nullptr;
    }
}

void set_test_preferences(const char *json) {
    clear_test_preferences();
    preference_store_construct(&test_store);
    // cJSON_Parse gives null for text it cannot parse, leaving the tree empty.
    test_store.root = cJSON_Parse(json);
    g_preferences = &test_store;
}

void set_test_data_folder(const std::string &folder) {
    utf8_string_set(&g_data_folder, folder.c_str());
}

CacheStream *open_test_stream(const std::string &path, int channels, int mode, int buffer_size, int buffer_count) {
    // Nothrow new, so a failed allocation returns null instead of throwing.
    FileReader *reader = new (std::nothrow) FileReader;
    if (!reader)
        return nullptr;
    file_reader_open(reader, path.c_str(), mode, buffer_size, buffer_count);
    return cache_stream_construct(path.c_str(), reader, "source.wav", channels, 44100.0);
}

void reset_cache_registry() {
    cache_registry_cleanup();
    g_cache_pending_loads_probe = nullptr;
    cache_registry_syscalls_restore();
}

std::vector<unsigned char> pcm16_bytes(const std::vector<int16_t> &samples) {
    std::vector<unsigned char> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); i++) {
        // The cast keeps the two's-complement bits: -2 becomes 0xFFFE and is stored as FE then FF,
        // low byte first.
        uint16_t v = (uint16_t)samples[i];
        bytes[2 * i] = (unsigned char)v;
        bytes[2 * i + 1] = (unsigned char)(v >> 8);
    }
    return bytes;
}

bool make_sized_file(const std::string &path, int64_t size, const std::vector<unsigned char> &tail) {
    HANDLE file = CreateFileW(fileio_widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER offset;
    // The tail is written so that it ends exactly at size: for a size of 4096 and a 4-byte tail,
    // the write starts at 4092.
    offset.QuadPart = size - (int64_t)tail.size();
    DWORD written = 0;
    bool ok = SetFilePointerEx(file, offset, nullptr, FILE_BEGIN) &&
              (tail.empty() || WriteFile(file, tail.data(), (DWORD)tail.size(), &written, nullptr));
    offset.QuadPart = size;
    // Seeking to size and setting the end gives the file its length even when the tail is empty,
    // and no write covers the bytes before the tail.
    ok = ok && SetFilePointerEx(file, offset, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

std::vector<unsigned char> cache_bytes(int code, const std::vector<double> &samples) {
    // The buffer is sized from the format's bytes per sample, and cache_format_encode fills it.
    std::vector<unsigned char> bytes(samples.size() * (size_t)cache_format_bytes_per_sample(code));
    cache_format_encode(code, samples.data(), (int)samples.size(), bytes.data());
    return bytes;
}
