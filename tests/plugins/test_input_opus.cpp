// vorn-opus.dll loaded by the real plug-in loader from a program folder whose
// name lies outside the ANSI code page, decoding Opus files that sox and
// opusenc made at build time (tests/opus_make_fixtures.sh): mono, stereo,
// 5.1 and 70 channels into 48000 and 44100 Hz devices, checked by frequency
// and level; the sample limit; the comments; chained files; and the shared
// table of bad inputs.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fileio/file_reader.h"
#include "tests/plugins/input_bad_cases.h"
#include "tests/plugins/input_extension_cases.h"
#include "tests/plugins/input_plugin_env.h"
#include "tests/plugins/input_plugin_test.h"
#include "plugin_api/input_source.h"
#include "plugin_api/tag_source.h"
#include "plugins/common/input_source_base.h"
#include "plugins/common/tag_source_base.h"
#include "plugins/opus/opus_reader_io.h"
#include "pluginhost/service_lookup.h"
#include "toolkit/base/utf8.h"

static const double kTwoPi = 6.283185307179586;

static ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new InputPluginTestEnvironment({"vorn-opus.dll"}, false));

// The encoded files lie in build\tests\opus_fixture\ beside this program.
static std::string fixture_source(const char *name) {
    return input_plugin_executable_folder() + "opus_fixture\\" + name;
}

// A copy of a fixture beside the program folder, under a non-ASCII name.
static std::string fixture(const char *name, const char *as = nullptr) {
    std::string target = g_env.root + (as ? as : (std::string("\xce\xa9 ") + name));
    wchar_t *from = utf8_to_wide_alloc(fixture_source(name).c_str());
    wchar_t *to = utf8_to_wide_alloc(target.c_str());
    bool copied = from && to && CopyFileW(from, to, FALSE);
    free(from);
    free(to);
    EXPECT_TRUE(copied) << fixture_source(name);
    return target;
}

static Bytes read_bytes(const std::string &utf8_path) {
    Bytes bytes;
    wchar_t *path = utf8_to_wide_alloc(utf8_path.c_str());
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    free(path);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    bytes.resize((size_t)GetFileSize(file, nullptr));
    DWORD got = 0;
    if (!bytes.empty() && !ReadFile(file, bytes.data(), (DWORD)bytes.size(), &got, nullptr))
        got = 0;
    bytes.resize(got);
    CloseHandle(file);
    return bytes;
}

// A sine of known frequency fitted to one channel over frames [first, last):
// its amplitude and the RMS of what is left once it is taken away.
struct ToneFit {
    double amplitude;
    double residual_rms;
};

static ToneFit fit_tone(const std::vector<double> &samples, int channels, int channel, double frequency, double rate,
                        int64_t first, int64_t last) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (int64_t f = first; f < last; f++) {
        double s = sin(kTwoPi * frequency * f / rate), c = cos(kTwoPi * frequency * f / rate);
        double x = samples[(size_t)(f * channels + channel)];
        ss += s * s;
        sc += s * c;
        cc += c * c;
        xs += x * s;
        xc += x * c;
    }
    double det = ss * cc - sc * sc;
    double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double residual = 0;
    for (int64_t f = first; f < last; f++) {
        double x = samples[(size_t)(f * channels + channel)];
        double e = x - a * sin(kTwoPi * frequency * f / rate) - b * cos(kTwoPi * frequency * f / rate);
        residual += e * e;
    }
    return {sqrt(a * a + b * b), sqrt(residual / (double)(last - first))};
}

static int queued_doubles(InputSource *source) {
    // The queue's fields directly: the framework's functions live in the DLL,
    // which is built from the same headers and compiler as this test.
    InputSourceBase *base = static_cast<InputSourceBase *>(source);
    return (base->output_queue.size_bytes - base->output_queue.read_offset_bytes) / (int)sizeof(double);
}

// ---------------------------------------------------------------------------
// The stream callbacks on their own, over a 100-byte file: opusfile sees the
// reader's clamped positions, and reads stop at the end of the file.

