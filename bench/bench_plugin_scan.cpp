// What the input plug-ins cost a library scan, per format: 400 copies of a
// 3-second file of each format, each taken as the scan takes it (a decoder
// opened for its length and rate, a tag object for its texts and size, both
// destroyed), beside a plain CreateFile/ReadFile/CloseHandle loop over the
// same bytes. Warm file cache, one core. MP3 three ways: the first scan
// (every file walked and its index cache file written), a second scan (the
// cache files read back) and a scan without a cache folder (walked, nothing
// written).
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "plugin_api/input_source.h"
#include "plugin_api/tag_source.h"
#include "pluginhost/service_lookup.h"
#include "tests/plugins/input_plugin_env.h"
#include "toolkit/base/utf8.h"
#include "fileio/file_reader.h"

// Each format's set holds this many copies, and the heading printed in main reports the same
// count.
static const int kCopies = 400;

// Converts a UTF-8 path for the wide Windows calls; a failed conversion gives an empty string, and
// the converted buffer is freed either way.
static std::wstring wide(const std::string &utf8) {
    wchar_t *converted = utf8_to_wide_alloc(utf8.c_str());
    std::wstring text = converted ? converted : L"";
    free(converted);
    return text;
}

// Copies come out as 0000.ext to 0399.ext, for example "0007.mp3", and CopyFileW overwrites an
// existing copy. Only paths whose copy succeeded are returned, so a failing copy makes the set
// smaller instead of stopping the run. A folder that already exists is used as it is.
static std::vector<std::string> make_copies(const std::string &source, const std::string &folder, const char *ext) {
    std::vector<std::string> paths;
    CreateDirectoryW(wide(folder).c_str(), nullptr);
    for (int i = 0; i < kCopies; i++) {
        char name[32];
        snprintf(name, sizeof(name), "%04d%s", i, ext);
        std::string path = folder + name;
        if (CopyFileW(wide(source).c_str(), wide(path).c_str(), FALSE))
            paths.push_back(path);
    }
    return paths;
}

// Files per second of wall time.
static double plain_read(const std::vector<std::string> &paths) {
    // One 64 KB buffer is reused for every file, and what is read is thrown away.
    std::vector<char> buffer(1 << 16);
    double start = bench_wall_seconds();
    for (const std::string &path : paths) {
        HANDLE file =
            CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        DWORD got = 0;
        // Reads until ReadFile fails or reports zero bytes, which is the end of the file.
        while (ReadFile(file, buffer.data(), (DWORD)buffer.size(), &got, nullptr) && got > 0) {
        }
        CloseHandle(file);
    }
    // The rate divides by every path given, including any file that could not be opened.
    return (double)paths.size() / (bench_wall_seconds() - start);
}

enum ScanPart {
    kScanBoth,
    kScanInputOnly,
    kScanTagOnly
};

// The failure count starts from zero on each call. A file whose decoder does not open also skips
// its tag object and counts as one failure, yet it still counts as a file in the rate.
static double scan_once(const std::vector<std::string> &paths, ScanPart part, int *failures) {
    double start = bench_wall_seconds();
    double sink = 0;
    *failures = 0;
    for (const std::string &path : paths) {
        if (part != kScanTagOnly) {
            InputSource *input = open_input_for_file(path.c_str());
            if (!input) {
                (*failures)++;
                continue;
            }
            // Summing the results into sink means every answer from the plug-ins is used, because
            // the return value depends on sink.
            sink += input->GetLength() + input->GetSampleRate();
            input->Destroy(1);
        }
        if (part != kScanInputOnly) {
            TagSource *tag = open_tag_for_file(path.c_str());
            if (!tag) {
                (*failures)++;
                continue;
            }
            sink += strlen(tag->GetTitle()) + strlen(tag->GetArtist()) + strlen(tag->GetAlbum()) +
                    strlen(tag->GetGenre()) + strlen(tag->GetComment()) + (double)tag->GetFileSize();
            tag->Destroy(1);
        }
    }
    double seconds = bench_wall_seconds() - start;
    // A negative sum would report a rate of 0.
    return sink >= 0 ? (double)paths.size() / seconds : 0;
}

// The best of three: other work on the machine only ever slows a round.
static double scan(const std::vector<std::string> &paths, ScanPart part, int *failures) {
    // Only the last round's failure count reaches the caller, because each round resets it.
    double best = 0;
    for (int round = 0; round < 3; round++) {
        double rate = scan_once(paths, part, failures);
        if (rate > best)
            best = rate;
    }
    return best;
}

static double plain_read_best(const std::vector<std::string> &paths) {
    double best = 0;
    for (int round = 0; round < 3; round++) {
        double rate = plain_read(paths);
        if (rate > best)
            best = rate;
    }
    return best;
}

// For example, a plain read of 2000 files/s beside a scan of 500 files/s prints 4.00 x slower.
static void print_row(const char *name, double files_per_second, double plain, int failures) {
    printf("%-44s %8.0f files/s  %5.2f x slower than the plain read%s\n", name, files_per_second,
           plain / files_per_second, failures ? "  (FAILURES)" : "");
}

