// Library scan speed: 2,000 small files (400 each of WAV, AIFF, MP3, Ogg
// Vorbis and Opus, 3 s of tone with tags) scanned into vorn.db through the
// real plug-ins, warm cache (a first scan warms it). First a scan into a
// fresh file against a rescan of the same tree over the rows already there,
// three rounds, both with a fresh library record and with one library (and a
// search connection) kept open across the rescans as the program keeps them.
// Then per format: the whole scan, the plug-in side alone (open input and
// tag, read what a row needs, destroy) and a plain ReadFile loop over the
// same bytes, so the scan side is what remains. Prints files/s. With
// BENCH_SYNC set in the environment the plug-ins read synchronously
// (disk_read_mode -1) instead of the default overlapped read-ahead, to show
// what that read-ahead costs per file.
#include <stdio.h>
#include <windows.h>

#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "library/library_search.h"
#include "library/media_library.h"
#include "plugin_api/input_source.h"
#include "plugin_api/tag_source.h"
#include "pluginhost/service_lookup.h"
#include "prefs/app_folders.h"
#include "tests/plugins/input_plugin_env.h"
#include "toolkit/base/utf8.h"

// Copies of each format; BENCH_COPIES in the environment sets another count.
static int g_copies = 400;
static const char *const kFormats[] = {"wav", "aiff", "mp3", "ogg", "opus"};

static std::wstring wide(const std::string &text) {
    wchar_t *converted = utf8_to_wide_alloc(text.c_str());
    std::wstring result = converted ? converted : L"";
    free(converted);
    return result;
}

static void set_scan_preferences(InputPluginEnvironment *env, const std::vector<std::string> &folders) {
    std::string json = std::string("{ \"audio_device_samplerate\": 44100, \"disk_io_sleepstep\": 1, ") +
                       (getenv("BENCH_SYNC") ? "\"disk_read_mode\": -1, " : "") + "\"media_library_paths\": [";
    for (size_t i = 0; i < folders.size(); i++)
        json += (i ? ", " : "") + test_json_string(folders[i]);
    json += "] }";
    input_plugin_env_set_preferences(env, json.c_str());
}

// One rescan of an open library, from the command to the end of its pass;
// seconds, -1 on failure.
static double timed_rescan(MediaLibrary *lib) {
    double start = bench_wall_seconds();
    if (!media_library_request_rescan())
        return -1;
    Utf8String told;
    utf8_string_construct(&told);
    while (lib->state == MEDIA_LIBRARY_SCAN_REQUESTED || lib->scanning) {
        media_library_poll(lib, &told);
        Sleep(1);
    }
    utf8_string_destroy(&told);
    return lib->state == MEDIA_LIBRARY_SCAN_DONE ? bench_wall_seconds() - start : -1;
}

static void delete_database(InputPluginEnvironment *env) {
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        DeleteFileW(wide(env->data_folder + "vorn.db" + suffix).c_str());
}

// One scan of the folders through a fresh library record (into a fresh
// file when fresh); seconds, -1 on failure.
static double scan(InputPluginEnvironment *env, const std::vector<std::string> &folders, bool fresh = false) {
    set_scan_preferences(env, folders);
    if (fresh)
        delete_database(env);
    MediaLibrary lib;
    media_library_construct(&lib);
    g_media_library = &lib;
    double seconds = -1;
    // A file without a current short-term index has it built first.
    if (media_library_open()) {
        while (lib.scanning)
            Sleep(1);
        seconds = timed_rescan(&lib);
    }
    media_library_destroy(&lib);
    g_media_library = nullptr;
    return seconds;
}

// Fresh scans against rescans over the rows already there, as the program
// runs them: one library and one search connection open throughout.
static void compare_fresh_and_rescan(InputPluginEnvironment *env, const std::vector<std::string> &folders) {
    int file_count = 5 * g_copies;
    printf("fresh scan against rescan, %d files, seconds (files/s)\n", file_count);
    for (int round = 0; round < 3; round++) {
        double fresh = scan(env, folders, true);
        double rescan = scan(env, folders);
        printf("  round %d, new library record:   fresh %6.2f (%4.0f)   rescan %6.2f (%4.0f)\n", round + 1, fresh,
               file_count / fresh, rescan, file_count / rescan);
    }
    set_scan_preferences(env, folders);
    delete_database(env);
    MediaLibrary lib;
    media_library_construct(&lib);
    g_media_library = &lib;
    LibrarySearch search;
    library_search_construct(&search);
    g_library_search = &search;
    if (media_library_open() && library_search_open()) {
        double fresh = timed_rescan(&lib);
        printf("  kept open: fresh %6.2f (%4.0f)   rescans", fresh, file_count / fresh);
        for (int round = 0; round < 3; round++) {
            library_search_query("Tone");
            double rescan = timed_rescan(&lib);
            printf(" %6.2f (%4.0f)", rescan, file_count / rescan);
        }
        printf("\n");
    }
    library_search_destroy(&search);
    g_library_search = nullptr;
    media_library_destroy(&lib);
    g_media_library = nullptr;
}

