// vorn-waveform.dll loaded by the real plug-in loader from a program folder
// whose name lies outside the ANSI code page, decoding real WAV and AIFF
// files through open_input_for_file / open_tag_for_file: formats x channels
// x rates at the device rate of the preferences, tags, type names, and the
// shared table of bad inputs.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/plugins/input_bad_cases.h"
#include "tests/plugins/input_extension_cases.h"
#include "tests/plugins/input_plugin_env.h"
#include "tests/plugins/input_plugin_test.h"
#include "plugin_api/input_source.h"
#include "plugin_api/tag_source.h"
#include "plugins/common/input_source_base.h"
#include "pluginhost/service_lookup.h"
#include "tests/plugins/wav_writer.h"

static ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new InputPluginTestEnvironment({"vorn-waveform.dll"}, true));

// Files go beside the program folder, under a non-ASCII name as well.
static std::string file_path(const std::string &name) {
    return g_env.root + name;
}

// Encodes the samples into container bytes and writes them under the root. A failed write is only
// recorded by EXPECT and the path is still returned, so the caller's later open fails on its own
// ASSERT. When layout is given it is handed to fixture_encode, which the bad-input test uses to
// find header fields by offset.
static std::string write_fixture(const std::string &name, const FixtureAudio &audio, const std::vector<double> &samples,
                                 FixtureLayout *layout = nullptr) {
    std::string path = file_path(name);
    EXPECT_TRUE(fixture_write_file(path, fixture_encode(audio, samples, layout)));
    return path;
}

// Used for trace names and for the table printed at the end of DecodesFormatsChannelsAndRates,
// which casts the numbers 0 to 5 back to formats. Any value outside the six named ones gives "?".
static const char *format_name(FixtureSampleFormat format) {
    switch (format) {
    case kFixturePcm8: return "pcm8";
    case kFixturePcm16: return "pcm16";
    case kFixturePcm24: return "pcm24";
    case kFixturePcm32: return "pcm32";
    case kFixtureFloat32: return "float32";
    case kFixtureFloat64: return "float64";
    }
    return "?";
}

// ---------------------------------------------------------------------------

TEST(WaveformPlugin, RegistersInputAndTagWithoutComplaint) {
    // The loader must have shown no message box while loading the DLL; when one was shown, the
    // first text is printed with the failure.
    EXPECT_TRUE(g_env.message_boxes.empty()) << (g_env.message_boxes.empty() ? "" : g_env.message_boxes[0]);
    // Exactly one input service and one tag service are registered, so open_input_for_file and
    // open_tag_for_file below always reach this plug-in.
    EXPECT_EQ(1, input_plugin_count_services("input"));
    EXPECT_EQ(1, input_plugin_count_services("tag"));
}

