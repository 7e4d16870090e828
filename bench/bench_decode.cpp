// Decoding speed of vorn-waveform.dll: a 10-minute 44100 Hz stereo 16-bit WAV
// decoded through open_input_for_file + Read (4096 doubles per call) to a
// 48000 Hz device in every resample mode and at equal rates, beside a plain
// sf_readf_double loop over the same file in the same run. Prints seconds of
// audio per second of the decoding thread's CPU time and of wall time (x real
// time), on one core.
#include "bench/bench_clock.h"
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <sndfile.h>

#include <string>
#include <vector>

#include "tests/plugins/input_plugin_env.h"
#include "plugin_api/input_source.h"
#include "pluginhost/service_lookup.h"
#include "tests/plugins/wav_writer.h"

static const int kRate = 44100;
static const int kChannels = 2;
// kFrames = 44100 × 600 = 26,460,000 frames.
static const int64_t kFrames = (int64_t)kRate * 600;

// The header from the fixture writer, then the sine written block by block.
static bool write_long_wav(const std::string &path) {
    FixtureAudio audio{kFixtureWav, kFixturePcm16, kChannels, kRate, {}};
    FixtureLayout layout;
    // fixture_encode builds only the header from an empty payload and reports where its size
    // fields lie, so they can be patched for the long data.
    std::vector<uint8_t> header = fixture_encode(audio, {}, &layout);
    // 26,460,000 frames × 2 channels × 2 bytes = 105,840,000 bytes, which fits in the 32-bit size
    // field.
    uint32_t data_bytes = (uint32_t)(kFrames * kChannels * 2);
    // Writes v little-endian, least significant byte first, at offset.
    auto put_le32 = [&](int64_t offset, uint32_t v) {
        for (int i = 0; i < 4; i++)
            header[(size_t)offset + i] = (uint8_t)(v >> (8 * i));
    };
    put_le32(layout.data_size_offset, data_bytes);
    // The RIFF size excludes the first 8 header bytes and includes the data.
    put_le32(layout.riff_size_offset, (uint32_t)header.size() - 8 + data_bytes);
    FILE *file = _wfopen(std::wstring(path.begin(), path.end()).c_str(), L"wb");
    if (!file)
        return false;
    fwrite(header.data(), 1, header.size(), file);
    std::vector<int16_t> block(65536 * kChannels);
    // Blocks are 65536 frames; the last holds 26,460,000 − 403 × 65536 = 48,992 frames.
    for (int64_t first = 0; first < kFrames; first += 65536) {
        int64_t count = kFrames - first < 65536 ? kFrames - first : 65536;
        for (int64_t f = 0; f < count; f++)
            for (int c = 0; c < kChannels; c++)
                block[(size_t)(f * kChannels + c)] = (int16_t)lrint(
                    16000.0 * sin(6.283185307179586 * fixture_sine_frequency(c) * (double)(first + f) / kRate));
        fwrite(block.data(), sizeof(int16_t), (size_t)(count * kChannels), file);
    }
    fclose(file);
    return true;
}

struct Result {
    double cpu_seconds;
    double wall_seconds;
    int64_t frames_out;
};

// The best of three runs: CPU time under Wine comes in 10 ms ticks.
template <typename Run> static Result best_of_three(Run run) {
    Result best = run();
    for (int i = 0; i < 2; i++) {
        Result next = run();
        if (next.wall_seconds < best.wall_seconds)
            best = next;
    }
    return best;
}

static Result decode_through_plugin(const std::string &path) {
    std::vector<double> buffer(4096);
    // Timing starts before open and ends after Destroy, so the plug-in's open and close costs are
    // included.
    double start = bench_thread_cpu_seconds(), start_wall = bench_wall_seconds();
    InputSource *source = open_input_for_file(path.c_str());
    int64_t samples = 0;
    if (source) {
        int got;
        while ((got = source->Read(buffer.data(), 4096)) > 0)
            samples += got;
        source->Destroy(1);
    }
    // Read returns doubles, so dividing by kChannels gives frames; at 48000 Hz this is about
    // 26,460,000 × 48000 / 44100 = 28,800,000 rather than kFrames.
    return {bench_thread_cpu_seconds() - start, bench_wall_seconds() - start_wall, samples / kChannels};
}

typedef SNDFILE *(*SfOpen)(const char *, int, SF_INFO *);
typedef sf_count_t (*SfReadfDouble)(SNDFILE *, double *, sf_count_t);
typedef int (*SfClose)(SNDFILE *);

