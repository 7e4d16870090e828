// vorn-vorbis.dll loaded by the real plug-in loader from a program folder
// whose name lies outside the ANSI code page, decoding Ogg Vorbis files that
// oggenc made at build time (tests/vorbis_make_fixtures.sh) through
// open_input_for_file / open_tag_for_file: channels x rates at the device
// rate of the preferences, the length as vorbisfile counts it, the comments
// as tags, chained files, and the shared table of bad inputs.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "tests/fileio/fileio_test_files.h"
#include "tests/plugins/input_bad_cases.h"
#include "tests/plugins/input_extension_cases.h"
#include "tests/plugins/input_plugin_env.h"
#include "tests/plugins/input_plugin_test.h"
#include "plugin_api/input_source.h"
#include "plugin_api/service_records.h"
#include "plugin_api/tag_source.h"
#include "pluginhost/service_lookup.h"
#include "toolkit/base/utf8.h"

// A music folder and file name of the same kind inside it.
static const char kMusicFolderName[] = "M\xc3\xbasica \xe9\x9f\xb3";
static const char kUnicodeFileName[] = "T\xc3\xadtulo \xce\xa9.ogg";

static ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new InputPluginTestEnvironment({"vorn-vorbis.dll"}, false));

// The encoded files beside this test program (ASCII build-tree path).
static std::string fixture_path(const char *name) {
    return input_plugin_executable_folder() + "vorbis_fixtures\\" + name;
}

static Bytes read_bytes(const std::string &utf8_path) {
    return fileio_read_whole_file(utf8_path);
}

// The whole length, all links, as vorbisfile in this test counts it.
static int64_t vorbisfile_total(const char *name) {
    OggVorbis_File file;
    if (ov_fopen(fixture_path(name).c_str(), &file) != 0)
        return -1;
    int64_t total = ov_pcm_total(&file, -1);
    ov_clear(&file);
    return total;
}

// A fixture copied under a non-ASCII name into the program folder.
static std::string install_fixture(const char *name, const std::string &relative) {
    EXPECT_TRUE(input_plugin_env_copy(&g_env, fixture_path(name), relative.c_str()));
    return g_env.program_folder + relative;
}

// Least-squares fit of a sine of known frequency to one channel over
// [first, first + count): its amplitude and the rms of what it leaves.
struct SineFit {
    double amplitude;
    double residual_rms;
};
static SineFit fit_sine(const std::vector<double> &samples, int channels, int channel, int64_t first, int64_t count,
                        double frequency, double rate) {
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    for (int64_t n = first; n < first + count; n++) {
        double phase = 6.283185307179586 * frequency * (double)n / rate;
        double c = cos(phase), s = sin(phase), x = samples[(size_t)(n * channels + channel)];
        cc += c * c, ss += s * s, cs += c * s, xc += x * c, xs += x * s;
    }
    double det = cc * ss - cs * cs;
    double a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
    double residual = 0;
    for (int64_t n = first; n < first + count; n++) {
        double phase = 6.283185307179586 * frequency * (double)n / rate;
        double e = samples[(size_t)(n * channels + channel)] - a * cos(phase) - b * sin(phase);
        residual += e * e;
    }
    return {sqrt(a * a + b * b), sqrt(residual / (double)count)};
}

// Ogg pages as the tests cut and patch them.

// An Ogg page's checksum: CRC-32, polynomial 0x04c11db7, not reflected,
// computed with the checksum field zeroed.
static void ogg_page_fix_crc(Bytes *bytes, size_t page_offset, size_t page_size) {
    for (int i = 0; i < 4; i++)
        (*bytes)[page_offset + 22 + i] = 0;
    uint32_t crc = 0;
    for (size_t i = page_offset; i < page_offset + page_size; i++) {
        crc ^= (uint32_t)(*bytes)[i] << 24;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int i = 0; i < 4; i++)
        (*bytes)[page_offset + 22 + i] = (uint8_t)(crc >> (8 * i));
}

struct OggPageSpan {
    size_t offset, size;
    int64_t granule;
};