// Every sample format, 1 to 8 channels, three native rates, into a 48000 Hz
// device with the default 64-point sinc: the right facts, the right length
// at the device rate, and the known signal (exact at equal rates).
TEST(WaveformPlugin, DecodesFormatsChannelsAndRates) {
    // Mode 2 is the 64-point sinc in the table of EveryResampleModeAndDeviceRate, so rates of
    // 44100 and 96000 are resampled with it.
    set_device(48000, 2);
    const FixtureContainer containers[] = {kFixtureWav, kFixtureAiff};
    const FixtureSampleFormat formats[] = {kFixturePcm8,  kFixturePcm16,   kFixturePcm24,
                                           kFixturePcm32, kFixtureFloat32, kFixtureFloat64};
    const int channel_counts[] = {1, 2, 3, 6, 8};
    const int rates[] = {44100, 48000, 96000};
    // Indexed by container and by format, so it needs the container enum to run 0..1 and the
    // format enum 0..5. Only resampled cases write to it.
    double worst_error[2][6] = {{0}};
    for (FixtureContainer container : containers)
        for (FixtureSampleFormat format : formats)
            for (int channels : channel_counts)
                for (int rate : rates) {
                    char name[128];
                    snprintf(name, sizeof(name), "%s %s %dch %dHz", container == kFixtureWav ? "wav" : "aiff",
                             format_name(format), channels, rate);
                    SCOPED_TRACE(name);
                    FixtureAudio audio{container, format, channels, rate, {}};
                    // The frame count is a fifth of a second plus 7. For example, 44100 Hz gives
                    // 8827 frames, 48000 gives 9607 and 96000 gives 19207.
                    int64_t frames = rate / 5 + 7;
                    std::vector<double> samples = fixture_sine(channels, rate, frames);
                    // Every case reuses one file name per container, so each write replaces the
                    // previous case's file.
                    std::string path =
                        write_fixture(container == kFixtureWav ? "case.wav" : "case.aiff", audio, samples);

                    InputSource *source = open_input_for_file(path.c_str());
                    ASSERT_NE(nullptr, source);
                    EXPECT_STREQ(container == kFixtureWav ? "WAV" : "AIFF", source->GetType());
                    EXPECT_STREQ(path.c_str(), source->GetFilePath());
                    EXPECT_EQ(channels, source->GetChannelCount());
                    EXPECT_EQ((double)rate, source->GetSampleRate());
                    EXPECT_EQ(fixture_bits(format), source->GetBitDepth());
                    // The length is counted at the file's own rate, not the device rate. For
                    // example, 8827 / 44100 is about 0.2002 s.
                    EXPECT_DOUBLE_EQ((double)frames / rate, source->GetLength());

                    std::vector<double> out = input_read_all(source);
                    // Traced for 44100: 8827 * 48000 / 44100 = 9607.62, which rounds to 9608. For
                    // 96000: 19207 / 2 = 9603.5, and llround rounds the half away from zero to
                    // 9604.
                    int64_t expected_frames = llround((double)frames * 48000.0 / rate);
                    ASSERT_EQ(expected_frames * channels, (int64_t)out.size());
                    // The position is only checked for 1, 2 and 8 channels; 3 and 6 do not divide
                    // 4096.
                    if (4096 % channels == 0) {
                        EXPECT_DOUBLE_EQ((double)expected_frames / 48000.0, source->GetPosition());
                    }

                    // At equal rates no filter runs, so every delivered value must equal the
                    // fixture's own quantisation of the sample exactly.
                    if (rate == 48000) {
                        for (size_t i = 0; i < out.size(); i++)
                            ASSERT_EQ(fixture_quantise(format, samples[i]), out[i]) << "sample " << i;
                    } else {
                        // Away from the ends, where the filter meets the silence
                        // around the stream, the sine arrives at 48000 Hz.
                        double error = 0;
                        for (int64_t f = 64; f < expected_frames - 64; f++)
                            for (int c = 0; c < channels; c++) {
                                // The ideal tone is rebuilt at 48000 Hz with amplitude 0.5 and the
                                // fixture's per-channel frequency, so the check depends on
                                // fixture_sine producing that tone.
                                double expected =
                                    0.5 * sin(6.283185307179586 * fixture_sine_frequency(c) * f / 48000.0);
                                error = fmax(error, fabs(out[(size_t)(f * channels + c)] - expected));
                            }
                        // 8-bit data gets the looser bound of 0.01; every other format must stay
                        // within 2e-4.
                        EXPECT_LT(error, format == kFixturePcm8 ? 0.01 : 2e-4);
                        double &worst = worst_error[container][format];
                        worst = fmax(worst, error);
                    }
                    source->Destroy(1);

                    // The tag factory opens the file on its own, after the decoder is destroyed.
                    // Its file size must match what the file system reports.
                    TagSource *tag = open_tag_for_file(path.c_str());
                    ASSERT_NE(nullptr, tag);
                    EXPECT_EQ(test_file_size(path), tag->GetFileSize());
                    EXPECT_STREQ(container == kFixtureWav ? "WAV" : "AIFF", tag->GetType());
                    tag->Destroy(1);
                }
    // Prints the worst resampled error per container and format. Entries for which no resampled
    // case ran stay at 0.
    for (int c = 0; c < 2; c++)
        for (int f = 0; f < 6; f++)
            printf("worst resampled error %s %s: %.3g\n", c == 0 ? "wav" : "aiff", format_name((FixtureSampleFormat)f),
                   worst_error[c][f]);
}