// What the scan asks of the plug-ins for each file, without the database.
static double plugins_only(const std::vector<std::string> &paths) {
    double start = bench_wall_seconds();
    for (const std::string &path : paths) {
        InputSource *input = open_input_for_file(path.c_str());
        TagSource *tag = input ? open_tag_for_file(path.c_str()) : nullptr;
        if (tag) {
            volatile double sink = input->GetLength() + input->GetSampleRate() + (double)tag->GetFileSize();
            (void)sink;
            tag->GetTitle(), tag->GetArtist(), tag->GetAlbum(), tag->GetGenre(), tag->GetComment();
            tag->Destroy(1);
        }
        if (input)
            input->Destroy(1);
    }
    return bench_wall_seconds() - start;
}

static double plain_read(const std::vector<std::string> &paths) {
    static char buffer[1 << 16];
    double start = bench_wall_seconds();
    for (const std::string &path : paths) {
        HANDLE file =
            CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        }
        CloseHandle(file);
    }
    return bench_wall_seconds() - start;
}

int main() {
    if (getenv("BENCH_COPIES") && atoi(getenv("BENCH_COPIES")) > 0)
        g_copies = atoi(getenv("BENCH_COPIES"));
    InputPluginEnvironment env;
    if (!input_plugin_env_create(&env, "bench") ||
        !input_plugin_env_install(&env, {"vorn-waveform.dll", "vorn-mp3.dll", "vorn-vorbis.dll", "vorn-opus.dll"},
                                  true)) {
        fprintf(stderr, "cannot build the program folder\n");
        return 1;
    }
    input_plugin_env_set_preferences(&env, "{ \"audio_device_samplerate\": 44100 }");
    input_plugin_env_load(&env);
    std::string fixtures = input_plugin_executable_folder() + "library_scan_fixtures\\";
    std::string library = env.root + "library\\";
    CreateDirectoryW(wide(library).c_str(), nullptr);
    std::vector<std::string> folders;
    std::vector<std::vector<std::string>> paths(5);
    for (int f = 0; f < 5; f++) {
        std::string folder = library + kFormats[f];
        CreateDirectoryW(wide(folder).c_str(), nullptr);
        folders.push_back(folder);
        for (int i = 0; i < g_copies; i++) {
            char name[64];
            snprintf(name, sizeof(name), "\\track %04d.%s", i, kFormats[f]);
            std::string path = folder + name;
            if (!CopyFileW(wide(fixtures + "tone." + kFormats[f]).c_str(), wide(path).c_str(), FALSE)) {
                fprintf(stderr, "cannot copy the fixtures from %s\n", fixtures.c_str());
                return 1;
            }
            paths[f].push_back(path);
        }
    }
    scan(&env, folders); // warms the file cache and the MP3 index cache files
    compare_fresh_and_rescan(&env, folders);
    if (getenv("BENCH_RESCAN_ONLY"))
        return 0;
    double total = scan(&env, folders);
    std::vector<std::string> every;
    for (auto &list : paths)
        every.insert(every.end(), list.begin(), list.end());
    double read_all = plain_read(every);
    printf("library scan, %d files of 5 formats, warm: %.0f files/s (plain read %.0f files/s, scan %.1fx slower)\n",
           5 * g_copies, 5 * g_copies / total, 5 * g_copies / read_all, total / read_all);
    printf("per format, %d files   scan files/s   plug-ins alone files/s   plain read files/s   scan side ms/file\n",
           g_copies);
    for (int f = 0; f < 5; f++) {
        double seconds = scan(&env, {folders[f]});
        double plugin_seconds = plugins_only(paths[f]);
        double read_seconds = plain_read(paths[f]);
        printf("  %-5s %14.0f %24.0f %20.0f %20.3f\n", kFormats[f], g_copies / seconds, g_copies / plugin_seconds,
               g_copies / read_seconds, (seconds - plugin_seconds) * 1000 / g_copies);
    }
    input_plugin_env_destroy(&env);
    return 0;
}