static std::vector<OggPageSpan> ogg_pages(const Bytes &bytes) {
    std::vector<OggPageSpan> pages;
    size_t offset = 0;
    while (offset + 27 <= bytes.size() && memcmp(&bytes[offset], "OggS", 4) == 0) {
        size_t segments = bytes[offset + 26], size = 27 + segments;
        if (offset + size > bytes.size())
            break;
        for (size_t i = 0; i < segments; i++)
            size += bytes[offset + 27 + i];
        int64_t granule = 0;
        for (int i = 7; i >= 0; i--)
            granule = (granule << 8) | bytes[offset + 6 + i];
        pages.push_back({offset, size, granule});
        offset += size;
    }
    return pages;
}

// The identification header with one field changed and the checksum redone:
// byte_offset counts from the packet's type byte.
static std::function<Bytes(const Bytes &)> patch_id_header(size_t byte_offset, std::vector<uint8_t> value) {
    return [=](const Bytes &good) {
        Bytes bytes = good;
        OggPageSpan first = ogg_pages(good)[0];
        size_t body = first.offset + 27 + good[first.offset + 26];
        for (size_t i = 0; i < value.size(); i++)
            bytes[body + byte_offset + i] = value[i];
        ogg_page_fix_crc(&bytes, first.offset, first.size);
        return bytes;
    };
}

// ---------------------------------------------------------------------------

TEST(VorbisPlugin, RegistersInputAndTagWithoutComplaint) {
    EXPECT_TRUE(g_env.message_boxes.empty()) << (g_env.message_boxes.empty() ? "" : g_env.message_boxes[0]);
    void *record = nullptr;
    EXPECT_EQ(1, input_plugin_count_services("input", &record));
    EXPECT_EQ(1, input_plugin_count_services("tag"));
    InputServiceRecord *input = (InputServiceRecord *)record;
    ASSERT_NE(nullptr, input);
    // By type: exactly "OGG", unopened, with the values of a fresh decoder.
    EXPECT_EQ(nullptr, input->create_by_type("ogg"));
    EXPECT_EQ(nullptr, input->create_by_type("OGG "));
    EXPECT_EQ(nullptr, input->create_by_type("OPUS"));
    InputSource *source = input->create_by_type("OGG");
    ASSERT_NE(nullptr, source);
    EXPECT_STREQ("OGG", source->GetType());
    EXPECT_STREQ("", source->GetFilePath());
    EXPECT_EQ(2, source->GetChannelCount());
    EXPECT_EQ(48000.0, source->GetSampleRate());
    EXPECT_EQ(0.0, source->GetLength());
    EXPECT_EQ(16, source->GetBitDepth());
    double sample;
    EXPECT_EQ(0, source->Read(&sample, 1));
    EXPECT_EQ(0.0, source->GetPosition());
    source->Destroy(1);
}

