// The audio output's buffer length and callback period per audio system, on
// the real device path (under Wine: run through tests/with-alsa-file.sh).
// For each system it opens the output at 48000 Hz, 16-bit stereo (WASAPI
// shared: the mix format), lets it call back for two seconds and prints the
// buffer it keeps queued and the measured spacing and size of the callbacks.
//   bash tests/with-alsa-file.sh bash tests/wine-run.sh build/bench/bench_audio_output.exe
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "bench/bench_clock.h"
#include "plugins/audio/audio_plugin_host.h"
#include "plugins/audio/device_streamer.h"

static int s_system = 0;
static bool s_exclusive = false;
static int audio_system() {
    return s_system;
}
static bool exclusive_mode() {
    return s_exclusive;
}
static double host_rate() {
    return 48000.0;
}
static int host_bit_depth() {
    return 0;
}
static int host_channels() {
    return 2;
}

static const int kMaxCallbacks = 4096;
static double s_times[kMaxCallbacks];
static int s_frames[kMaxCallbacks];
static volatile int s_count = 0;

static void timing_callback(RenderBuffer *buffer, int sample_count, int channel_count) {
    for (int i = 0; i < sample_count; i++)
        buffer->data[i] = 0.0;
    int n = s_count;
    if (n < kMaxCallbacks) {
        s_times[n] = bench_wall_seconds();
        s_frames[n] = sample_count / channel_count;
        s_count = n + 1;
    }
}

int main() {
    g_audio_host_functions = {audio_system, exclusive_mode, host_rate, host_bit_depth, host_channels};
    struct System {
        const char *name;
        int system;
        bool exclusive;
    } systems[] = {
        {"WaveOut", 0, false}, {"DirectSound", 1, false}, {"WASAPI shared", 2, false}, {"WASAPI exclusive", 2, true}};
    printf("%-17s %6s %7s %7s %7s %10s %10s %10s\n", "system", "rate", "buffer", "buffer", "period", "mean", "median",
           "frames per");
    printf("%-17s %6s %7s %7s %7s %10s %10s %10s\n", "", "Hz", "frames", "ms", "frames", "period ms", "gap ms",
           "callback");
    for (const System &s : systems) {
        s_system = s.system;
        s_exclusive = s.exclusive;
        s_count = 0;
        AudioStreamer *output = device_streamer_create(audio_device_open_system, audio_plugin_read_request);
        if (!output || !output->Open()) {
            printf("%-17s did not open\n", s.name);
            if (output)
                output->Destroy(1);
            continue;
        }
        AudioDevice facts = {};
        device_streamer_device_facts(output, &facts);
        output->SetRenderCallback(timing_callback);
        Sleep(2000);
        output->Close();
        int n = s_count;
        // The first half second holds the start-up fill; the rest is steady.
        std::vector<double> gaps;
        double frames = 0;
        int used = 0;
        for (int i = 1; i < n; i++) {
            if (s_times[i] - s_times[0] < 0.5)
                continue;
            gaps.push_back((s_times[i] - s_times[i - 1]) * 1000.0);
            frames += s_frames[i];
            used++;
        }
        double mean = 0.0;
        for (double gap : gaps)
            mean += gap;
        mean = gaps.empty() ? 0.0 : mean / gaps.size();
        // Callbacks may come in bursts (DirectSound refills two periods at
        // once), so the median gap can be far from the mean.
        std::sort(gaps.begin(), gaps.end());
        double median = gaps.empty() ? 0.0 : gaps[gaps.size() / 2];
        int rate = facts.format.sample_rate;
        printf("%-17s %6d %7d %7.1f %7d %10.2f %10.2f %10.1f\n", s.name, rate, facts.buffer_frames,
               rate ? 1000.0 * facts.buffer_frames / rate : 0.0, facts.period_frames, mean, median,
               used ? frames / used : 0.0);
        output->Destroy(1);
    }
    return 0;
}