TEST(OpusReaderIo, SeekTellAndReadOverTheReader) {
    std::string path = g_env.root + "io \xce\xa9.bin";
    Bytes bytes(100);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (uint8_t)i;
    wchar_t *wide_path = utf8_to_wide_alloc(path.c_str());
    ASSERT_TRUE(bad_input_write(wide_path, bytes));
    free(wide_path);
    OpusFileCallbacks callbacks;
    opus_reader_io_fill(&callbacks);
    EXPECT_EQ(nullptr, callbacks.close);
    struct Step {
        const char *name;
        bool read;         // else a seek
        opus_int64 offset; // seek offset, or bytes to read
        int whence;
        int64_t result;   // bytes read; seeks always give 0
        int64_t position; // tell afterwards
    } steps[] = {
        {"set 10", false, 10, SEEK_SET, 0, 10},
        {"read 4", true, 4, 0, 4, 14},
        {"back 20 clamps at 0", false, -20, SEEK_CUR, 0, 0},
        {"end -5", false, -5, SEEK_END, 0, 95},
        {"read past the end", true, 50, 0, 5, 100},
        {"read at the end", true, 50, 0, 0, 100},
        {"read nothing", true, 0, 0, 0, 100},
        {"set past the end clamps", false, 1000, SEEK_SET, 0, 100},
        {"current + huge saturates", false, INT64_MAX, SEEK_CUR, 0, 100},
        {"end + most negative saturates", false, INT64_MIN, SEEK_END, 0, 0},
        {"set 50", false, 50, SEEK_SET, 0, 50},
        {"unknown whence stays", false, 7, 9, 0, 50},
        {"read 1", true, 1, 0, 1, 51},
    };
    for (int mode : {0, 2}) {
        FileReader reader;
        file_reader_open(&reader, path.c_str(), mode, 8192, 2);
        ASSERT_TRUE(file_reader_is_open(&reader));
        for (const Step &step : steps) {
            SCOPED_TRACE(std::string(step.name) + (mode ? " (overlapped)" : " (synchronous)"));
            unsigned char buffer[64] = {0};
            int64_t before = reader_io_tell(&reader);
            if (step.read) {
                EXPECT_EQ(step.result, reader_io_read(&reader, buffer, (int)step.offset));
                for (int64_t i = 0; i < step.result; i++)
                    EXPECT_EQ((unsigned char)(before + i), buffer[i]);
            } else {
                EXPECT_EQ(0, reader_io_seek(&reader, step.offset, step.whence));
            }
            EXPECT_EQ(step.position, reader_io_tell(&reader));
        }
        file_reader_close(&reader);
    }
    // A reader that is not open: tell -1, nothing read, seeks still 0.
    FileReader closed;
    file_reader_open(&closed, (g_env.root + "missing.bin").c_str(), 0, 8192, 1);
    ASSERT_FALSE(file_reader_is_open(&closed));
    unsigned char buffer[8];
    EXPECT_EQ(-1, reader_io_tell(&closed));
    EXPECT_EQ(0, reader_io_read(&closed, buffer, 8));
    EXPECT_EQ(0, reader_io_seek(&closed, 0, SEEK_SET));
    file_reader_close(&closed);
    test_delete_file(path);
}

// ---------------------------------------------------------------------------

TEST(OpusPlugin, RegistersInputAndTagWithoutComplaint) {
    EXPECT_TRUE(g_env.message_boxes.empty()) << (g_env.message_boxes.empty() ? "" : g_env.message_boxes[0]);
    EXPECT_EQ(1, input_plugin_count_services("input"));
    EXPECT_EQ(1, input_plugin_count_services("tag"));
}

