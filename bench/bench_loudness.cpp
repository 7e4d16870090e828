// The cost of loudness measurement during a load: 10 minutes of stereo
// 44.1 kHz audio measured in blocks of 4096 doubles with mode masks 7 and 63
// (gain computed at the end), in milliseconds per second of audio, as a share
// of decoding the same audio. Two decode references: converting the same
// 16-bit PCM to doubles (the cache stream's own conversion, a lower bound),
// and libsndfile reading the same audio from a 16-bit WAV file
// (sf_readf_double, what the WAV input does for its blocks). Best of three.
#include "bench/bench_clock.h"
#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <sndfile.h>

#include "cjson/cJSON.h"
#include "io/cache_format.h"
#include "io/loudness.h"
#include "prefs/preference_store.h"

static const int k_rate = 44100;
static const int k_channels = 2;
static const double k_seconds = 600.0;
static const int k_block = 4096;
static const double k_pi = 3.14159265358979323846;

// Music-like test audio: a few partials and a slow envelope, different per channel.
static std::vector<double> make_audio() {
    // 600 s at 44100 Hz gives 26,460,000 frames, so 52,920,000 interleaved doubles for the two
    // channels.
    size_t frames = (size_t)(k_seconds * k_rate);
    std::vector<double> samples(frames * k_channels);
    // A fixed seed gives every run the same noise, so timings compare the same input.
    uint32_t noise = 12345;
    for (size_t i = 0; i < frames; i++) {
        double t = (double)i / k_rate;
        // The envelope swings between 0.1 and 0.9 with a 10 s period.
        double envelope = 0.5 + 0.4 * sin(2 * k_pi * 0.1 * t);
        for (int c = 0; c < k_channels; c++) {
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits of the state divided by 2^24 fall in [0, 1), so the noise stays
            // within ±0.025.
            double n = ((double)(noise >> 8) / 16777216.0 - 0.5) * 0.05;
            double x = 0.3 * sin(2 * k_pi * (110.0 + c) * t) + 0.15 * sin(2 * k_pi * 880.0 * t) +
                       0.05 * sin(2 * k_pi * 5000.0 * t) + n;
            // The peak is at most 0.9 × (0.3 + 0.15 + 0.05 + 0.025) ≈ 0.47, well inside ±1, so the
            // 16-bit encoding below never clips.
            samples[i * k_channels + c] = envelope * x;
        }
    }
    return samples;
}

static double measure_seconds(const std::vector<double> &audio, int mask, double *integrated) {
    LoudnessInfo info;
    loudness_info_construct(&info);
    info.normalise = true;
    info.reference_lufs = -23.0;
    info.mode_mask = mask;
    // The clock starts before loudness_meter_create, so creating and destroying the meter count in
    // the measured time along with the blocks and the gain.
    double start = bench_wall_seconds();
    LoudnessMeter *meter = loudness_meter_create(&info, k_channels);
    for (size_t i = 0; i < audio.size(); i += k_block) {
        // n counts interleaved doubles, not frames: after 12,919 full blocks of 4096, the last
        // block holds 3,776 doubles (1,888 frames).
        size_t n = audio.size() - i < (size_t)k_block ? audio.size() - i : (size_t)k_block;
        loudness_measure_block(&info, meter, audio.data() + i, (int)n);
    }
    loudness_compute_gain(&info, meter);
    loudness_meter_destroy(meter);
    double elapsed = bench_wall_seconds() - start;
    *integrated = info.integrated;
    return elapsed;
}

static double convert_seconds(const std::vector<unsigned char> &pcm16, std::vector<double> &out) {
    int samples = (int)(pcm16.size() / 2);
    double start = bench_wall_seconds();
    // samples fits an int here (52,920,000), and each block reads 2 bytes per sample from the byte
    // buffer.
    for (int i = 0; i < samples; i += k_block) {
        int n = samples - i < k_block ? samples - i : k_block;
        cache_format_decode(0, pcm16.data() + (size_t)i * 2, n, out.data() + i);
    }
    return bench_wall_seconds() - start;
}

