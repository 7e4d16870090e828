// The longer run of the input plug-ins' mutation test: MUTANTS (default
// 5000) mutants of a good file of each format through all four plug-ins,
// printed as counts by outcome and by kind of mutation. A mutant that crashes
// or hangs ends the run with its seed and leaves its bytes beside the
// program (mutant_<format>_<seed>.bin); its seed then belongs among the
// regression seeds of tests/plugins/test_input_mutation.cpp.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/plugins/input_mutation.h"
#include "tests/plugins/mp3_test_support.h"
#include "tests/plugins/input_plugin_env.h"
#include "tests/plugins/wav_writer.h"

int main() {
    const char *count_text = getenv("MUTANTS");
    int count = count_text ? atoi(count_text) : 5000;
    InputPluginEnvironment env;
    if (!input_plugin_env_start(&env, "bench",
                                {"vorn-waveform.dll", "vorn-mp3.dll", "vorn-vorbis.dll", "vorn-opus.dll"}, true)) {
        fprintf(stderr, "cannot build the program folder\n");
        return 1;
    }
    std::string tests = input_plugin_executable_folder() + "..\\tests\\";
    FixtureTags tags{"Title", "Artist", "Album", "2001", "Rock", "Comment", "3"};
    struct Format {
        const char *label;
        Bytes good;
        const char *extension;
    } formats[] = {
        {"mp3", mp3_test_read_file(tests + "mp3_fixture\\stereo44_cbr192.mp3"), ".mp3"},
        {"mp3 vbr", mp3_test_read_file(tests + "mp3_fixture\\stereo48_vbr.mp3"), ".mp3"},
        {"opus", mp3_test_read_file(tests + "opus_fixture\\opus_stereo.opus"), ".opus"},
        {"vorbis", mp3_test_read_file(tests + "vorbis_fixtures\\stereo_48000.ogg"), ".ogg"},
        {"wav pcm16", fixture_encode({kFixtureWav, kFixturePcm16, 2, 44100, tags}, fixture_sine(2, 44100, 4000)),
         ".wav"},
        {"aiff float32", fixture_encode({kFixtureAiff, kFixtureFloat32, 2, 44100, tags}, fixture_sine(2, 44100, 4000)),
         ".aiff"},
        {"wav float64", fixture_encode({kFixtureWav, kFixtureFloat64, 2, 44100, tags}, fixture_sine(2, 44100, 4000)),
         ".wav"},
    };
    int failures = 0;
    printf("%d mutants per file; kinds in turn: ", count);
    for (int kind = 0; kind < kMutationKindCount; kind++)
        printf("%s%s", mutation_kind_name(kind), kind + 1 < kMutationKindCount ? ", " : "\n");
    for (const Format &format : formats) {
        if (format.good.empty()) {
            printf("%-14s no good file (build the tests first)\n", format.label);
            continue;
        }
        std::string path = env.root + "mutant" + format.extension;
        MutationOutcome good = mutation_run(format.good, path, INT64_MAX);
        int64_t limit = good.sample_count * 64 + 1000000;
        // Seeds above the test's 500, so the two runs add up.
        MutationTally tally = mutation_run_many(format.label, format.good, path, 1000, count, {}, limit);
        printf("%-14s %d mutants: %d opened, %d tagged, %d failed", format.label, tally.mutants, tally.opened,
               tally.tagged, tally.failed);
        for (uint64_t seed : tally.failed_seeds)
            printf(" [seed %llu]", (unsigned long long)seed);
        printf("\n");
        failures += tally.failed;
    }
    printf("no crash, no hang; %d failed (unended stream, non-finite sample or null text)\n", failures);
    input_plugin_env_destroy(&env);
    return failures ? 1 : 0;
}
