// Every input plug-in against 500 mutants of a good file of its format (bit
// flips, overwritten runs, truncation, spliced chunks, removed ranges,
// length fields set to 0 or huge), each through open, Read to the end and
// every tag getter: no crash, no hang, no NaN or infinite sample, and every
// stream ends. The real DLLs through the real loader; the seeds of mutants
// that once failed run first, as regression fixtures made from the same good
// files. The longer run is bench/bench_input_mutation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/plugins/input_mutation.h"
#include "tests/plugins/mp3_test_support.h"
#include "tests/plugins/input_plugin_test.h"
#include "tests/plugins/wav_writer.h"

static ::testing::Environment *const g_environment = ::testing::AddGlobalTestEnvironment(
    new InputPluginTestEnvironment({"vorn-waveform.dll", "vorn-mp3.dll", "vorn-vorbis.dll", "vorn-opus.dll"}, true));

static const int kMutantsPerPlugin = 500;

static Bytes read_fixture(const std::string &relative) {
    return mp3_test_read_file(input_plugin_executable_folder() + relative);
}

static Bytes encoded_fixture(FixtureContainer container, FixtureSampleFormat format) {
    FixtureAudio audio{container, format, 2, 44100, {"Title", "Artist", "Album", "2001", "Rock", "Comment", "3"}};
    return fixture_encode(audio, fixture_sine(2, 44100, 4000));
}

struct MutationCase {
    const char *label;
    Bytes good;
    const char *extension;
    std::vector<uint64_t> regression_seeds; // mutants that once failed
};

static void run_mutants(const MutationCase &c) {
    ASSERT_FALSE(c.good.empty()) << c.label;
    set_device(48000, 2);
    std::string path = g_env.root + "mutant" + c.extension;
    // The good file's own output bounds what a mutant may give: a native
    // rate as low as 1000 Hz makes 48 output frames of each input frame.
    MutationOutcome good = mutation_run(c.good, path, INT64_MAX);
    ASSERT_TRUE(good.input_opened && good.ended) << c.label;
    int64_t limit = good.sample_count * 64 + 1000000;
    MutationTally tally = mutation_run_many(c.label, c.good, path, 1, kMutantsPerPlugin, c.regression_seeds, limit);
    printf("%-22s %d mutants: %d opened, %d tagged, %d failed\n", c.label, tally.mutants, tally.opened, tally.tagged,
           tally.failed);
    for (uint64_t seed : tally.failed_seeds) {
        int kind = 0;
        Bytes bytes = mutation_make(c.good, seed, &kind);
        MutationOutcome outcome = mutation_run(bytes, path, limit);
        ADD_FAILURE() << c.label << " seed " << seed << " (" << mutation_kind_name(kind) << "): opened "
                      << outcome.input_opened << " ended " << outcome.ended << " doubles " << outcome.sample_count
                      << " non-finite " << outcome.non_finite << " texts " << outcome.texts_valid;
    }
}

TEST(InputMutation, Mp3) {
    run_mutants({"mp3", read_fixture("mp3_fixture\\stereo44_cbr192.mp3"), ".mp3", {}});
}

TEST(InputMutation, Opus) {
    run_mutants({"opus", read_fixture("opus_fixture\\opus_stereo.opus"), ".opus", {}});
}

TEST(InputMutation, Vorbis) {
    run_mutants({"vorbis", read_fixture("vorbis_fixtures\\mono_44100.ogg"), ".ogg", {}});
}

TEST(InputMutation, WaveformPcm) {
    run_mutants({"wav pcm16", encoded_fixture(kFixtureWav, kFixturePcm16), ".wav", {}});
}

TEST(InputMutation, WaveformFloat) {
    // Float data: damaged bytes decode to NaN and infinities, which must
    // never come out.
    run_mutants({"aiff float32", encoded_fixture(kFixtureAiff, kFixtureFloat32), ".aiff", {}});
    run_mutants({"wav float64", encoded_fixture(kFixtureWav, kFixtureFloat64), ".wav", {}});
}
