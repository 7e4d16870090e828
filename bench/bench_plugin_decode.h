// Shared by the decoder benchmarks: decoding a file through the loaded
// plug-ins (open_input_for_file + Read of 4096 doubles) and printing the
// result as seconds of audio per second of CPU and of wall time.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "plugin_api/input_source.h"
#include "pluginhost/service_lookup.h"

struct DecodeResult {
    double cpu_seconds;
    double wall_seconds;
    int64_t frames_out; // of one round
};

// Decodes a file of `channels` channels rounds times through the registered
// input services.
inline DecodeResult decode_through_plugin(const std::string &path, int rounds, int channels = 2) {
    std::vector<double> buffer(4096);
    double start = bench_thread_cpu_seconds(), start_wall = bench_wall_seconds();
    int64_t samples = 0;
    for (int round = 0; round < rounds; round++) {
        InputSource *source = open_input_for_file(path.c_str());
        if (!source)
            break;
        int got;
        while ((got = source->Read(buffer.data(), 4096)) > 0)
            samples += got;
        source->Destroy(1);
    }
    return {bench_thread_cpu_seconds() - start, bench_wall_seconds() - start_wall, samples / channels / rounds};
}

inline void print_decode_result(const char *name, const DecodeResult &result, double audio_seconds) {
    printf("%-40s %7.3f s CPU %7.1f x  | %7.3f s wall %7.1f x  (%lld frames a round)\n", name, result.cpu_seconds,
           audio_seconds / result.cpu_seconds, result.wall_seconds, audio_seconds / result.wall_seconds,
           (long long)result.frames_out);
}

// Interleaved plain / plug-in runs, so both meet the same load; prints both
// and the plug-in's speed as a fraction of the plain loop's.
template <typename Plain, typename Plugin>
inline void print_decode_comparison(const char *plain_name, Plain plain, const char *plugin_name, Plugin plugin,
                                    double audio_seconds) {
    DecodeResult plain_best = plain(), plugin_best = plugin();
    for (int i = 1; i < 5; i++) {
        DecodeResult p = plain(), q = plugin();
        if (p.wall_seconds < plain_best.wall_seconds)
            plain_best = p;
        if (q.wall_seconds < plugin_best.wall_seconds)
            plugin_best = q;
    }
    print_decode_result(plain_name, plain_best, audio_seconds);
    print_decode_result(plugin_name, plugin_best, audio_seconds);
    printf("plug-in speed / plain loop speed (best wall of 5): %.2f\n",
           plain_best.wall_seconds / plugin_best.wall_seconds);
}
