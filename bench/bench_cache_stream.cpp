// Reading a 10-minute stereo 44.1 kHz cache file through cache_stream_read
// (4096 doubles per call), forward and backward, in each of the five cache
// formats, beside a plain file_reader_read of the same bytes in the same
// chunks with the same reader settings (the default disk read preferences).
// Prints times real time (audio seconds per wall second) and the stream's
// share of the plain read's speed. Best of three runs each.
#include "bench/bench_clock.h"
#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <new>
#include <string>
#include <vector>

#include "cjson/cJSON.h"
#include "fileio/file_reader.h"
#include "io/cache_format.h"
#include "io/cache_registry.h"
#include "io/cache_stream.h"
#include "prefs/app_folders.h"
#include "prefs/preference_store.h"

// The file holds 600 × 44100 × 2 = 52,920,000 interleaved doubles, the count that both read loops
// are checked against.
static const int k_rate = 44100;
static const int k_channels = 2;
static const double k_seconds = 600.0;
static const int k_chunk_samples = 4096;
// These are the reader settings passed to every file_reader_open, so the plain read and the cache
// stream buffer the disk in the same way.
static const int k_read_mode = 2, k_read_buffer_size = 262144, k_read_buffers = 3;

static bool write_cache_file(const std::string &path, int code) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Samples are counted as doubles, not frames, which matches what cache_stream_read returns per
    // call.
    const int64_t samples = (int64_t)(k_seconds * k_rate) * k_channels;
    const int block = 1 << 16;
    std::vector<double> doubles(block);
    // Eight bytes per double is the room the widest format needs, so one buffer serves all five
    // codes.
    std::vector<unsigned char> bytes((size_t)block * 8);
    bool ok = true;
    // Blocks are 65536 doubles; the last one is short: 52,920,000 − 807 × 65536 = 32,448 doubles.
    for (int64_t done = 0; done < samples && ok; done += block) {
        int n = (int)(samples - done < block ? samples - done : block);
        for (int i = 0; i < n; i++)
            doubles[i] = 0.6 * sin((double)(done + i) * 0.0123);
        cache_format_encode(code, doubles.data(), n, bytes.data());
        DWORD written = 0;
        DWORD byte_count = (DWORD)(n * cache_format_bytes_per_sample(code));
        // A failed or short write clears ok, which ends the loop; the handle is still closed and
        // false returned.
        ok = WriteFile(file, bytes.data(), byte_count, &written, nullptr) && written == byte_count;
    }
    CloseHandle(file);
    return ok;
}

static FileReader *open_reader(const std::string &path) {
    // nothrow makes a failed allocation return null instead of throwing; the result of
    // file_reader_open is not checked here.
    FileReader *reader = new (std::nothrow) FileReader;
    if (reader)
        file_reader_open(reader, path.c_str(), k_read_mode, k_read_buffer_size, k_read_buffers);
    return reader;
}

static void close_reader(FileReader *reader) {
    file_reader_close(reader);
    delete reader;
}

// Seconds to read the whole file in chunks; bytes read into *total.
static double plain_read(const std::string &path, int code, bool backward, int64_t *total) {
    FileReader *reader = open_reader(path);
    // Each plain read fetches the bytes of 4096 samples in this format, the same audio per call as
    // the stream's 4096 doubles.
    int chunk = k_chunk_samples * cache_format_bytes_per_sample(code);
    std::vector<unsigned char> buffer((size_t)chunk);
    *total = 0;
    double start = bench_wall_seconds();
    if (!backward) {
        int n;
        while ((n = file_reader_read(reader, buffer.data(), chunk)) > 0)
            *total += n;
    } else {
        // Backward reading starts at the end, steps back one chunk, reads it forward and steps
        // back again. For size S and chunk c it reads [S−c, S), then [S−2c, S−c), down to a
        // shorter first chunk when p < c.
        file_reader_set_position(reader, file_reader_get_size(reader));
        for (;;) {
            int64_t p = file_reader_get_position(reader);
            int64_t size = p < chunk ? p : chunk;
            if (size <= 0)
                break;
            file_reader_set_position(reader, p - size);
            int n = file_reader_read(reader, buffer.data(), (int)size);
            if (n <= 0)
                break;
            *total += n;
            // The read moved the position forward, so it is put back at the chunk's start, which
            // becomes the next upper bound p.
            file_reader_set_position(reader, p - size);
        }
    }
    double elapsed = bench_wall_seconds() - start;
    close_reader(reader);
    return elapsed;
}

