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

// Decodes a stereo file rounds times through the registered input services.
inline DecodeResult decode_through_plugin(const std::string &path, int rounds) {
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
    return {bench_thread_cpu_seconds() - start, bench_wall_seconds() - start_wall, samples / 2 / rounds};
}

inline void print_decode_result(const char *name, const DecodeResult &result, double audio_seconds) {
    printf("%-40s %7.3f s CPU %7.1f x  | %7.3f s wall %7.1f x  (%lld frames a round)\n", name, result.cpu_seconds,
           audio_seconds / result.cpu_seconds, result.wall_seconds, audio_seconds / result.wall_seconds,
           (long long)result.frames_out);
}
