// CPU of the feeders' render steps for 12 playing slots with the real
// vorn-soundtouch.dll loaded, in one run: through the shifter at a tempo a
// hair off 1.0 (1 + 2^-40: the shifter's work at 1.0, the path every block
// took before blocks at pitch and tempo 1.0 passed it by), then at exactly
// 1.0, where each block bypasses it. Prints the share of one core the steps
// take per second of audio played on all twelve slots.
#include "bench/bench_clock.h"
#include <windows.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "engine/deck.h"
#include "engine/deck_render.h"
#include "io/cache_stream.h"
#include "tests/engine/engine_render_support.h"
#include "tests/io/test_cache_support.h"
#include "tests/plugins/input_plugin_env.h"

namespace {

const int kSlots = 12;
const double kSecondsPerSlot = 30.0;

// Renders kSecondsPerSlot of output on every deck at the tempo given (the
// queues drained as a listener would); the thread's CPU seconds spent.
double render_all(Deck *decks, double tempo, long long *frames_out) {
    for (int i = 0; i < kSlots; i++) {
        decks[i].tempo_ratio.store(tempo);
        deck_seek(&decks[i], 0.0, false); // a fresh shifter at the new ratio
    }
    double start = bench_thread_cpu_seconds();
    long long frames = 0;
    const long long wanted = (long long)(kSecondsPerSlot * 48000.0) * kSlots;
    while (frames < wanted) {
        for (int i = 0; i < kSlots; i++) {
            Deck *deck = &decks[i];
            if (!deck_render_block(deck))
                deck_seek(deck, 0.0, false); // the end: play the track again
            SampleBlock *block;
            while (block_queue_pop(deck, &block)) {
                frames += sample_block_unread_bytes(block) / 16;
                block_queue_recycle(deck, block);
            }
        }
    }
    *frames_out = frames;
    return bench_thread_cpu_seconds() - start;
}

} // namespace

int main() {
    InputPluginEnvironment env;
    if (!input_plugin_env_start(&env, "bench_pitch", {"vorn-soundtouch.dll"}, false) ||
        !input_plugin_env_set_preferences(&env, render_test_preferences("").c_str())) {
        printf("the plug-in folder could not be made\n");
        return 1;
    }
    // 10 s of a stereo sine, as a cache file of doubles.
    std::vector<double> samples;
    for (int f = 0; f < 480000; f++) {
        double v = 0.5 * sin(2.0 * 3.141592653589793 * 440.0 * f / 48000.0);
        samples.push_back(v);
        samples.push_back(v);
    }
    static Deck decks[kSlots];
    for (int i = 0; i < kSlots; i++) {
        deck_construct(&decks[i]);
        CacheStream *stream = render_test_stream(env.root + "track" + std::to_string(i) + ".cache", samples, 2);
        if (!stream) {
            printf("the cache file could not be made\n");
            return 1;
        }
        deck_attach_stream(&decks[i], stream, i < 4, i < 4 ? i : i - 4);
        if (!decks[i].pitch_shifter) {
            printf("vorn-soundtouch.dll gave no pitch shifter\n");
            return 1;
        }
    }
    printf("render steps of %d slots playing stereo at 48 kHz, vorn-soundtouch.dll loaded\n", kSlots);
    printf("%-44s %12s %16s\n", "path", "cpu s", "share of a core");
    struct Mode {
        const char *name;
        double tempo;
    };
    const Mode modes[] = {{"through the shifter (tempo 1 + 2^-40)", 1.0 + ldexp(1.0, -40)},
                          {"bypass at pitch and tempo 1.0", 1.0}};
    for (const Mode &mode : modes) {
        long long frames = 0;
        double cpu = render_all(decks, mode.tempo, &frames);
        double audio_s = (double)frames / kSlots / 48000.0; // seconds heard on every slot at once
        printf("%-44s %12.2f %15.1f%%\n", mode.name, cpu, cpu / audio_s * 100.0);
    }
    for (int i = 0; i < kSlots; i++)
        deck_destroy(&decks[i]);
    reset_cache_registry();
    input_plugin_env_destroy(&env);
    return 0;
}