// Mono, stereo and six channels at 22050, 44100 and 48000 Hz into 48000 and
// 44100 Hz devices: the facts of the stream, the length vorbisfile gives,
// the whole length at the device rate, and each channel's sine at its
// frequency and level.
TEST(VorbisPlugin, DecodesChannelsAndRates) {
    struct Case {
        const char *name;
        const char *file;
        int channels, rate;
        int64_t frames;
        std::vector<double> frequencies; // one per channel, in the source's order
        int device_rate;
        int resample_mode;
        double lfe_frequency; // the tone of a low-frequency channel; 0: none
    } cases[] = {
        {"stereo 48000 at 48000", "stereo_48000.ogg", 2, 48000, 72001, {375, 1000}, 48000, 2, 0},
        {"stereo 48000 at 44100", "stereo_48000.ogg", 2, 48000, 72001, {375, 1000}, 44100, 2, 0},
        {"stereo 48000 at 44100, linear", "stereo_48000.ogg", 2, 48000, 72001, {375, 1000}, 44100, 0, 0},
        {"mono 44100 at 44100", "mono_44100.ogg", 1, 44100, 44137, {441}, 44100, 2, 0},
        {"mono 44100 at 48000", "mono_44100.ogg", 1, 44100, 44137, {441}, 48000, 2, 0},
        {"five channels 48000 at 48000", "five_48000.ogg", 5, 48000, 48005, {375, 500, 600, 750, 1000}, 48000, 2, 0},
        {"5.1 48000 at 48000", "six_48000.ogg", 6, 48000, 48005, {375, 500, 600, 75, 1000, 1200}, 48000, 2, 75},
        {"5.1 48000 at 44100", "six_48000.ogg", 6, 48000, 48005, {375, 500, 600, 75, 1000, 1200}, 44100, 3, 75},
        {"mono 22050 at 48000", "mono_22050.ogg", 1, 22050, 22061, {375}, 48000, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_device(c.device_rate, c.resample_mode);
        int64_t vorbisfile_frames = vorbisfile_total(c.file);
        ASSERT_EQ(c.frames, vorbisfile_frames);
        std::string path = install_fixture(c.file, "decode.ogg");

        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        EXPECT_STREQ("OGG", source->GetType());
        EXPECT_STREQ(path.c_str(), source->GetFilePath());
        EXPECT_EQ(c.channels, source->GetChannelCount());
        EXPECT_EQ((double)c.rate, source->GetSampleRate());
        EXPECT_EQ(16, source->GetBitDepth());
        EXPECT_DOUBLE_EQ((double)vorbisfile_frames / c.rate, source->GetLength());

        std::vector<double> out = input_read_all(source);
        int64_t expected_frames =
            c.device_rate == c.rate ? c.frames : llround((double)c.frames * c.device_rate / (double)c.rate);
        ASSERT_EQ(expected_frames * c.channels, (int64_t)out.size());
        if (4096 % c.channels == 0) {
            EXPECT_DOUBLE_EQ((double)expected_frames / c.device_rate, source->GetPosition());
        }
        double sample;
        EXPECT_EQ(0, source->Read(&sample, 1));
        source->Destroy(1);

        // Away from the ends, where the encoder's and the resampler's
        // filters meet the silence around the stream. Each delivered channel
        // holds exactly the tone of the source's channel of that number: the
        // encoder stores the Vorbis order, the plug-in gives the WAV
        // (Windows) order back. At half scale: the encoder itself lifts a
        // pure tone by up to 0.15 dB (1.7 %) at its highest quality.
        int64_t edge = 2048;
        std::vector<bool> used(c.frequencies.size(), false);
        for (int channel = 0; channel < c.channels; channel++) {
            SineFit best{0, 1e9};
            size_t best_index = 0;
            for (size_t f = 0; f < c.frequencies.size(); f++) {
                SineFit fit = fit_sine(out, c.channels, channel, edge, expected_frames - 2 * edge, c.frequencies[f],
                                       c.device_rate);
                if (fit.amplitude > best.amplitude)
                    best = fit, best_index = f;
            }
            EXPECT_FALSE(used[best_index]) << "channel " << channel;
            EXPECT_EQ((size_t)channel, best_index) << "channel " << channel;
            used[best_index] = true;
            if (c.frequencies[best_index] == c.lfe_frequency) {
                // Only there, and louder rather than lost.
                EXPECT_GT(best.amplitude, 0.4) << "channel " << channel;
                EXPECT_LT(best.amplitude, 0.8) << "channel " << channel;
            } else {
                EXPECT_NEAR(0.5, best.amplitude, 0.01) << "channel " << channel;
                double tolerance = c.resample_mode == 0 ? 0.01 : 0.002;
                EXPECT_LT(best.residual_rms, tolerance) << "channel " << channel;
            }
            printf("  %-32s ch %d %6.0f Hz amplitude %.5f residual rms %.2e\n", c.name, channel,
                   c.frequencies[best_index], best.amplitude, best.residual_rms);
        }
    }
    set_device(48000, 2);
}

// Each disk read mode of the preferences feeds libogg the same bytes.
TEST(VorbisPlugin, EveryDiskReadModeDecodesTheSame) {
    std::string path = install_fixture("stereo_48000.ogg", "modes.ogg");
    expect_disk_read_modes_agree(path, {2, -1, 0, 1}, 72001u * 2);
}

TEST(VorbisPlugin, CommentsAsTags) {
    struct Case {
        const char *name;
        const char *file;
        std::string relative; // where it is copied, under the program folder
        const char *title, *artist, *album, *genre, *track, *year, *comment;
    } cases[] = {
        // Names fold case, the later TITLE wins, an empty ARTIST is stored,
        // COMMENT, LYRICS and Titles fill nothing.
        {"seven fields and others", "tags.ogg", "tags.ogg", "Second", "", "An Album", "Ambient", "7", "2001-05-04",
         "live"},
        {"non-ASCII title in a non-ASCII folder", "unicode.ogg",
         std::string(kMusicFolderName) + "\\" + kUnicodeFileName, "T\xc3\xadtulo \xe9\x9f\xb3",
         "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1", "", "", "", "", ""},
        {"no comments but the encoder's", "stereo_48000.ogg", "plain.OGG", "", "", "", "", "", "", ""},
        {"chained: the first link's", "chained.ogg", "chained.ogg", "Link one", "", "", "", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = install_fixture(c.file, c.relative);
        TagSource *tag = open_tag_for_file(path.c_str());
        ASSERT_NE(nullptr, tag);
        EXPECT_STREQ("OGG", tag->GetType());
        expect_tag_texts(tag, c.title, c.artist, c.album, c.genre, c.track, c.year, c.comment);
        std::string name = c.relative.substr(c.relative.find_last_of('\\') + 1);
        expect_tag_file_facts(tag, path, name);
        EXPECT_STREQ(name.substr(name.find_last_of('.')).c_str(), tag->GetFileExtension());
        // The setters have no effect: the file's own texts stay.
        tag->SetTitle("Set title");
        tag->SetComment("Set comment");
        EXPECT_STREQ(c.title, tag->GetTitle());
        EXPECT_STREQ(c.comment, tag->GetComment());
        tag->Destroy(1);

        // The decoder opens the same path, for its length too.
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        EXPECT_GT(source->GetLength(), 0.0);
        source->Destroy(1);
    }
}

// The extension ".ogg" in any case, nothing else.
TEST(VorbisPlugin, ExtensionRule) {
    expect_extension_rule(g_env.root, read_bytes(install_fixture("tags.ogg", "tags.ogg")), ".ogg", {".oga"});
}

// Chained files: the length is what plays. Links of one format play one
// after the other; a later link of another channel count or rate cannot
// join the stream, so the first link plays alone and the length is its own.
TEST(VorbisPlugin, ChainedFiles) {
    set_device(48000, 2);
    struct Case {
        const char *file;
        int64_t frames;  // what plays, at 48000 Hz
        bool both_links; // the second link's tones follow the first's
    } cases[] = {
        {"chained.ogg", 36000, true},
        {"chained_channels.ogg", 24000, false},
        {"chained_rate.ogg", 24000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = install_fixture(c.file, "chained.ogg");
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        EXPECT_EQ(2, source->GetChannelCount());
        EXPECT_EQ(48000.0, source->GetSampleRate());
        EXPECT_DOUBLE_EQ((double)c.frames / 48000.0, source->GetLength());
        std::vector<double> out = input_read_all(source);
        ASSERT_EQ((size_t)c.frames * 2, out.size());
        EXPECT_NEAR(source->GetLength(), source->GetPosition(), 1e-9);
        source->Destroy(1);
        const double first_tones[] = {375, 1000}, second_tones[] = {750, 1500};
        for (int ch = 0; ch < 2; ch++) {
            EXPECT_NEAR(0.5, fit_sine(out, 2, ch, 2048, 24000 - 4096, first_tones[ch], 48000).amplitude, 0.01);
            if (c.both_links) {
                EXPECT_NEAR(0.5, fit_sine(out, 2, ch, 26048, 12000 - 4096, second_tones[ch], 48000).amplitude, 0.01);
            }
        }
    }
}

// Files found damaged or extreme, kept as they came: the plug-in delivers
// what vorbisfile itself decodes, as many frames and the same largest value.
// A bare synthesis loop decoded the damaged one's misplaced packets into
// values up to 1007; the 254-channel one expands one 4 KB page into
// millions of samples.
TEST(VorbisPlugin, KeptFilesDecodeAsVorbisfileDoes) {
    struct Case {
        const char *file;
        int channels, device_rate;
        int64_t frames;
    } cases[] = {
        {"wide-samples.ogg", 6, 48000, 1024},
        {"many-channels.ogg", 254, 44100, 22434},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        set_device(c.device_rate, 2);
        OggVorbis_File file;
        ASSERT_EQ(0, ov_fopen(fixture_path(c.file).c_str(), &file));
        int64_t frames = 0;
        double peak = 0;
        float **pcm;
        int link;
        long got;
        while ((got = ov_read_float(&file, &pcm, 4096, &link)) != 0)
            for (long f = 0; f < got; f++)
                for (int ch = 0; ch < c.channels; ch++)
                    peak = fmax(peak, fabs(pcm[ch][f])), frames += ch == 0;
        ov_clear(&file);
        ASSERT_EQ(c.frames, frames);

        std::string path = install_fixture(c.file, "kept.ogg");
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        EXPECT_EQ(c.channels, source->GetChannelCount());
        std::vector<double> out = input_read_all(source);
        source->Destroy(1);
        EXPECT_EQ((size_t)(frames * c.channels), out.size());
        double plugin_peak = 0;
        for (double v : out)
            plugin_peak = fmax(plugin_peak, fabs(v));
        EXPECT_DOUBLE_EQ(peak, plugin_peak);
        EXPECT_LT(plugin_peak, 1.0);
    }
    set_device(48000, 2);
}

// The factories and decoders run on two threads at once (user interface and
// library scan): each object has its own reader, stdio handle and libvorbis state.
TEST(VorbisPlugin, TwoThreadsDecodeAtOnce) {
    set_device(48000, 2);
    InputDecodeJob first{{{install_fixture("chained.ogg", "thread one.ogg"), "Link one", 36000 * 2}}, 20};
    InputDecodeJob second{
        {{install_fixture("unicode.ogg", "thread \xce\xa9.ogg"), "T\xc3\xadtulo \xe9\x9f\xb3", 4800 * 2}}, 20};
    input_decode_on_two_threads(&first, &second);
    EXPECT_TRUE(first.ok);
    EXPECT_TRUE(second.ok);
}

// Another logical stream multiplexed into the file ends (its end-of-stream
// page) long before the audio does: only the audio stream's own end ends the
// decoding. The file: both beginning-of-stream pages (Vorbis, then Opus), the
// Vorbis headers and first audio pages, every other Opus page, then the
// rest of the Vorbis stream.
TEST(VorbisPlugin, AnotherStreamEndingFirstDoesNotEndTheAudio) {
    set_device(48000, 2);
    Bytes vorbis = read_bytes(fixture_path("stereo_48000.ogg"));
    Bytes opus = read_bytes(fixture_path("opus_stream.ogg"));
    std::vector<OggPageSpan> vorbis_pages = ogg_pages(vorbis), opus_pages = ogg_pages(opus);
    ASSERT_GT(opus_pages.size(), 2u);
    size_t first_audio = 0;
    while (first_audio < vorbis_pages.size() && vorbis_pages[first_audio].granule == 0)
        first_audio++;
    ASSERT_LT(first_audio + 2, vorbis_pages.size());
    size_t vorbis_cut = vorbis_pages[first_audio + 2].offset, opus_cut = opus_pages[1].offset;
    Bytes bytes(vorbis.begin(), vorbis.begin() + vorbis_pages[1].offset);
    bytes.insert(bytes.end(), opus.begin(), opus.begin() + opus_cut);
    bytes.insert(bytes.end(), vorbis.begin() + vorbis_pages[1].offset, vorbis.begin() + vorbis_cut);
    bytes.insert(bytes.end(), opus.begin() + opus_cut, opus.end());
    bytes.insert(bytes.end(), vorbis.begin() + vorbis_cut, vorbis.end());
    std::string path = g_env.root + "multiplexed.ogg";
    ASSERT_TRUE(fileio_write_whole_file(path, bytes));
    InputSource *source = open_input_for_file(path.c_str());
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(2, source->GetChannelCount());
    EXPECT_EQ(72001u * 2, input_read_all(source).size());
    source->Destroy(1);
    test_delete_file(path);
}

TEST(VorbisPlugin, FileStartingWithOtherDataIsRefused) {
    Bytes good = read_bytes(fixture_path("stereo_48000.ogg"));
    ASSERT_FALSE(good.empty());
    for (size_t junk : {(size_t)1, (size_t)100, (size_t)5000}) {
        SCOPED_TRACE(junk);
        Bytes bytes = bad_input_noise(junk, 7);
        bytes.insert(bytes.end(), good.begin(), good.end());
        std::string path = g_env.root + "prefixed.ogg";
        ASSERT_TRUE(fileio_write_whole_file(path, bytes));
        EXPECT_EQ(nullptr, open_input_for_file(path.c_str()));
        test_delete_file(path);
    }
}

TEST(VorbisPlugin, BadInputNeverCrashesNorHangs) {
    set_device(48000, 2);
    for (const char *file : {"noise_48000.ogg", "six_48000.ogg"}) {
        Bytes good = read_bytes(fixture_path(file));
        ASSERT_FALSE(good.empty());
        std::vector<OggPageSpan> pages = ogg_pages(good);
        ASSERT_GT(pages.size(), 4u);
        size_t headers_end = 0;
        for (const OggPageSpan &page : pages)
            if (page.granule == 0)
                headers_end = page.offset + page.size;
        int64_t good_sample_count = (int64_t)vorbisfile_total(file) * (strcmp(file, "six_48000.ogg") == 0 ? 6 : 2);
        ASSERT_GT(good_sample_count, 0);

        std::vector<BadInputCase> cases = bad_input_common_cases();
        Bytes opus = read_bytes(fixture_path("opus_stream.ogg"));
        cases.push_back({"an Opus stream named .ogg", [opus](const Bytes &) { return opus; }, bad_input_refused()});
        cases.push_back({"headers only", [headers_end](const Bytes &g) { return bad_input_prefix(g, headers_end); },
                         bad_input_gives_nothing()});
        cases.push_back({"cut inside the setup header",
                         [headers_end](const Bytes &g) { return bad_input_prefix(g, headers_end - 10); },
                         bad_input_refused()});
        cases.push_back(
            {"no end-of-stream page", [pages](const Bytes &g) { return bad_input_prefix(g, pages.back().offset); }});
        cases.push_back({"audio pages damaged", [pages](const Bytes &g) {
                             Bytes bytes = g;
                             for (size_t p = 0; p < pages.size(); p += 2)
                                 if (pages[p].granule > 0)
                                     bytes[pages[p].offset + pages[p].size - 1] ^= 0x5a;
                             return bytes;
                         }});
        cases.push_back({"audio noise with valid checksums", [pages](const Bytes &g) {
                             Bytes bytes = g;
                             for (const OggPageSpan &page : pages) {
                                 if (page.granule <= 0)
                                     continue;
                                 size_t body = page.offset + 27 + g[page.offset + 26];
                                 Bytes noise = bad_input_noise(page.offset + page.size - body, page.offset);
                                 memcpy(&bytes[body], noise.data(), noise.size());
                                 ogg_page_fix_crc(&bytes, page.offset, page.size);
                             }
                             return bytes;
                         }});
        cases.push_back({"a later page of another stream", [pages](const Bytes &g) {
                             // Page 2's serial changed: the setup header is missing.
                             Bytes bytes = g;
                             bytes[pages[1].offset + 14] ^= 0xff;
                             ogg_page_fix_crc(&bytes, pages[1].offset, pages[1].size);
                             return bytes;
                         }});
        cases.push_back({"0 channels", patch_id_header(11, {0}), bad_input_refused()});
        cases.push_back({"255 channels", patch_id_header(11, {255})});
        // Rates outside 1000 Hz to 1 MHz are damaged headers, not files to play.
        cases.push_back({"rate 0", patch_id_header(12, {0, 0, 0, 0}), bad_input_refused()});
        cases.push_back({"rate 2", patch_id_header(12, {2, 0, 0, 0}), bad_input_refused()});
        cases.push_back({"rate 4 GHz", patch_id_header(12, {0xff, 0xff, 0xff, 0xff}), bad_input_refused()});
        cases.push_back({"not a Vorbis id header", patch_id_header(1, {'x'})});

        for (const BadInputCase &bad_case : cases) {
            SCOPED_TRACE(std::string(file) + ": " + bad_case.name);
            int64_t limit = (int64_t)good_sample_count * 16 + 1000000;
            BadInputOutcome outcome = bad_input_run(bad_case, good, g_env.root + "bad.ogg", limit);
            ASSERT_TRUE(outcome.written);
            expect_bad_input_survived(bad_case, outcome);
            expect_bad_input_columns(bad_case, outcome, good_sample_count);
            printf("  %-18s %-34s input %-3s tag %-3s doubles %lld\n", file, bad_case.name.c_str(),
                   outcome.input_opened ? "yes" : "no", outcome.tag_opened ? "yes" : "no",
                   (long long)outcome.sample_count);
        }
    }
}
