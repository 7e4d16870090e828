// The set-up every test program of one input plug-in shares: one program
// folder under a non-ANSI name holding that plug-in, loaded before the first
// test and deleted after the last, with the preferences naming the device.
// Test thread only.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/plugins/input_bad_cases.h"
#include "tests/plugins/input_plugin_env.h"
#include "plugin_api/input_source.h"
#include "plugin_api/tag_source.h"
#include "pluginhost/service_lookup.h"

inline InputPluginEnvironment g_env;

// Rewrites the preferences the plug-in reads at its next open.
inline void set_device(int device_rate, int resample_mode, int disk_read_mode = 2) {
    ASSERT_TRUE(input_plugin_env_set_device(&g_env, device_rate, resample_mode, disk_read_mode));
}

// Register one with ::testing::AddGlobalTestEnvironment: starts g_env with
// the named DLLs (libsndfile beside them when with_sndfile) at a 48000 Hz
// device with the 64-point sinc.
class InputPluginTestEnvironment : public ::testing::Environment {
public:
    InputPluginTestEnvironment(std::vector<std::string> dll_names, bool with_sndfile)
        : dll_names_(std::move(dll_names)), with_sndfile_(with_sndfile) {}
    void SetUp() override {
        ASSERT_TRUE(input_plugin_env_start(&g_env, kInputPluginUnicodeFolderName, dll_names_, with_sndfile_));
    }
    void TearDown() override {
        input_plugin_env_destroy(&g_env);
    }

private:
    std::vector<std::string> dll_names_;
    bool with_sndfile_;
};

// What every damaged file must give once it was written: an opened input
// ends and stays ended (one that may run long still returns from every
// Read), and every tag getter gives a text.
inline void expect_bad_input_survived(const BadInputCase &bad_case, const BadInputOutcome &outcome) {
    if (outcome.input_opened && bad_case.may_run_long) {
        EXPECT_TRUE(outcome.ended || outcome.still_delivering);
    } else if (outcome.input_opened) {
        EXPECT_TRUE(outcome.ended) << "did not end after " << outcome.sample_count << " doubles";
        EXPECT_TRUE(outcome.stays_ended);
    }
    EXPECT_TRUE(outcome.texts_valid);
}

// The row's own expectations (its BadInputExpect) against the good file's
// count of doubles.
inline void expect_bad_input_columns(const BadInputCase &bad_case, const BadInputOutcome &outcome,
                                     int64_t good_sample_count) {
    const BadInputExpect &e = bad_case.expect;
    if (e.opens >= 0) {
        EXPECT_EQ(e.opens == 1, outcome.input_opened);
    }
    if (!bad_case.may_run_long) {
        EXPECT_LE(outcome.sample_count, (int64_t)((double)good_sample_count * e.max_good_lengths));
    }
    if (e.min_good_share > 0) {
        EXPECT_GE(outcome.sample_count, (int64_t)((double)good_sample_count * e.min_good_share));
    }
    if (e.delivers_less) {
        EXPECT_LT(outcome.sample_count, good_sample_count);
    }
    if (e.delivers_nothing) {
        EXPECT_EQ(0, outcome.sample_count);
    }
    if (e.delivers_some) {
        EXPECT_GT(outcome.sample_count, 0);
    }
}

// Decodes path once per disk read mode, in the order given, at a 48000 Hz
// device: each gives sample_count doubles, the same ones as the first.
// Leaves the device at 48000 Hz, mode 2.
inline void expect_disk_read_modes_agree(const std::string &path, const std::vector<int> &modes, size_t sample_count) {
    std::vector<double> reference;
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        set_device(48000, 2, mode);
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        std::vector<double> out = input_read_all(source);
        source->Destroy(1);
        ASSERT_EQ(sample_count, out.size());
        if (reference.empty())
            reference = out;
        else
            EXPECT_TRUE(out == reference);
    }
    set_device(48000, 2);
}

// The seven texts the tag getters give.
inline void expect_tag_texts(TagSource *tag, const char *title, const char *artist, const char *album,
                             const char *genre, const char *track, const char *year, const char *comment) {
    EXPECT_STREQ(title, tag->GetTitle());
    EXPECT_STREQ(artist, tag->GetArtist());
    EXPECT_STREQ(album, tag->GetAlbum());
    EXPECT_STREQ(genre, tag->GetGenre());
    EXPECT_STREQ(track, tag->GetTrack());
    EXPECT_STREQ(year, tag->GetYear());
    EXPECT_STREQ(comment, tag->GetComment());
}

// The file facts a tag object reports for the file at path (UTF-8), whose
// name is file_name.
inline void expect_tag_file_facts(TagSource *tag, const std::string &path, const std::string &file_name) {
    EXPECT_EQ(test_file_size(path), tag->GetFileSize());
    EXPECT_STREQ(path.c_str(), tag->GetFilePath());
    EXPECT_STREQ(file_name.c_str(), tag->GetFileNamePart());
}