// Every file decodes at 48000 Hz whatever rate its header names, to the
// frame at a 48000 Hz device and to the rate ratio at 44100 Hz, each channel
// carrying its own tone at the level it was encoded with. At 44100 Hz the
// resampler stays linear although the preferences ask for a sinc filter.
TEST(OpusPlugin, DecodesChannelsAtBothDeviceRates) {
    struct Case {
        const char *file;
        int channels;
        double seconds;
        std::vector<double> tones; // per delivered channel (Windows order)
        double residual_limit;     // RMS of what the tone does not explain
    } cases[] = {
        {"opus_mono.opus", 1, 2.0, {1000}, 0.01},
        {"opus_stereo.opus", 2, 2.0, {440, 1000}, 0.01},
        // WAV order FL FR FC LFE BL BR, encoded in the Vorbis order, comes
        // out in the WAV order again.
        {"opus_surround.opus", 6, 1.0, {300, 500, 700, 60, 1100, 1300}, 0.02},
        {"opus_from44k.opus", 2, 1.0, {440, 1000}, 0.01},
    };
    for (int device_rate : {48000, 44100}) {
        set_device(device_rate, 5);
        for (const Case &c : cases) {
            std::string trace = std::string(c.file) + " at " + std::to_string(device_rate) + " Hz";
            SCOPED_TRACE(trace);
            std::string path = fixture(c.file);
            InputSource *source = open_input_for_file(path.c_str());
            ASSERT_NE(nullptr, source);
            EXPECT_STREQ("OPUS", source->GetType());
            EXPECT_STREQ(path.c_str(), source->GetFilePath());
            EXPECT_EQ(c.channels, source->GetChannelCount());
            EXPECT_EQ(48000.0, source->GetSampleRate());
            EXPECT_EQ(16, source->GetBitDepth());
            EXPECT_DOUBLE_EQ(c.seconds, source->GetLength());

            std::vector<double> out = input_read_all(source);
            int64_t native_frames = llround(c.seconds * 48000.0);
            int64_t frames = llround((double)native_frames * device_rate / 48000.0);
            ASSERT_EQ(frames * c.channels, (int64_t)out.size());
            if (4096 % c.channels == 0) {
                EXPECT_DOUBLE_EQ((double)frames / device_rate, source->GetPosition());
            }
            for (double value : out)
                ASSERT_TRUE(value >= -1.0 && value <= 1.0);
            for (int ch = 0; ch < c.channels; ch++) {
                ToneFit fit =
                    fit_tone(out, c.channels, ch, c.tones[(size_t)ch], device_rate, frames / 10, frames - frames / 10);
                printf("  %-20s %5d Hz ch %d: %4.0f Hz amplitude %.4f residual %.5f\n", c.file, device_rate, ch,
                       c.tones[(size_t)ch], fit.amplitude, fit.residual_rms);
                EXPECT_NEAR(0.5, fit.amplitude, 0.02) << "channel " << ch;
                EXPECT_LT(fit.residual_rms, c.residual_limit) << "channel " << ch;
            }
            if (device_rate != 48000) {
                const Resampler &resampler = static_cast<InputSourceBase *>(source)->resampler;
                EXPECT_TRUE(resampler.interpolate);
                EXPECT_EQ(1, resampler.filter_count);
                EXPECT_FALSE(resampler.sinc);
            }
            source->Destroy(1);
            test_delete_file(path);
        }
    }
    set_device(48000, 2);
}