static Result decode_plain(HMODULE library, const std::string &path) {
    // The libsndfile entry points are looked up in the DLL from the program folder, the same
    // library the plug-in environment installs.
    SfOpen open = (SfOpen)(void *)GetProcAddress(library, "sf_open");
    SfReadfDouble readf = (SfReadfDouble)(void *)GetProcAddress(library, "sf_readf_double");
    SfClose close = (SfClose)(void *)GetProcAddress(library, "sf_close");
    std::vector<double> buffer(4096);
    double start = bench_thread_cpu_seconds(), start_wall = bench_wall_seconds();
    SF_INFO info;
    memset(&info, 0, sizeof(info));
    SNDFILE *file = open(path.c_str(), SFM_READ, &info);
    int64_t frames = 0;
    if (file) {
        sf_count_t got;
        // 4096 / 2 = 2048 frames per call, the same 4096 doubles as each plug-in Read.
        while ((got = readf(file, buffer.data(), 4096 / kChannels)) > 0)
            frames += got;
        close(file);
    }
    return {bench_thread_cpu_seconds() - start, bench_wall_seconds() - start_wall, frames};
}

static void print_result(const char *name, const Result &result) {
    double audio_seconds = (double)kFrames / kRate;
    printf("%-44s %7.3f s CPU %8.1f x  | %7.3f s wall %8.1f x  (%lld frames)\n", name, result.cpu_seconds,
           audio_seconds / result.cpu_seconds, result.wall_seconds, audio_seconds / result.wall_seconds,
           (long long)result.frames_out);
}

int main() {
    // Pinning the thread to the first processor keeps the CPU figures to one core.
    SetThreadAffinityMask(GetCurrentThread(), 1);
    InputPluginEnvironment env;
    if (!input_plugin_env_create(&env, "bench") || !input_plugin_env_install(&env, {"vorn-waveform.dll"}, true)) {
        fprintf(stderr, "cannot build the program folder\n");
        return 1;
    }
    input_plugin_env_set_preferences(&env, "{ \"audio_device_samplerate\": 48000 }");
    input_plugin_env_load(&env);
    std::string path = env.root + "ten-minutes.wav";
    if (!write_long_wav(path)) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        input_plugin_env_destroy(&env);
        return 1;
    }
    std::string sndfile = env.program_folder + "ext\\libsndfile\\libsndfile-1.dll";
    HMODULE library = LoadLibraryA(sndfile.c_str());

    printf("10-minute 44100 Hz stereo 16-bit WAV, Read of 4096 doubles, one core\n");
    // This first, untimed pass brings the file into the cache, so the measured runs are not slowed
    // by the disk.
    decode_plain(library, path); // warms the file cache
    Result plain_before = best_of_three([&] { return decode_plain(library, path); });
    print_result("plain sf_readf_double loop", plain_before);

    char preferences[128];
    // BENCH_DISK_READ_MODE=n in the environment sets the plug-in's disk read mode.
    const char *read_mode = getenv("BENCH_DISK_READ_MODE");
    // The environment value is pasted into the JSON as it stands; without it the disk read mode is
    // 2.
    snprintf(preferences, sizeof(preferences),
             "{ \"audio_device_samplerate\": 44100, \"resample_mode\": 2, \"disk_read_mode\": %s }",
             read_mode ? read_mode : "2");
    input_plugin_env_set_preferences(&env, preferences);
    Result equal = best_of_three([&] { return decode_through_plugin(path); });
    print_result("plug-in, equal rates (44100)", equal);

    static const char *const mode_names[] = {"linear",         "16-point sinc",  "64-point sinc (default)",
                                             "192-point sinc", "384-point sinc", "512-point sinc",
                                             "768-point sinc"};
    for (int mode = 0; mode <= 6; mode++) {
        snprintf(preferences, sizeof(preferences), "{ \"audio_device_samplerate\": 48000, \"resample_mode\": %d }",
                 mode);
        input_plugin_env_set_preferences(&env, preferences);
        char name[64];
        snprintf(name, sizeof(name), "plug-in, to 48000, %s", mode_names[mode]);
        // Modes 0 to 3 take the best of three runs; the longer filters from mode 4 up run once.
        print_result(name, mode <= 3 ? best_of_three([&] { return decode_through_plugin(path); })
                                     : decode_through_plugin(path));
    }

    // The plain loop runs again at the end; its faster wall time of the two runs is the reference.
    Result plain_after = best_of_three([&] { return decode_plain(library, path); });
    print_result("plain sf_readf_double loop, again", plain_after);
    double plain = fmin(plain_before.wall_seconds, plain_after.wall_seconds);
    // This ratio is plain wall time over plug-in wall time, e.g. 0.4 s against 0.5 s gives 0.80.
    printf("equal rates speed / plain loop speed (wall): %.2f\n", plain / equal.wall_seconds);

    FreeLibrary(library);
    input_plugin_env_destroy(&env);
    return 0;
}
