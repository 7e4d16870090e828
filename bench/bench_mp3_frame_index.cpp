// Time to index a 10-minute 128 kbit/s MP3 file (about 23000 frames, 9.6 MB):
// the first open's walk, a later open's cache-file load, and the CBR shortcut
// of the same file with an Info header. The file is written fresh, so the walk
// reads from the system cache: the figure is the walk's own cost.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "fileio/file_reader.h"
#include "plugins/mp3/frame_index.h"
#include "plugins/mp3/frame_index_cache.h"

static const int kFrameCount = 23000; // 23000 x 1152 / 44100 = 600.8 s
static const int kFrameBytes = 417;   // 128 kbit/s at 44100 Hz, unpadded

static bool write_mp3(const std::string &path, bool info_header) {
    std::vector<unsigned char> frame(kFrameBytes, 0);
    frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x40;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    for (int i = 0; i < kFrameCount; i++) {
        std::vector<unsigned char> bytes = frame;
        if (i == 0 && info_header) {
            memcpy(bytes.data() + 36, "Info", 4);
            bytes[43] = 1; // flags: frame count
            uint32_t more = kFrameCount - 1;
            bytes[44] = (unsigned char)(more >> 24), bytes[45] = (unsigned char)(more >> 16);
            bytes[46] = (unsigned char)(more >> 8), bytes[47] = (unsigned char)more;
        }
        fwrite(bytes.data(), 1, bytes.size(), f);
    }
    return fclose(f) == 0;
}

// Seconds for one acquire, with the frame count it found.
static double time_acquire(const std::string &path, int *frame_count) {
    FileReader reader;
    file_reader_open(&reader, path.c_str(), 0, 65536, 1);
    double start = bench_wall_seconds();
    FrameIndex *index = frame_index_acquire(path.c_str(), &reader);
    frame_index_first_frame_offset(index);
    double seconds = bench_wall_seconds() - start;
    *frame_count = index->frame_count;
    frame_index_release(index);
    file_reader_close(&reader);
    return seconds;
}

int main() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + "vorn-bench-mp3index-" + std::to_string(GetCurrentProcessId()) + "\\";
    std::string cache_folder = folder + "cache\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    g_frame_index_cache_folder = cache_folder.c_str();
    std::string plain = folder + "plain.mp3", info = folder + "info.mp3";
    if (!write_mp3(plain, false) || !write_mp3(info, true)) {
        printf("cannot write the test files under %s\n", folder.c_str());
        return 1;
    }
    int frames = 0;
    double walk = time_acquire(plain, &frames);
    printf("walk of %d frames (%.1f MB):  %8.2f ms  (%.0f MB/s)\n", frames, kFrameCount * kFrameBytes / 1e6, walk * 1e3,
           kFrameCount * kFrameBytes / 1e6 / walk);
    double cached = time_acquire(plain, &frames);
    printf("cache-file load (%d frames):  %8.3f ms\n", frames, cached * 1e3);
    double shortcut = time_acquire(info, &frames);
    printf("CBR shortcut (%d frames):     %8.3f ms\n", frames, shortcut * 1e3);

    char *cache_path = nullptr;
    if (frame_index_cache_path(plain.c_str(), &cache_path))
        DeleteFileA(cache_path);
    free(cache_path);
    RemoveDirectoryA(cache_folder.c_str());
    DeleteFileA(plain.c_str());
    DeleteFileA(info.c_str());
    RemoveDirectoryA(folder.c_str());
    return 0;
}
