// Track loading: a long track as WAV, MP3, Ogg Vorbis and Opus, from
// queue_track_load until its stream is ready (decode, cache write, peaks), at
// device rates 48000 and 44100, loudness off and on. Then the kept 254-channel
// Vorbis file beside a quiet stereo one of as many samples: a load's cost
// should follow its sample count, not its channel count, and its wall time
// its CPU time (a wait shows as the difference). Then, during one load, the
// longest wait of a transport call and the longest render callback with the
// other eleven slots playing. Run by bench/bench_load.sh, which makes the
// files and times ffmpeg on them in the same run.
//   bench_load.exe <folder holding track.wav track.mp3 track.ogg track.opus
//                   many-channels.ogg stereo-equal.ogg>
//                  [one of the four tracks [one rate [on|off]]]
// A name (a rate, a loudness setting) limits the run to those loads, without
// the channel comparison and the waits.
#include <math.h>
#include <process.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "engine/mixer.h"
#include "engine/render_system.h"
#include "engine/transport.h"
#include "fileio/file_reader.h"
#include "io/cache_format.h"
#include "io/cache_registry.h"
#include "io/cache_stream.h"
#include "io/disk_io_manager.h"
#include "io/peak_store.h"
#include "tests/plugins/input_plugin_env.h"
#include "tests/plugins/wav_writer.h"

