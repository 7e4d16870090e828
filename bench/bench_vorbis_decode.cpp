// Decoding speed of vorn-vorbis.dll: a 10-second 48000 Hz stereo noise file
// at oggenc's highest quality (the test fixture; about 560 kbit/s, the
// costliest kind of Vorbis to decode), decoded 20 times through
// open_input_for_file + Read (4096 doubles per call) at equal rates and to a
// 44100 Hz device, beside a plain vorbisfile ov_read_float loop over the same
// file in the same run. Prints x real time of CPU and wall time, one core.
// Then the cost per decoded sample of a 254-channel file (the kept fixture)
// beside that of the stereo file: it should not grow with the channel count.
#include "bench/bench_plugin_decode.h"
#include <stdio.h>
#include <windows.h>

#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "tests/plugins/input_plugin_env.h"
#include "plugin_api/input_source.h"
#include "pluginhost/service_lookup.h"

static const int kRounds = 20;

static std::string fixture_path(const char *name) {
    char module[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string path(module, length);
    path.resize(path.find_last_of("\\/") + 1);
    return path + "..\\tests\\vorbis_fixtures\\" + name;
}

// Nanoseconds of CPU and of wall time per delivered sample (all channels).
static void print_per_sample(const char *name, const std::string &path, int channels, int rounds) {
    DecodeResult result = decode_through_plugin(path, rounds, channels);
    double samples = (double)result.frames_out * channels * rounds;
    if (samples <= 0) {
        printf("%-40s nothing decoded\n", name);
        return;
    }
    printf("%-40s %7.3f s CPU %7.3f s wall  %9.0f samples a round  %6.1f ns CPU %6.1f ns wall a sample\n", name,
           result.cpu_seconds, result.wall_seconds, samples / rounds, result.cpu_seconds * 1e9 / samples,
           result.wall_seconds * 1e9 / samples);
}

static DecodeResult decode_plain(const std::string &path) {
    double start = bench_thread_cpu_seconds(), start_wall = bench_wall_seconds();
    int64_t frames = 0;
    for (int round = 0; round < kRounds; round++) {
        OggVorbis_File file;
        if (ov_fopen(path.c_str(), &file) != 0)
            break;
        float **pcm;
        int link;
        long got;
        while ((got = ov_read_float(&file, &pcm, 2048, &link)) > 0)
            frames += got;
        ov_clear(&file);
    }
    return {bench_thread_cpu_seconds() - start, bench_wall_seconds() - start_wall, frames / kRounds};
}

int main() {
    SetThreadAffinityMask(GetCurrentThread(), 1);
    std::string path = fixture_path("noise_48000.ogg");
    InputPluginEnvironment env;
    if (!input_plugin_env_create(&env, "bench") || !input_plugin_env_install(&env, {"vorn-vorbis.dll"}, false)) {
        fprintf(stderr, "cannot build the program folder\n");
        return 1;
    }
    input_plugin_env_set_preferences(&env, "{ \"audio_device_samplerate\": 48000, \"resample_mode\": 2 }");
    input_plugin_env_load(&env);
    double audio_seconds = 10.0 * kRounds;

    printf("10-second 48000 Hz stereo Vorbis (q10 noise) x %d, Read of 4096 doubles, one core\n", kRounds);
    decode_plain(path); // warms the file cache
    print_decode_comparison(
        "plain ov_read_float loop", [&] { return decode_plain(path); }, "plug-in, equal rates (48000)",
        [&] { return decode_through_plugin(path, kRounds); }, audio_seconds);
    input_plugin_env_set_preferences(&env, "{ \"audio_device_samplerate\": 44100, \"resample_mode\": 2 }");
    print_decode_result("plug-in, to 44100, 64-point sinc", decode_through_plugin(path, kRounds), audio_seconds);
    input_plugin_env_set_preferences(&env, "{ \"audio_device_samplerate\": 48000, \"resample_mode\": 2 }");
    print_decode_result("plain ov_read_float loop, again", decode_plain(path), audio_seconds);

    printf("\ncost per delivered sample, 48000 Hz device, one core\n");
    print_per_sample("stereo 48000 Hz noise, x 4", path, 2, 4);
    print_per_sample("254 channels 44100 Hz, x 4", fixture_path("many-channels.ogg"), 254, 4);
    input_plugin_env_set_preferences(&env, "{ \"audio_device_samplerate\": 44100, \"resample_mode\": 2 }");
    print_per_sample("254 channels 44100 Hz at 44100, x 4", fixture_path("many-channels.ogg"), 254, 4);

    input_plugin_env_destroy(&env);
    return 0;
}