// Every resample mode of the preferences brings 44100 Hz to the device rate
// with the whole length and the signal intact; equal rates pass through.
TEST(WaveformPlugin, EveryResampleModeAndDeviceRate) {
    // Half a second of 16-bit stereo at 44100 Hz is 22050 frames. Every mode below must bring it
    // to the device rate.
    FixtureAudio audio{kFixtureWav, kFixturePcm16, 2, 44100, {}};
    int64_t frames = 44100 / 2;
    std::vector<double> samples = fixture_sine(2, 44100, frames);
    std::string path = write_fixture("modes.wav", audio, samples);
    struct Case {
        const char *name;
        int device_rate, resample_mode;
        double tolerance;
    } cases[] = {
        {"linear", 48000, 0, 0.02},          {"16-point sinc", 48000, 1, 0.005},
        {"64-point sinc", 48000, 2, 0.002},  {"192-point sinc", 48000, 3, 0.002},
        {"384-point sinc", 48000, 4, 0.002}, {"512-point sinc", 48000, 5, 0.002},
        {"768-point sinc", 48000, 6, 0.002}, {"out of range mode", 48000, 9, 0.002},
        {"down to 22050", 22050, 2, 0.002},  {"up to 192000", 192000, 2, 0.002},
        {"equal rates", 44100, 2, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_device(c.device_rate, c.resample_mode);
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        std::vector<double> out = input_read_all(source);
        // For example, 22050 frames become 24000 at 48000 Hz, 11025 at 22050, 96000 at 192000 and
        // stay 22050 at equal rates.
        int64_t expected_frames = llround((double)frames * c.device_rate / 44100.0);
        ASSERT_EQ(expected_frames * 2, (int64_t)out.size());
        double error = 0;
        // Linear interpolation reaches only neighbouring frames, so 2 frames are skipped at each
        // end. The sinc modes skip 400, covering the widest listed filter.
        int edge = c.resample_mode == 0 ? 2 : 400;
        for (int64_t f = edge; f < expected_frames - edge; f++)
            for (int ch = 0; ch < 2; ch++) {
                // A tolerance of 0.0 marks the equal-rates row: it is compared against the stored
                // 16-bit samples rather than the ideal sine, so any difference fails.
                double expected = c.tolerance == 0.0
                                      ? fixture_quantise(kFixturePcm16, samples[(size_t)(f * 2 + ch)])
                                      : 0.5 * sin(6.283185307179586 * fixture_sine_frequency(ch) * f / c.device_rate);
                error = fmax(error, fabs(out[(size_t)(f * 2 + ch)] - expected));
            }
        // Mode 9 lies outside the listed modes, yet it must still meet the sinc tolerance of
        // 0.002.
        EXPECT_LE(error, c.tolerance);
        source->Destroy(1);
    }
    // Later tests assume the device is back at 48000 Hz with mode 2.
    set_device(48000, 2);
}

// Each disk read mode of the preferences reads the same samples.
TEST(WaveformPlugin, EveryDiskReadMode) {
    FixtureAudio audio{kFixtureWav, kFixturePcm24, 2, 48000, {}};
    // 300000 stereo frames is 600000 doubles, enough for many refills in each read mode. At equal
    // rates each value is compared exactly.
    std::vector<double> samples = fixture_sine(2, 48000, 300000);
    std::string path = write_fixture("modes24.wav", audio, samples);
    for (int mode : {-1, 0, 1, 2}) {
        SCOPED_TRACE(mode);
        // The third argument selects the disk read mode; modes -1 to 2 must all give identical
        // samples.
        set_device(48000, 2, mode);
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        std::vector<double> out = input_read_all(source);
        ASSERT_EQ(samples.size(), out.size());
        for (size_t i = 0; i < out.size(); i++)
            ASSERT_EQ(fixture_quantise(kFixturePcm24, samples[i]), out[i]);
        source->Destroy(1);
    }
    set_device(48000, 2);
}

// Each row gives the tags written and the tags expected back. The AIFF row writes an album but
// expects it empty: only title, artist and comment come back from that container.
TEST(WaveformPlugin, TagsAsLibsndfileReadsThem) {
    struct Case {
        const char *name;
        FixtureContainer container;
        FixtureTags tags;
        FixtureTags expected;
    } cases[] = {
        {"wav, all seven",
         kFixtureWav,
         {"A Title", "An Artist", "An Album", "2021-05-04", "Ambient", "Some words", "7"},
         {"A Title", "An Artist", "An Album", "2021-05-04", "Ambient", "Some words", "7"}},
        {"wav, title only",
         kFixtureWav,
         {"Only the title", "", "", "", "", "", ""},
         {"Only the title", "", "", "", "", "", ""}},
        {"wav, UTF-8 bytes pass through",
         kFixtureWav,
         {"T\xc3\xadtulo \xe9\x9f\xb3", "", "", "", "", "", ""},
         {"T\xc3\xadtulo \xe9\x9f\xb3", "", "", "", "", "", ""}},
        {"wav, no tags", kFixtureWav, {}, {}},
        {"aiff, name author annotation",
         kFixtureAiff,
         {"Aiff Title", "Aiff Artist", "ignored album", "", "", "Aiff comment", ""},
         {"Aiff Title", "Aiff Artist", "", "", "", "Aiff comment", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FixtureAudio audio{c.container, kFixturePcm16, 2, 44100, c.tags};
        // A non-ASCII UTF-8 file name, so the tag factory must open a wide path.
        std::string name = c.container == kFixtureWav ? "Tagged \xce\xa9.wav" : "Tagged \xce\xa9.aiff";
        std::string path = write_fixture(name, audio, fixture_sine(2, 44100, 1000));
        TagSource *tag = open_tag_for_file(path.c_str());
        ASSERT_NE(nullptr, tag);
        const FixtureTags &e = c.expected;
        // The date field is passed in the year position of expect_tag_texts.
        expect_tag_texts(tag, e.title.c_str(), e.artist.c_str(), e.album.c_str(), e.genre.c_str(), e.track.c_str(),
                         e.date.c_str(), e.comment.c_str());
        expect_tag_file_facts(tag, path, name);
        EXPECT_STREQ(c.container == kFixtureWav ? ".wav" : ".aiff", tag->GetFileExtension());
        // The setters store a copy under the getters' keys.
        std::string text = "Set title";
        tag->SetTitle(text.c_str());
        // This rewrites, in place, the characters whose pointer SetTitle received. The check below
        // then fails unless the tag kept its own copy.
        text = "changed";
        EXPECT_STREQ("Set title", tag->GetTitle());
        tag->SetYear("1980");
        EXPECT_STREQ("1980", tag->GetYear());
        tag->Destroy(1);
    }
}

// Float data holding NaN, infinities or magnitudes beyond the framework's
// limit (libsndfile passes them all through): they reach Read as 0, and every
// value within the limit, over full scale too, unchanged.
TEST(WaveformPlugin, NonFiniteAndAbsurdFloatSamplesBecomeZero) {
    set_device(48000, 2);
    // Magnitudes up to and including this limit must pass unchanged; anything beyond it, or not a
    // number, must read as 0.
    const double limit = kSampleMagnitudeLimit;
    // Sixteen values, so eight stereo frames. Both signs of the limit itself are included, to show
    // the bound is inclusive.
    const std::vector<double> samples = {NAN,   0.5,    INFINITY, -0.25, -INFINITY, 1.7e32, 0.125, NAN,
                                         limit, -limit, 17.0,     -1e30, 1.5,       -3.0,   1e30,  -17.0};
    for (FixtureContainer container : {kFixtureWav, kFixtureAiff}) {
        for (FixtureSampleFormat format : {kFixtureFloat32, kFixtureFloat64}) {
            SCOPED_TRACE(std::string(container == kFixtureWav ? "WAV " : "AIFF ") + format_name(format));
            FixtureAudio audio{container, format, 2, 48000, {}};
            std::string path = write_fixture(container == kFixtureWav ? "nan.wav" : "nan.aiff", audio, samples);
            InputSource *source = open_input_for_file(path.c_str());
            ASSERT_NE(nullptr, source);
            std::vector<double> out = input_read_all(source);
            source->Destroy(1);
            ASSERT_EQ(samples.size(), out.size());
            for (size_t i = 0; i < samples.size(); i++) {
                // A float32 file stores the value narrowed to float, so the expectation narrows it
                // the same way. float64 stores it as given.
                double stored = format == kFixtureFloat32 ? (double)(float)samples[i] : samples[i];
                // fabs of NaN compares false with <=, so NaN expects 0, like the infinities and
                // the values beyond the limit.
                EXPECT_EQ(fabs(samples[i]) <= limit ? stored : 0.0, out[i]) << "sample " << i;
            }
            test_delete_file(path);
        }
    }
}

// GetPosition is the whole frames Read has delivered over the device rate,
// after every call and so at the end: whatever the count (one that splits
// frames included), the disk read mode, the channel count or resampling.
TEST(WaveformPlugin, PositionIsWhatWasDelivered) {
    struct File {
        const char *name;
        int channels, rate;
    } files[] = {{"stereo 48000", 2, 48000},
                 {"6 channels 48000", 6, 48000},
                 {"mono 44100", 1, 44100},
                 {"3 channels 96000", 3, 96000},
                 {"stereo 44100", 2, 44100}};
    // Counts the read patterns and those whose final position fell short. Since the EXPECT_EQ
    // after the loop requires equality, a passing run prints 0 short.
    int patterns = 0, short_at_end = 0;
    for (const File &file : files) {
        FixtureAudio audio{kFixtureWav, kFixturePcm16, file.channels, file.rate, {}};
        std::string path =
            write_fixture("position.wav", audio, fixture_sine(file.channels, file.rate, file.rate / 8 + 7));
        for (int mode : {2, 1, 0, -1}) {
            set_device(48000, 2, mode);
            // For 2 or more channels, counts 4095 and 7 end reads in the middle of a frame. Count
            // 1 delivers a single double per call.
            for (int count : {4096, 4095, 7, 1}) {
                SCOPED_TRACE(std::string(file.name) + ", disk mode " + std::to_string(mode) + ", count " +
                             std::to_string(count));
                InputSource *source = open_input_for_file(path.c_str());
                ASSERT_NE(nullptr, source);
                std::vector<double> block((size_t)count);
                int64_t delivered = 0;
                int got, mismatches = 0;
                while ((got = source->Read(block.data(), count)) > 0) {
                    delivered += got;
                    // Only whole frames count. For example, stereo with count 7 delivers 7 doubles
                    // after the first call, which is 3 frames, so the position must be 3 / 48000.
                    mismatches += source->GetPosition() != (double)(delivered / file.channels) / 48000.0;
                }
                EXPECT_EQ(0, mismatches) << "calls whose position was not what was delivered";
                // Whatever the count, the total delivered must end on a frame boundary.
                EXPECT_EQ(0, delivered % file.channels) << "whole frames in all";
                double at_end = (double)(delivered / file.channels) / 48000.0;
                EXPECT_EQ(at_end, source->GetPosition());
                patterns++;
                short_at_end += source->GetPosition() < at_end;
                source->Destroy(1);
            }
        }
        test_delete_file(path);
    }
    printf("  position at the end short of what was delivered: %d of %d read patterns\n", short_at_end, patterns);
    set_device(48000, 2);
}

// The type follows the extension in any case; ".aif" is not ours.
TEST(WaveformPlugin, ExtensionRule) {
    std::vector<double> samples = fixture_sine(1, 48000, 100);
    // The WAV bytes must be recognised under ".wav" in any letter case, and not under ".wave".
    expect_extension_rule(g_env.root, fixture_encode({kFixtureWav, kFixturePcm16, 1, 48000, {}}, samples), ".wav",
                          {".wave"});
    // The AIFF bytes are accepted under ".aiff" only; ".aif" and ".aifc" are refused.
    expect_extension_rule(g_env.root, fixture_encode({kFixtureAiff, kFixturePcm16, 1, 48000, {}}, samples), ".aiff",
                          {".aif", ".aifc"});
}

TEST(WaveformPlugin, TypeNamesAndExtensions) {
    FixtureAudio wav{kFixtureWav, kFixturePcm16, 1, 48000, {}};
    FixtureAudio aiff{kFixtureAiff, kFixturePcm16, 1, 48000, {}};
    std::vector<double> samples = fixture_sine(1, 48000, 100);
    struct Case {
        const char *name;
        const FixtureAudio *audio;
        // Upper- and mixed-case extensions are accepted. ".aif", a trailing ".bak" and a missing
        // extension are refused by both the input and the tag factory.
        const char *type; // null: refused by both factories
    } cases[] = {
        {"SONG.WAV", &wav, "WAV"},    {"song.Wav", &wav, "WAV"},    {"SONG.AIFF", &aiff, "AIFF"},
        {"song.aiff", &aiff, "AIFF"}, {"SONG.aif", &aiff, nullptr}, {"song.wav.bak", &wav, nullptr},
        {"song", &wav, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write_fixture(c.name, *c.audio, samples);
        InputSource *source = open_input_for_file(path.c_str());
        TagSource *tag = open_tag_for_file(path.c_str());
        if (!c.type) {
            EXPECT_EQ(nullptr, source);
            EXPECT_EQ(nullptr, tag);
        } else {
            ASSERT_NE(nullptr, source);
            ASSERT_NE(nullptr, tag);
            EXPECT_STREQ(c.type, source->GetType());
            EXPECT_STREQ(c.type, tag->GetType());
        }
        if (source)
            source->Destroy(1);
        if (tag)
            tag->Destroy(1);
        test_delete_file(path);
    }
    // A WAV file's content under the AIFF name is still decoded: libsndfile
    // looks at the data, the type name only at the extension.
    std::string path = write_fixture("really a wav.aiff", wav, samples);
    InputSource *source = open_input_for_file(path.c_str());
    ASSERT_NE(nullptr, source);
    EXPECT_STREQ("AIFF", source->GetType());
    // 100 mono frames at 48000 Hz need no resampling, so exactly 100 doubles come out.
    EXPECT_EQ(100u, input_read_all(source).size());
    source->Destroy(1);
}

// A subtype without a fixed sample size in the table reports 16 bits: A-law.
TEST(WaveformPlugin, OtherSubtypesReportSixteenBits) {
    // 800 frames of 8-bit mono at 8000 Hz: one byte per frame, so after the patch below the same
    // bytes read as 800 A-law frames.
    FixtureAudio audio{kFixtureWav, kFixturePcm8, 1, 8000, {}};
    Bytes bytes = fixture_encode(audio, fixture_sine(1, 8000, 800));
    // Offset 20 is the format tag in a WAV file whose fmt chunk directly follows the 12-byte RIFF
    // header, which this depends on fixture_encode producing.
    bytes[20] = 6; // fmt format tag 1 (PCM) -> 6 (A-law); any byte is an A-law code
    std::string path = file_path("alaw.wav");
    ASSERT_TRUE(fixture_write_file(path, bytes));
    InputSource *source = open_input_for_file(path.c_str());
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(16, source->GetBitDepth());
    // 800 frames at 8000 Hz become 800 * 6 = 4800 frames at 48000 Hz, and as a single channel that
    // is 4800 doubles.
    EXPECT_EQ(llround(800 * 48000.0 / 8000.0), (long long)input_read_all(source).size());
    source->Destroy(1);
}

// One refill reads 4096 / channels frames (4096 doubles at most) and, when the
// rates differ, hands all of them to the resampler in one pass. Seen from the
// decoder's own fields after the first Read of one double: the DLL is built
// from the same headers and compiler as this test.
TEST(WaveformPlugin, OneRefillReadsAtMost4096Doubles) {
    set_device(48000, 2);
    struct Case {
        const char *name;
        int channels, rate;
        // This is 4096 / channels rounded down. For example, 3 channels give 1365 frames (4095
        // doubles) and 6 channels give 682 frames (4092 doubles).
        int frames_per_refill;
    } cases[] = {
        {"mono, equal rates", 1, 48000, 4096},       {"stereo, equal rates", 2, 48000, 2048},
        {"3 channels, equal rates", 3, 48000, 1365}, {"6 channels, equal rates", 6, 48000, 682},
        {"8 channels, equal rates", 8, 48000, 512},  {"mono, 44100 Hz", 1, 44100, 4096},
        {"6 channels, 44100 Hz", 6, 44100, 682},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FixtureAudio audio{kFixtureWav, kFixturePcm16, c.channels, c.rate, {}};
        std::string path = write_fixture("refill.wav", audio, fixture_sine(c.channels, c.rate, 20000));
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        double first;
        ASSERT_EQ(1, source->Read(&first, 1));
        // This cast holds only because the object the DLL returns derives from InputSourceBase
        // with this same layout.
        InputSourceBase *base = static_cast<InputSourceBase *>(source);
        // The queue's fields directly: the framework's functions live in the DLL.
        int queued = (base->output_queue.size_bytes - base->output_queue.read_offset_bytes) / (int)sizeof(double);
        if (c.rate == 48000) {
            // At equal rates one refill queues frames * channels doubles and the read took one.
            // For example, 3 channels leave 1365 * 3 - 1 = 4094.
            EXPECT_EQ(c.frames_per_refill * c.channels - 1, queued);
        } else {
            // When the rates differ, all the refill's frames go to the resampler in one pass, so
            // its input total equals one refill.
            EXPECT_EQ(c.frames_per_refill, base->resampler.input_frame_total);
            // The first pass makes at most 2048 frames.
            EXPECT_LE(queued, 2048 * c.channels - 1);
        }
        source->Destroy(1);
    }
}

// The factories and decoders run on two threads at once (user interface and
// library scan): each object has its own reader and libsndfile handle.
TEST(WaveformPlugin, TwoThreadsDecodeAtOnce) {
    set_device(48000, 2);
    // Each file carries a title, so the job can check the tag as well as the samples.
    FixtureAudio wav{kFixtureWav, kFixturePcm16, 2, 44100, {"wav title", "", "", "", "", "", ""}};
    FixtureAudio aiff{kFixtureAiff, kFixturePcm24, 1, 48000, {"aiff title", "", "", "", "", "", ""}};
    std::vector<double> wav_samples = fixture_sine(2, 44100, 200000);
    std::vector<double> aiff_samples = fixture_sine(1, 48000, 300000);
    std::string wav_path = write_fixture("thread.wav", wav, wav_samples);
    std::string aiff_path = write_fixture("thread.aiff", aiff, aiff_samples);
    // 200000 frames at 44100 Hz give 200000 * 48000 / 44100 = 217687.07, which rounds to 217687
    // frames, or 435374 doubles for stereo.
    size_t wav_expected = (size_t)llround(200000 * 48000.0 / 44100.0) * 2;
    InputDecodeJob first{{{wav_path, "wav title", wav_expected}}, 5};
    // The AIFF file is at the device rate already, so its expected count is simply its sample
    // count.
    InputDecodeJob second{{{aiff_path, "aiff title", aiff_samples.size()}}, 5};
    input_decode_on_two_threads(&first, &second);
    EXPECT_TRUE(first.ok);
    EXPECT_TRUE(second.ok);
}

// ---------------------------------------------------------------------------
// Bad input: the shared rows plus ones that falsify WAV and AIFF headers.

static void put_le32(Bytes *bytes, int64_t offset, uint32_t value) {
    // Writes the value least significant byte first, the byte order of RIFF/WAV fields.
    for (int i = 0; i < 4; i++)
        (*bytes)[(size_t)offset + i] = (uint8_t)(value >> (8 * i));
}
static void put_be32(Bytes *bytes, int64_t offset, uint32_t value) {
    // Writes the value most significant byte first, the byte order of AIFF fields.
    for (int i = 0; i < 4; i++)
        (*bytes)[(size_t)offset + i] = (uint8_t)(value >> (8 * (3 - i)));
}

TEST(WaveformPlugin, BadInputNeverCrashesNorHangs) {
    set_device(48000, 2);
    struct Container {
        const char *name;
        FixtureAudio audio;
        const char *extension;
    } containers[] = {
        {"wav", {kFixtureWav, kFixturePcm16, 2, 44100, {"t", "a", "", "", "", "", ""}}, ".wav"},
        {"wav 24-bit 6ch", {kFixtureWav, kFixturePcm24, 6, 96000, {}}, ".wav"},
        {"aiff", {kFixtureAiff, kFixturePcm16, 2, 44100, {"t", "a", "", "", "", "c", ""}}, ".aiff"},
        {"aiff float", {kFixtureAiff, kFixtureFloat32, 1, 48000, {}}, ".aiff"},
    };
    for (const Container &container : containers) {
        FixtureLayout layout;
        // Each container's good file holds 100000 frames, from which the expected column count
        // below is derived.
        int64_t frames = 100000;
        Bytes good = fixture_encode(
            container.audio, fixture_sine(container.audio.channels, container.audio.sample_rate, frames), &layout);
        bool wav = container.audio.container == kFixtureWav;
        // For example, 44100 Hz stereo gives llround(108843.54) = 108844 frames, or 217688
        // doubles. 96000 Hz with 6 channels gives 50000 frames, or 300000 doubles.
        int64_t good_sample_count =
            llround((double)frames * 48000.0 / container.audio.sample_rate) * container.audio.channels;
        // Builds a row that overwrites one 32-bit header field in the container's own byte order,
        // leaving the good bytes untouched by copying them first.
        auto patch = [wav](int64_t offset, uint32_t value) {
            return [=](const Bytes &g) {
                Bytes b = g;
                if (wav)
                    put_le32(&b, offset, value);
                else
                    put_be32(&b, offset, value);
                return b;
            };
        };
        // The same for a 16-bit field: the low byte goes first for WAV and second for AIFF.
        auto patch16 = [wav](int64_t offset, uint32_t value) {
            return [=](const Bytes &g) {
                Bytes b = g;
                b[(size_t)offset + (wav ? 0 : 1)] = (uint8_t)value;
                b[(size_t)offset + (wav ? 1 : 0)] = (uint8_t)(value >> 8);
                return b;
            };
        };
        std::vector<BadInputCase> cases = bad_input_common_cases();
        cases.push_back({"container size lies: huge", patch(layout.riff_size_offset, 0xFFFFFFF0u)});
        cases.push_back({"container size lies: tiny", patch(layout.riff_size_offset, 4)});
        cases.push_back({"data size lies: huge", patch(layout.data_size_offset, 0xFFFFFFF0u)});
        // A data size twice the whole file, so it runs past the end of the file.
        cases.push_back({"data size lies: twice the file", patch(layout.data_size_offset, (uint32_t)good.size() * 2)});
        cases.push_back({"data size lies: odd", patch(layout.data_size_offset, 3)});
        cases.push_back({"zero-length data chunk",
                         [layout, wav](const Bytes &g) {
                             // Both branches cut the file where the sample data begins, then make
                             // the header agree that there is no data, so it should open and give
                             // nothing.
                             Bytes b = bad_input_prefix(g, (size_t)layout.data_offset);
                             if (wav) {
                                 put_le32(&b, layout.data_size_offset, 0);
                                 put_le32(&b, layout.riff_size_offset, (uint32_t)b.size() - 8);
                             } else {
                                 // An AIFF sound-data chunk's size also covers its 8 bytes of
                                 // offset and block size, so 8 means no sample bytes. The frame
                                 // count in the common chunk is set to 0 to match.
                                 put_be32(&b, layout.data_size_offset, 8);
                                 put_be32(&b, layout.frame_count_offset, 0);
                                 put_be32(&b, layout.riff_size_offset, (uint32_t)b.size() - 8);
                             }
                             return b;
                         },
                         bad_input_gives_nothing()});
        // Unlike the row above, the sizes still claim the full data while the bytes stop at its
        // start.
        cases.push_back({"header only",
                         [layout](const Bytes &g) { return bad_input_prefix(g, (size_t)layout.data_offset); },
                         bad_input_gives_nothing()});
        cases.push_back({"zero channels", patch16(layout.channels_offset, 0)});
        cases.push_back({"65535 channels", patch16(layout.channels_offset, 0xFFFF)});
        cases.push_back({"5000 channels", patch16(layout.channels_offset, 5000)});
        // Rates outside 1000 Hz to 1 MHz are damaged headers, not files to play.
        if (wav) {
            cases.push_back({"rate 0", patch(layout.rate_offset, 0), bad_input_refused()});
            cases.push_back({"rate 1", patch(layout.rate_offset, 1), bad_input_refused()});
            // 67108864 Hz is far above the accepted 1 MHz.
            cases.push_back({"rate 67 MHz", patch(layout.rate_offset, 67108864u), bad_input_refused()});
            cases.push_back({"rate 4 GHz", patch(layout.rate_offset, 0xFFFFFFFFu), bad_input_refused()});
        } else {
            cases.push_back({"frame count lies: huge", patch(layout.frame_count_offset, 0xFFFFFFF0u)});
            // The AIFF rate is an 80-bit extended float, and rate_offset points at its 16-bit
            // exponent. Exponent 0 makes the rate vanishingly small; 0x7FFF is the exponent
            // reserved for infinity and NaN.
            cases.push_back({"rate exponent 0", patch16(layout.rate_offset, 0), bad_input_refused()});
            cases.push_back({"rate exponent huge", patch16(layout.rate_offset, 0x7FFF), bad_input_refused()});
        }
        for (const BadInputCase &bad_case : cases) {
            SCOPED_TRACE(std::string(container.name) + ": " + bad_case.name);
            // Nothing real can make more than the file's bytes resampled up
            // from 1 Hz... so bound by a generous multiple of the good output.
            int64_t limit = (int64_t)good.size() * 16 + 1000000;
            BadInputOutcome outcome =
                bad_input_run(bad_case, good, file_path(std::string("bad") + container.extension), limit);
            ASSERT_TRUE(outcome.written);
            // Checks the row's expectation about what opened and that the run ended. The column
            // check then compares the doubles delivered with the good file's count.
            expect_bad_input_survived(bad_case, outcome);
            expect_bad_input_columns(bad_case, outcome, good_sample_count);
            printf("  %-16s %-34s input %-3s tag %-3s doubles %lld\n", container.name, bad_case.name.c_str(),
                   outcome.input_opened ? "yes" : "no", outcome.tag_opened ? "yes" : "no",
                   (long long)outcome.sample_count);
        }
    }
}