namespace {

InputPluginEnvironment s_env;

bool set_preferences(int rate, bool loudness) {
    char text[512];
    snprintf(text, sizeof text,
             "{ \"audio_device_samplerate\": %d, \"ebur128_normalization\": %s, \"media_buffer_size\": 200 }", rate,
             loudness ? "true" : "false");
    return input_plugin_env_set_preferences(&s_env, text);
}

struct LoadTimes {
    double wall_s;   // from queue_track_load until the slot's stream waits in its ready map
    double cpu_s;    // the process's CPU time over the same span, every thread
    double kernel_s; // the part of cpu_s spent in the kernel
    int64_t samples; // in the cache file, every channel
};

LoadTimes time_one_load(const std::string &path) {
    LoadTimes times = {-1.0, -1.0, -1.0, 0};
    DiskIoManager *manager = disk_io_manager_construct();
    if (!manager)
        return times;
    double start = bench_wall_seconds(), cpu_start = bench_process_cpu_seconds();
    double kernel_start = bench_process_kernel_seconds();
    if (queue_track_load(manager, path.c_str(), true, 0)) {
        // Polled every 5 ms: a 1 ms poll's wake-ups cost the process a CPU
        // share of their own that no user's load has.
        while (!disk_io_ready_stream(manager, true, 0) && is_load_pending(manager, true, 0))
            Sleep(5);
        if (CacheStream *stream = disk_io_ready_stream(manager, true, 0)) {
            times.wall_s = bench_wall_seconds() - start;
            times.cpu_s = bench_process_cpu_seconds() - cpu_start;
            times.kernel_s = bench_process_kernel_seconds() - kernel_start;
            times.samples = file_reader_get_size(stream->reader) / cache_format_bytes_per_sample(stream->sample_format);
        }
    }
    disk_io_manager_destroy(manager); // the stream goes, and with it the cache file
    return times;
}

// The least disturbed of three loads: the machine is shared.
LoadTimes best_of_three(const std::string &path) {
    LoadTimes best = {-1.0, -1.0, -1.0, 0};
    for (int round = 0; round < 3; round++) {
        LoadTimes t = time_one_load(path);
        if (t.cpu_s >= 0 && (best.cpu_s < 0 || t.cpu_s < best.cpu_s)) {
            best.cpu_s = t.cpu_s;
            best.kernel_s = t.kernel_s;
        }
        if (t.wall_s >= 0 && (best.wall_s < 0 || t.wall_s < best.wall_s))
            best.wall_s = t.wall_s;
        if (t.samples > 0)
            best.samples = t.samples;
    }
    return best;
}

// ffmpeg's CPU seconds for a file and rate, as bench_load.sh wrote them
// (decoding alone, and with its ebur128 filter); 0 when not measured.
void ffmpeg_cpu(const std::string &folder, const char *name, int rate, double *plain, double *loud) {
    *plain = *loud = 0.0;
    FILE *f = fopen((folder + "ffmpeg-cpu.txt").c_str(), "r");
    if (!f)
        return;
    char file[64];
    int r;
    double a, b;
    while (fscanf(f, "%63s %d %lf %lf", file, &r, &a, &b) == 4) {
        if (strcmp(file, name) == 0 && r == rate) {
            *plain = a;
            *loud = b;
        }
    }
    fclose(f);
}

// "wait s" is the wall time less the process's CPU time: about 0 when the
// load never waits (below 0 when other threads work alongside the decode).
void compare_many_channels(const std::string &folder) {
    printf("\nAs many samples in 254 channels as in 2 (best of 3; ns per sample of the cache file):\n");
    printf("%-18s %6s %9s %10s %8s %8s %8s %9s %9s\n", "file", "rate", "loudness", "samples", "cpu s", "wall s",
           "wait s", "cpu ns", "wall ns");
    for (const char *name : {"many-channels.ogg", "stereo-equal.ogg"}) {
        for (int rate : {44100, 48000}) {
            for (bool loudness : {false, true}) {
                set_preferences(rate, loudness);
                LoadTimes t = best_of_three(folder + name);
                double samples = t.samples > 0 ? (double)t.samples : 1.0;
                printf("%-18s %6d %9s %10lld %8.3f %8.3f %8.3f %9.1f %9.1f\n", name, rate, loudness ? "on" : "off",
                       (long long)t.samples, t.cpu_s, t.wall_s, t.wall_s - t.cpu_s, t.cpu_s * 1e9 / samples,
                       t.wall_s * 1e9 / samples);
                fflush(stdout);
            }
        }
    }
}

struct AudioThread {
    std::atomic<bool> stop{false};
    double longest_s = 0.0;
    int calls = 0;
    int late_calls = 0; // callbacks that took longer than the 1024 frames they make
};

unsigned __stdcall audio_thread(void *argument) {
    AudioThread *audio = (AudioThread *)argument;
    std::vector<double> data(1024 * 2);
    RenderBuffer buffer = {data.data(), (int32_t)data.size() * 8, (int32_t)data.size() * 8};
    double period = 1024.0 / 48000.0;
    double next = bench_wall_seconds();
    while (!audio->stop.load()) {
        double start = bench_wall_seconds();
        on_audio_render(&buffer, 2048, 2);
        double took = bench_wall_seconds() - start;
        audio->longest_s = took > audio->longest_s ? took : audio->longest_s;
        audio->late_calls += took > period ? 1 : 0;
        audio->calls++;
        next += period;
        double now = bench_wall_seconds();
        if (next > now)
            Sleep((DWORD)((next - now) * 1000.0));
        else
            next = now;
    }
    return 0;
}

void measure_waits_during_load(const std::string &folder) {
    set_preferences(48000, true);
    std::string short_path = folder + "short.wav";
    FixtureAudio audio{kFixtureWav, kFixturePcm16, 2, 44100, {}};
    fixture_write_file(short_path, fixture_encode(audio, fixture_sine(2, 44100, 44100 * 20)));

    DiskIoManager *manager = disk_io_manager_construct();
    g_disk_io_manager = manager;
    RenderSystem *system = new RenderSystem();
    render_system_construct(system);
    system->deck_prefill_hook.store(on_decks_prefill);
    system->sampler_prefill_hook.store(on_samplers_prefill);
    g_render_system = system;
    // Eleven slots play a short track over and over: decks 2-4 and every sampler.
    for (int slot = 1; slot < 12; slot++) {
        bool is_deck = slot < 4;
        int index = is_deck ? slot : slot - 4;
        queue_track_load(manager, short_path.c_str(), is_deck, index);
    }
    for (int i = 0; i < 20000 && has_pending_loads(manager); i++)
        Sleep(1);
    for (int slot = 1; slot < 12; slot++) {
        bool is_deck = slot < 4;
        DeckList &list = is_deck ? system->decks : system->samplers;
        list.items[is_deck ? slot : slot - 4]->repeat.store(-1);
        deck_toggle_play(is_deck, is_deck ? slot : slot - 4);
    }
    AudioThread audio_state;
    HANDLE thread = (HANDLE)_beginthreadex(nullptr, 0, audio_thread, &audio_state, 0, nullptr);
    Sleep(300);

    double longest_wait = 0.0;
    int calls = 0;
    double start = bench_wall_seconds();
    queue_track_load(manager, (folder + "track.wav").c_str(), true, 0);
    while (is_load_pending(manager, true, 0)) {
        // Transport calls on a playing deck: each takes the deck feeder lock.
        double before = bench_wall_seconds();
        deck_toggle_direction(true, 1);
        deck_toggle_direction(true, 1);
        double took = (bench_wall_seconds() - before) / 2;
        longest_wait = took > longest_wait ? took : longest_wait;
        calls++;
        Sleep(5);
    }
    double load_s = bench_wall_seconds() - start;
    Sleep(300);
    audio_state.stop.store(true);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    printf("\nDuring a %.2f s WAV load at 48000 Hz with loudness on, 11 slots playing:\n", load_s);
    printf("  longest transport call  %8.3f ms  (%d calls)\n", longest_wait * 1000.0, calls);
    printf("  longest render callback %8.3f ms  (%d callbacks, %d longer than their 21.3 ms)\n",
           audio_state.longest_s * 1000.0, audio_state.calls, audio_state.late_calls);

    g_render_system = nullptr;
    render_system_destroy(system);
    delete system;
    g_disk_io_manager = nullptr;
    disk_io_manager_destroy(manager);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bench_load <folder with track.wav track.mp3 track.ogg track.opus>\n");
        return 2;
    }
    std::string folder = argv[1];
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    if (!input_plugin_env_start(&s_env, "bench-load",
                                {"vorn-waveform.dll", "vorn-mp3.dll", "vorn-vorbis.dll", "vorn-opus.dll"}, true)) {
        fprintf(stderr, "the plug-ins could not be set up\n");
        return 1;
    }
    g_peak_store = peak_store_construct();
    const char *names[] = {"track.wav", "track.mp3", "track.ogg", "track.opus"};
    printf("%-12s %6s %9s %10s %10s %10s %12s\n", "file", "rate", "loudness", "cpu s", "kernel s", "wall s",
           "cpu/ffmpeg");
    const char *only_name = argc > 2 ? argv[2] : nullptr;
    int only_rate = argc > 3 ? atoi(argv[3]) : 0;
    const char *only_loudness = argc > 4 ? argv[4] : nullptr;
    for (const char *name : names) {
        if (only_name && strcmp(only_name, name) != 0)
            continue;
        for (int rate : {48000, 44100}) {
            if (only_rate && only_rate != rate)
                continue;
            for (bool loudness : {false, true}) {
                if (only_loudness && strcmp(only_loudness, loudness ? "on" : "off") != 0)
                    continue;
                set_preferences(rate, loudness);
                LoadTimes best = best_of_three(folder + name);
                double plain, loud;
                ffmpeg_cpu(folder, name, rate, &plain, &loud);
                double against = loudness ? loud : plain;
                printf("%-12s %6d %9s %10.3f %10.3f %10.3f %11.2fx\n", name, rate, loudness ? "on" : "off", best.cpu_s,
                       best.kernel_s, best.wall_s, against > 0 ? best.cpu_s / against : 0.0);
                fflush(stdout);
            }
        }
    }
    if (!only_name) {
        compare_many_channels(folder);
        measure_waits_during_load(folder);
    }
    peak_store_destroy(g_peak_store);
    g_peak_store = nullptr;
    input_plugin_env_destroy(&s_env);
    return 0;
}
