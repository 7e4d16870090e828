// Decoding speed of vorn-mp3.dll: a 60-second 44100 Hz stereo MP3 (CBR 192
// kbit/s) decoded through open_input_for_file + Read (4096 doubles per call)
// at equal rates and to a 48000 Hz device, beside a plain libmpg123 loop
// (whole file fed, float output) over the same file in the same run. Prints
// seconds of audio per second of the thread's CPU time and of wall time.
// BENCH_DISK_READ_MODE=n in the environment sets the disk read mode the
// plug-in reads with (the preference's default otherwise).
#include "bench/bench_plugin_decode.h"
#include <mpg123.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/plugins/input_plugin_env.h"
#include "plugin_api/input_source.h"
#include "pluginhost/service_lookup.h"

static const int kRounds = 10;

static std::string bench_file_path() {
    char module[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string path(module, length);
    path.resize(path.find_last_of("\\/") + 1);
    return path + "mp3_bench\\sine_60s.mp3";
}

static DecodeResult decode_plain(const std::string &path) {
    std::vector<unsigned char> file;
    FILE *f = fopen(path.c_str(), "rb");
    if (f) {
        unsigned char piece[65536];
        size_t got;
        while ((got = fread(piece, 1, sizeof(piece), f)) > 0)
            file.insert(file.end(), piece, piece + got);
        fclose(f);
    }
    double start = bench_thread_cpu_seconds(), start_wall = bench_wall_seconds();
    int64_t frames = 0;
    std::vector<unsigned char> out(65536);
    for (int round = 0; round < kRounds && !file.empty(); round++) {
        mpg123_handle *handle = mpg123_new(nullptr, nullptr);
        mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET, 0.0);
        mpg123_format_none(handle);
        mpg123_format(handle, 44100, MPG123_STEREO, MPG123_ENC_FLOAT_32);
        mpg123_open_feed(handle);
        size_t done = 0;
        int result = mpg123_decode(handle, file.data(), file.size(), out.data(), out.size(), &done);
        while (result != MPG123_ERR && result != MPG123_NEED_MORE) {
            frames += (int64_t)(done / 8);
            result = mpg123_decode(handle, nullptr, 0, out.data(), out.size(), &done);
        }
        frames += (int64_t)(done / 8);
        mpg123_delete(handle);
    }
    return {bench_thread_cpu_seconds() - start, bench_wall_seconds() - start_wall, frames / kRounds};
}

int main() {
    SetThreadAffinityMask(GetCurrentThread(), 1);
    std::string path = bench_file_path();
    InputPluginEnvironment env;
    if (!input_plugin_env_create(&env, "bench") || !input_plugin_env_install(&env, {"vorn-mp3.dll"}, false)) {
        fprintf(stderr, "cannot build the program folder\n");
        return 1;
    }
    const char *read_mode = getenv("BENCH_DISK_READ_MODE");
    std::string preferences = std::string("{ \"audio_device_samplerate\": 44100, \"resample_mode\": 2") +
                              (read_mode ? std::string(", \"disk_read_mode\": ") + read_mode : "") + " }";
    input_plugin_env_set_preferences(&env, preferences.c_str());
    input_plugin_env_load(&env);
    double audio_seconds = 60.0 * kRounds;

    printf("60-second 44100 Hz stereo MP3 (CBR 192) x %d, Read of 4096 doubles, one core\n", kRounds);
    decode_plain(path); // warms the file cache
    print_decode_comparison(
        "plain mpg123_decode loop (float)", [&] { return decode_plain(path); }, "plug-in, equal rates (44100)",
        [&] { return decode_through_plugin(path, kRounds); }, audio_seconds);
    input_plugin_env_set_preferences(&env, "{ \"audio_device_samplerate\": 48000, \"resample_mode\": 2 }");
    print_decode_result("plug-in, to 48000, 64-point sinc", decode_through_plugin(path, kRounds), audio_seconds);
    print_decode_result("plain mpg123_decode loop, again", decode_plain(path), audio_seconds);

    input_plugin_env_destroy(&env);
    return 0;
}