static bool write_wav(const std::string &path, const std::vector<unsigned char> &pcm16) {
    unsigned char header[44] = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V',        'E',
                                'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   k_channels, 0};
    // put32 stores v lowest byte first, at header[offset] through header[offset + 3].
    auto put32 = [&](int offset, uint32_t v) {
        for (int i = 0; i < 4; i++)
            header[offset + i] = (unsigned char)(v >> (8 * i));
    };
    // The RIFF size is the 36 header bytes after this field plus the data: 36 + 105,840,000 =
    // 105,840,036.
    put32(4, (uint32_t)(36 + pcm16.size()));
    put32(24, k_rate);
    put32(28, k_rate * k_channels * 2);
    header[32] = k_channels * 2;
    header[34] = 16;
    memcpy(header + 36, "data", 4);
    put32(40, (uint32_t)pcm16.size());
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(header, 1, 44, file) == 44 && fwrite(pcm16.data(), 1, pcm16.size(), file) == pcm16.size();
    // fclose is checked as well, so a failed final flush also reports the file as unwritten.
    return fclose(file) == 0 && ok;
}

static double sndfile_seconds(const std::string &path) {
    SF_INFO info = {};
    double start = bench_wall_seconds();
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return -1.0;
    std::vector<double> block(k_block);
    sf_count_t frames;
    // 2048 frames of two channels fill the 4096-double block exactly; the loop ends when
    // sf_readf_double returns 0 at the end of the file.
    while ((frames = sf_readf_double(file, block.data(), k_block / k_channels)) > 0) {
    }
    sf_close(file);
    return bench_wall_seconds() - start;
}

int main() {
    // The store becomes global before any measurement and is cleared only after the last one.
    static PreferenceStore store;
    preference_store_construct(&store);
    store.root = cJSON_Parse("{\"audio_device_samplerate\": 44100}");
    g_preferences = &store;

    std::vector<double> audio = make_audio();
    std::vector<unsigned char> pcm16(audio.size() * 2);
    cache_format_encode(0, audio.data(), (int)audio.size(), pcm16.data());
    std::vector<double> converted(audio.size());

    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    // The process id in the name keeps two runs at once from sharing one temporary file.
    std::string wav = std::string(temp) + "vorn-bench-loudness-" + std::to_string(GetCurrentProcessId()) + ".wav";
    bool have_wav = write_wav(wav, pcm16);

    // 1e30 marks "no successful run yet": sndfile keeps it when the file could not be written or
    // opened, and the checks against 1e29 then leave out its lines.
    double convert = 1e30, sndfile = 1e30;
    for (int run = 0; run < 3; run++) {
        // The conversion overwrites the same output vector each run, and the best of three is
        // kept.
        convert = fmin(convert, convert_seconds(pcm16, converted));
        if (have_wav) {
            double s = sndfile_seconds(wav);
            if (s >= 0)
                sndfile = fmin(sndfile, s);
        }
    }
    DeleteFileA(wav.c_str());
    printf("loudness: 10 min stereo 44.1 kHz, blocks of %d doubles\n", k_block);
    printf("decode reference 1, 16-bit PCM to doubles: %8.3f ms per audio second\n", convert * 1000.0 / k_seconds);
    if (sndfile < 1e29)
        printf("decode reference 2, libsndfile 16-bit WAV: %8.3f ms per audio second\n", sndfile * 1000.0 / k_seconds);
    for (int mask : {7, 63}) {
        double best = 1e30, integrated = 0;
        for (int run = 0; run < 3; run++)
            best = fmin(best, measure_seconds(audio, mask, &integrated));
        double per_second_ms = best * 1000.0 / k_seconds;
        // k_seconds / best is the real-time factor; for example, 0.6 s for the 600 s of audio
        // prints 1000x.
        printf("mask %2d: %8.3f ms per audio second (%.0fx real time), %6.1fx the conversion", mask, per_second_ms,
               k_seconds / best, best / convert);
        if (sndfile < 1e29)
            printf(", %6.2fx the libsndfile decode", best / sndfile);
        printf("   [integrated %.2f LUFS]\n", integrated);
    }
    g_preferences = nullptr;
    preference_store_destroy(&store);
    return 0;
}