// One refill offers opusfile 4096 / channels floats, so it queues at most
// (4096 / channels) / channels frames; seen after the first
// Read of one double at equal rates. The 60 ms packets (2880 frames) are
// longer than any of these, so every case fills its refill.
TEST(OpusPlugin, OneRefillDecodesAtMostItsShare) {
    set_device(48000, 2);
    struct Case {
        const char *file;
        int channels;
        int frames_per_refill;
        int64_t total_frames;
    } cases[] = {
        {"opus_stereo.opus", 2, 1024, 96000},
        {"opus_surround.opus", 6, 113, 48000},
        {"opus_octo.opus", 8, 64, 24000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = fixture(c.file);
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        ASSERT_EQ(c.channels, source->GetChannelCount());
        double first;
        ASSERT_EQ(1, source->Read(&first, 1));
        EXPECT_EQ(c.frames_per_refill * c.channels - 1, queued_doubles(source));
        std::vector<double> rest = input_read_all(source);
        EXPECT_EQ(c.total_frames * c.channels - 1, (int64_t)rest.size());
        source->Destroy(1);
        test_delete_file(path);
    }
}

// opusfile seeks to the end and back while it opens a file: every disk read
// mode of the preferences, unbuffered ones included, gives the same samples.
TEST(OpusPlugin, EveryDiskReadMode) {
    std::string path = fixture("opus_chained.opus");
    expect_disk_read_modes_agree(path, {2, 1, 0, -1}, 60000u * 2);
    test_delete_file(path);
}

// opusfile decodes at most 8 channels: a 70-channel file is declined by
// both factories, and nothing else goes wrong.
TEST(OpusPlugin, MoreChannelsThanOpusfileDecodesAreDeclined) {
    std::string path = fixture("opus_many.opus");
    EXPECT_EQ(nullptr, open_input_for_file(path.c_str()));
    TagSource *tag = open_tag_for_file(path.c_str());
    // The comments alone are readable, so the tag object may exist.
    if (tag) {
        EXPECT_STREQ("", tag->GetTitle());
        tag->Destroy(1);
    }
    test_delete_file(path);
}

// Opus overshoots a full-scale square wave: the decoder hands on no value
// beyond [-1, 1], and the overshoot arrives as exactly -1 and 1. Linear
// interpolation at 44100 Hz cannot leave the range either.
TEST(OpusPlugin, SamplesStayWithinPlusMinusOne) {
    for (int device_rate : {48000, 44100}) {
        SCOPED_TRACE(device_rate);
        set_device(device_rate, 2);
        std::string path = fixture("opus_square.opus");
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        std::vector<double> out = input_read_all(source);
        ASSERT_EQ(llround(48000.0 * device_rate / 48000.0), (long long)out.size());
        int at_plus_one = 0, at_minus_one = 0;
        for (double value : out) {
            ASSERT_TRUE(value >= -1.0 && value <= 1.0) << value;
            at_plus_one += value == 1.0;
            at_minus_one += value == -1.0;
        }
        printf("  square at %d Hz: %d values at +1, %d at -1\n", device_rate, at_plus_one, at_minus_one);
        if (device_rate == 48000) {
            EXPECT_GT(at_plus_one, 100);
            EXPECT_GT(at_minus_one, 100);
        }
        source->Destroy(1);
        test_delete_file(path);
    }
    set_device(48000, 2);
}

// At a 48000 Hz device every sample is the one Debian's opusdec --float
// gives for the same file (made beside it at build time), to the bit: CELT
// files and SILK ones, a chained file. The plug-in limits samples to
// [-1, 1], so the reference is limited the same way (only the square wave
// reaches past it).
TEST(OpusPlugin, SamplesEqualDebiansDecoderExactly) {
    set_device(48000, 2);
    for (const char *name : {"mono", "stereo", "from44k", "square", "chained", "silk_mono", "silk_stereo"}) {
        SCOPED_TRACE(name);
        Bytes raw = read_bytes(fixture_source((std::string("opus_") + name + ".f32").c_str()));
        ASSERT_FALSE(raw.empty());
        std::vector<float> expected(raw.size() / sizeof(float));
        memcpy(expected.data(), raw.data(), expected.size() * sizeof(float));
        std::string path = fixture((std::string("opus_") + name + ".opus").c_str());
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        std::vector<double> out = input_read_all(source);
        source->Destroy(1);
        test_delete_file(path);
        ASSERT_EQ(expected.size(), out.size());
        size_t differing = 0, first_differing = 0;
        for (size_t i = 0; i < out.size(); i++) {
            float limited = expected[i] > 1.0f ? 1.0f : expected[i] < -1.0f ? -1.0f : expected[i];
            if (out[i] != (double)limited && differing++ == 0)
                first_differing = i;
        }
        EXPECT_EQ(0u, differing) << "first at sample " << first_differing;
    }
}

// The seven recognised comments fill the table under the getters' keys,
// matched case-insensitively, the later of two winning; nothing else is
// stored (ENCODER, LYRICS, ALBUMARTIST, COMMENT). The getters' keys are read
// from the object's own table: the DLL is built from the same headers.
TEST(OpusPlugin, CommentsAsTheGettersReadThem) {
    struct Case {
        const char *file;
        const char *title, *artist, *album, *genre, *track, *year, *comment;
        int stored;
    } cases[] = {
        {"opus_tags.opus", "Two", "Art \xce\xa9 \xe9\x9f\xb3", "An Album", "Ambient", "7", "2001", "live", 7},
        {"opus_tags_odd.opus", "", "a=b", "", "", "", "", "", 2},
        {"opus_mono.opus", "", "", "", "", "", "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // A name beyond the Basic Multilingual Plane (U+1F3B5, a surrogate
        // pair in UTF-16): the tag object reads through the same path as the
        // decoder.
        std::string name = std::string("Tagged \xce\xa9 \xf0\x9f\x8e\xb5 ") + c.file;
        std::string path = fixture(c.file, name.c_str());
        TagSource *tag = open_tag_for_file(path.c_str());
        ASSERT_NE(nullptr, tag);
        EXPECT_STREQ("OPUS", tag->GetType());
        expect_tag_texts(tag, c.title, c.artist, c.album, c.genre, c.track, c.year, c.comment);
        EXPECT_EQ(c.stored, static_cast<TagSourceBase *>(tag)->tags.pairs.count);
        expect_tag_file_facts(tag, path, name);
        EXPECT_STREQ(".opus", tag->GetFileExtension());
        // The setters store a copy under the getters' keys.
        std::string text = "Set title";
        tag->SetTitle(text.c_str());
        text = "changed";
        EXPECT_STREQ("Set title", tag->GetTitle());
        tag->SetComment("new comment");
        EXPECT_STREQ("new comment", tag->GetComment());
        tag->Destroy(1);
        test_delete_file(path);
    }
}

// The extension in any case is ours; a path with anything after it, without
// one, or with it only on a folder, is not.
TEST(OpusPlugin, ExtensionsAccepted) {
    expect_extension_rule(g_env.root, read_bytes(fixture_source("opus_mono.opus")), ".opus", {".ogg"});
}

// A chained file: the length is what plays; the channel count and the
// comments are the first link's. Links of one channel count decode one after
// the other; when a later link has another channel count, the first link
// plays alone and the length is its own, since the other link's frames
// cannot join the stream.
TEST(OpusPlugin, ChainedFiles) {
    set_device(48000, 2);
    {
        SCOPED_TRACE("two stereo links");
        std::string path = fixture("opus_chained.opus");
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        EXPECT_EQ(2, source->GetChannelCount());
        EXPECT_DOUBLE_EQ(1.25, source->GetLength());
        std::vector<double> out = input_read_all(source);
        ASSERT_EQ(60000u * 2, out.size());
        const double first_tones[] = {440, 1000}, second_tones[] = {660, 880};
        for (int ch = 0; ch < 2; ch++) {
            EXPECT_NEAR(0.5, fit_tone(out, 2, ch, first_tones[ch], 48000, 2400, 21600).amplitude, 0.02);
            EXPECT_NEAR(0.5, fit_tone(out, 2, ch, second_tones[ch], 48000, 26400, 57600).amplitude, 0.02);
        }
        source->Destroy(1);
        TagSource *tag = open_tag_for_file(path.c_str());
        ASSERT_NE(nullptr, tag);
        EXPECT_STREQ("First link", tag->GetTitle());
        tag->Destroy(1);
        test_delete_file(path);
    }
    {
        SCOPED_TRACE("mono link, then stereo");
        std::string path = fixture("opus_chained_mixed.opus");
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        EXPECT_EQ(1, source->GetChannelCount());
        EXPECT_DOUBLE_EQ(2.0, source->GetLength());
        std::vector<double> out = input_read_all(source);
        EXPECT_EQ(96000u, out.size());
        EXPECT_NEAR(2.0, source->GetPosition(), 1e-9);
        EXPECT_NEAR(0.5, fit_tone(out, 1, 0, 1000, 48000, 4800, 91200).amplitude, 0.02);
        EXPECT_EQ(0, source->Read(out.data(), 1));
        source->Destroy(1);
        test_delete_file(path);
    }
}

// The factories and decoders run on two threads at once (user interface and
// library scan): each object has its own reader and opusfile handles.
TEST(OpusPlugin, TwoThreadsDecodeAtOnce) {
    set_device(44100, 2);
    std::string stereo = fixture("opus_stereo.opus"), tags = fixture("opus_tags.opus");
    InputDecodeJob first{{{stereo, "", (size_t)88200 * 2}}, 4};
    InputDecodeJob second{{{tags, "Two", (size_t)8820}}, 4};
    input_decode_on_two_threads(&first, &second);
    EXPECT_TRUE(first.ok);
    EXPECT_TRUE(second.ok);
    set_device(48000, 2);
}

// ---------------------------------------------------------------------------
// Bad input: the shared rows plus damage inside the Ogg pages.

TEST(OpusPlugin, BadInputNeverCrashesNorHangs) {
    set_device(48000, 2);
    for (const char *file : {"opus_stereo.opus", "opus_surround.opus", "opus_tags.opus"}) {
        Bytes good = read_bytes(fixture_source(file));
        ASSERT_FALSE(good.empty());
        std::string probe_path = fixture(file);
        InputSource *probe = open_input_for_file(probe_path.c_str());
        ASSERT_NE(nullptr, probe);
        int64_t good_sample_count = (int64_t)input_read_all(probe).size();
        probe->Destroy(1);
        test_delete_file(probe_path);

        std::vector<BadInputCase> cases = bad_input_common_cases();
        // A file of one or two pages is read whole at open; damage inside a
        // longer one leaves what came before it.
        bool many_pages = good.size() > 32768;
        BadInputExpect keeps_the_start;
        keeps_the_start.delivers_some = many_pages;
        // A page whose checksum no longer matches is dropped: a hole.
        cases.push_back({"bytes changed in the middle",
                         [](const Bytes &g) {
                             Bytes b = g;
                             for (size_t i = b.size() / 2; i < b.size() / 2 + 16; i++)
                                 b[i] ^= 0x5A;
                             return b;
                         },
                         keeps_the_start});
        cases.push_back({"a kilobyte missing in the middle",
                         [](const Bytes &g) {
                             Bytes b = g;
                             b.erase(b.begin() + (long)(b.size() / 2), b.begin() + (long)(b.size() / 2 + 1024));
                             return b;
                         },
                         keeps_the_start});
        cases.push_back({"comment header page damaged", [](const Bytes &g) {
                             Bytes b = g;
                             // The second page starts after the 47-byte first page (19-byte OpusHead).
                             for (size_t i = 60; i < 80 && i < b.size(); i++)
                                 b[i] ^= 0xFF;
                             return b;
                         }});
        // The same serial number twice is one stream with a jump back: never
        // more than twice the good length.
        BadInputExpect at_most_twice;
        at_most_twice.max_good_lengths = 2.0;
        cases.push_back({"the file twice",
                         [](const Bytes &g) {
                             Bytes b = g;
                             b.insert(b.end(), g.begin(), g.end());
                             return b;
                         },
                         at_most_twice});
        // Only a longer file is still being read when it vanishes.
        for (BadInputCase &bad_case : cases)
            if (bad_case.vanish_while_open)
                bad_case.expect.delivers_less = many_pages;
        for (const BadInputCase &bad_case : cases) {
            SCOPED_TRACE(std::string(file) + ": " + bad_case.name);
            BadInputOutcome outcome =
                bad_input_run(bad_case, good, g_env.root + "bad \xce\xa9.opus", good_sample_count * 4 + 1000000);
            ASSERT_TRUE(outcome.written);
            expect_bad_input_survived(bad_case, outcome);
            expect_bad_input_columns(bad_case, outcome, good_sample_count);
            printf("  %-18s %-34s input %-3s tag %-3s doubles %lld of %lld\n", file, bad_case.name.c_str(),
                   outcome.input_opened ? "yes" : "no", outcome.tag_opened ? "yes" : "no",
                   (long long)outcome.sample_count, (long long)good_sample_count);
        }
    }
}