// Seconds to read the whole file through a cache stream; doubles into *total.
static double stream_read(const std::string &path, bool backward, int64_t *total) {
    CacheStream *stream = cache_stream_construct(path.c_str(), open_reader(path), "bench.wav", k_channels, k_rate);
    std::vector<double> buffer(k_chunk_samples);
    *total = 0;
    double start = bench_wall_seconds();
    if (backward) {
        // Backward reading seeks to the end and sets reverse, so the reads run toward the start of
        // the file.
        cache_stream_seek(stream, cache_stream_length(stream));
        stream->reverse = true;
    }
    int n;
    while ((n = cache_stream_read(stream, buffer.data(), k_chunk_samples)) > 0)
        *total += n;
    double elapsed = bench_wall_seconds() - start;
    // Keep the file: the stream's release would delete it with no load pending.
    cache_file_acquire(path.c_str());
    cache_stream_destroy(stream);
    return elapsed;
}

int main() {
    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    // The process id in the folder name keeps separate runs from sharing cache files.
    std::string folder = std::string(temp) + "vorn-bench-cache-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    utf8_string_set(&g_data_folder, folder.c_str());

    // The store is static so that g_preferences points at a live store for the whole run.
    static PreferenceStore store;
    preference_store_construct(&store);
    g_preferences = &store;

    const char *names[] = {"16-bit", "24-bit", "32-bit", "float", "double"};
    printf("cache stream: 10 min stereo 44.1 kHz, 4096 doubles per call, reader mode %d, %d x %d bytes\n", k_read_mode,
           k_read_buffers, k_read_buffer_size);
    printf("%-7s %-8s %12s %12s %8s\n", "format", "way", "plain xRT", "stream xRT", "share");
    for (int code = 0; code < 5; code++) {
        // The root is replaced for each format so that antidote_bit_depth equals the code the file
        // is written in.
        std::string json = "{\"audio_device_samplerate\": 44100, \"antidote_bit_depth\": " + std::to_string(code) + "}";
        cJSON_Delete(store.root);
        store.root = cJSON_Parse(json.c_str());
        std::string path = folder + "track" + std::to_string(code);
        if (!write_cache_file(path, code)) {
            printf("%-7s could not write the file\n", names[code]);
            continue;
        }
        int64_t expected_doubles = (int64_t)(k_seconds * k_rate) * k_channels;
        for (int backward = 0; backward < 2; backward++) {
            double best_plain = 1e30, best_stream = 1e30;
            int64_t bytes = 0, doubles = 0;
            for (int run = 0; run < 3; run++) {
                // Plain and stream runs alternate, so both see the same file-cache state; each
                // keeps its fastest of three.
                best_plain = fmin(best_plain, plain_read(path, code, backward, &bytes));
                best_stream = fmin(best_stream, stream_read(path, backward, &doubles));
            }
            // The result counts as complete only when the stream returned every double and the
            // plain loop every byte.
            bool complete =
                doubles == expected_doubles && bytes == expected_doubles * cache_format_bytes_per_sample(code);
            // xRT is 600 audio seconds over the best wall seconds; share is plain time over stream
            // time, e.g. 0.5 s against 1.0 s gives 0.50x.
            printf("%-7s %-8s %12.0f %12.0f %7.2fx%s\n", names[code], backward ? "backward" : "forward",
                   k_seconds / best_plain, k_seconds / best_stream, best_plain / best_stream,
                   complete ? "" : "  (incomplete read!)");
        }
        DeleteFileA(path.c_str());
    }
    cache_registry_cleanup();
    RemoveDirectoryA(folder.c_str());
    g_preferences = nullptr;
    preference_store_destroy(&store);
    return 0;
}