int main() {
    // Pins the main thread to the first processor, so the timings are for one core.
    SetThreadAffinityMask(GetCurrentThread(), 1);
    InputPluginEnvironment env;
    if (!input_plugin_env_create(&env, "bench") ||
        !input_plugin_env_install(&env, {"vorn-waveform.dll", "vorn-mp3.dll", "vorn-vorbis.dll", "vorn-opus.dll"},
                                  true)) {
        fprintf(stderr, "cannot build the program folder\n");
        return 1;
    }
    // The MP3 plug-in keeps its index cache files under the temporary folder.
    std::string temp = env.root + "temp\\";
    // Pointing TMP and TEMP here makes the MP3 plug-in write its index cache files inside the
    // environment's folder.
    CreateDirectoryW(wide(temp).c_str(), nullptr);
    SetEnvironmentVariableW(L"TMP", wide(temp).c_str());
    SetEnvironmentVariableW(L"TEMP", wide(temp).c_str());
    // SCAN_MODE, when it is set, is pasted as it stands into the preferences as disk_read_mode.
    const char *mode = getenv("SCAN_MODE");
    std::string prefs = std::string("{ \"audio_device_samplerate\": 44100") +
                        (mode ? std::string(", \"disk_read_mode\": ") + mode : "") + " }";
    input_plugin_env_set_preferences(&env, prefs.c_str());
    input_plugin_env_load(&env);

    // Each source file is tone.<ext> in scan_bench beside the executable. Its copies go into a
    // folder named by the extension without the dot, ext + 1, for example "mp3\\".
    std::string source_folder = input_plugin_executable_folder() + "scan_bench\\";
    const char *const extensions[] = {".wav", ".aiff", ".mp3", ".ogg", ".opus"};
    std::vector<std::vector<std::string>> sets;
    std::vector<std::string> everything;
    for (const char *ext : extensions) {
        sets.push_back(make_copies(source_folder + "tone" + ext, env.root + (ext + 1) + "\\", ext));
        everything.insert(everything.end(), sets.back().begin(), sets.back().end());
    }
    // Reading every copy once first means the timings below run against a warm file cache.
    plain_read(everything); // warms the file cache
    printf("%d copies of a 3-second 44100 Hz stereo file per format, scan as the library does, one core\n", kCopies);
    // The reader alone: open, 4096 bytes from the start and from the end, close.
    for (int reader_mode : {0, 2}) {
        double start = bench_wall_seconds();
        for (const std::string &path : sets[0]) {
            FileReader reader;
            file_reader_open(&reader, path.c_str(), reader_mode, 262144, 3);
            char bytes[4096];
            file_reader_read(&reader, bytes, 4096);
            // The second read starts 4096 bytes before the end of the file.
            file_reader_set_position(&reader, file_reader_get_size(&reader) - 4096);
            file_reader_read(&reader, bytes, 4096);
            file_reader_close(&reader);
        }
        printf("file reader mode %d, 3 x 256 KB: open, two reads, close: %.0f files/s\n", reader_mode,
               (double)sets[0].size() / (bench_wall_seconds() - start));
    }
    int failures = 0;
    for (size_t i = 0; i < sets.size(); i++) {
        double plain = plain_read_best(sets[i]);
        printf("%s: plain read %.0f files/s\n", extensions[i], plain);
        char name[64];
        // Index 2 is .mp3. Its first scan runs only once, since a second round would already find
        // the cache files the first one wrote.
        snprintf(name, sizeof(name), "  decoder + tag%s", i == 2 ? ", first scan (walk + cache write)" : "");
        print_row(name, i == 2 ? scan_once(sets[i], kScanBoth, &failures) : scan(sets[i], kScanBoth, &failures), plain,
                  failures);
        if (i == 2) {
            // This scan and the decoder-only one after it read back the cache files that the
            // single first scan wrote.
            print_row("  decoder + tag, second scan (cache read)", scan(sets[i], kScanBoth, &failures), plain,
                      failures);
            print_row("  decoder only, cache read", scan(sets[i], kScanInputOnly, &failures), plain, failures);
        } else {
            print_row("  decoder only", scan(sets[i], kScanInputOnly, &failures), plain, failures);
        }
        print_row("  tag only", scan(sets[i], kScanTagOnly, &failures), plain, failures);
    }
    // MP3 without a usable cache folder: every open walks, nothing is written.
    std::string no_folder = env.root + "not-a-folder";
    // Creating a plain file under this name means a TMP path inside it cannot be a folder, so the
    // plug-in has nowhere to write. The handle is closed at once.
    HANDLE blocker = CreateFileW(wide(no_folder).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(blocker);
    SetEnvironmentVariableW(L"TMP", wide(no_folder + "\\").c_str());
    SetEnvironmentVariableW(L"TEMP", wide(no_folder + "\\").c_str());
    // The copies get new paths in mp3b and are scanned with TMP pointing into the blocked path.
    std::vector<std::string> fresh = make_copies(source_folder + "tone.mp3", env.root + "mp3b\\", ".mp3");
    double plain = plain_read_best(fresh);
    print_row(".mp3 decoder + tag, no cache folder (walk only)", scan(fresh, kScanBoth, &failures), plain, failures);

    // The mixed scan goes through all five sets in extension order. Its failure count is saved
    // before the plain read that follows.
    double mixed = scan(everything, kScanBoth, &failures);
    int all_failures = failures;
    double all_plain = plain_read_best(everything);
    print_row("all five formats, decoder + tag", mixed, all_plain, all_failures);
    input_plugin_env_destroy(&env);
    return 0;
}
