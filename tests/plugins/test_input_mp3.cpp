// vorn-mp3.dll loaded by the real plug-in loader from a program folder whose
// name lies outside the ANSI code page, decoding lame- and sox-made MP3 files
// (MPEG-1, 2 and 2.5, Layers II and III, mono and stereo, CBR and VBR)
// through open_input_for_file / open_tag_for_file: length and signal at the
// device rate, the end of the stream, tags, and the shared bad-input table.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/plugins/input_bad_cases.h"
#include "tests/plugins/input_extension_cases.h"
#include "tests/plugins/input_plugin_env.h"
#include "tests/plugins/input_plugin_test.h"
#include "tests/plugins/mp3_test_support.h"
#include "plugin_api/input_source.h"
#include "plugin_api/tag_source.h"
#include "pluginhost/service_lookup.h"
#include "plugins/mp3/mpeg_frame_header.h"

#include <mpg123.h>

static ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new InputPluginTestEnvironment({"vorn-mp3.dll"}, false));

static Bytes read_bytes(const std::string &path) {
    return mp3_test_read_file(path);
}

static std::string fixture_path(const char *name) {
    return std::string("mp3_fixture\\") + name + ".mp3";
}

// Written beside the program folder, so under a non-ASCII path as well.
static std::string write_file(const std::string &name, const Bytes &bytes) {
    std::string path = g_env.root + name;
    wchar_t *wide = utf8_to_wide_alloc(path.c_str());
    EXPECT_TRUE(wide && bad_input_write(wide, bytes));
    free(wide);
    return path;
}

// Frames of a file without tags, walked header by header.
static int64_t count_frames(const Bytes &file, MpegFrameHeader *first) {
    return (int64_t)mp3_test_frame_offsets(file, first).size();
}

// Frequency from upward zero crossings and RMS level of one channel over
// frames [from, to).
static void measure(const std::vector<double> &samples, int channels, int channel, int64_t from, int64_t to,
                    double rate, double *frequency, double *rms) {
    int64_t first = -1, last = -1, crossings = 0;
    double sum = 0;
    for (int64_t f = from; f < to; f++) {
        double now = samples[(size_t)(f * channels + channel)];
        double before = samples[(size_t)((f - 1) * channels + channel)];
        sum += now * now;
        if (before < 0 && now >= 0) {
            if (first < 0)
                first = f;
            else
                crossings++;
            last = f;
        }
    }
    *frequency = crossings > 0 ? crossings * rate / (double)(last - first) : 0;
    *rms = sqrt(sum / (double)(to - from));
}

struct FixtureCase {
    const char *name;
    int channels;
    int rate;
    int layer;
    int samples_per_frame;
    double rms_tolerance;
    // A lame Info frame names the encoder delay and padding: the length is
    // the source's own 1.5 s. Without one (Layer II, lame -t, and frames too
    // short to hold it), every frame's samples count.
    bool gapless;
};

// Every fixture is a 1.5 s sine.
static const double kFixtureSeconds = 1.5;

static const FixtureCase kFixtures[] = {
    {"mono44_cbr128", 1, 44100, 3, 1152, 0.03, true},    {"stereo44_cbr192", 2, 44100, 3, 1152, 0.03, true},
    {"stereo44_noinfo", 2, 44100, 3, 1152, 0.03, false}, {"stereo48_vbr", 2, 48000, 3, 1152, 0.03, true},
    {"mono32_cbr64", 1, 32000, 3, 1152, 0.03, true},     {"stereo22_vbr", 2, 22050, 3, 576, 0.03, true},
    {"mono16_cbr32", 1, 16000, 3, 576, 0.04, false},     {"mono11_cbr16", 1, 11025, 3, 576, 0.05, false},
    {"stereo8_cbr16", 2, 8000, 3, 576, 0.08, false},     {"layer2_44", 2, 44100, 2, 1152, 0.03, false},
    {"layer2_22", 1, 22050, 2, 1152, 0.03, false},
};

TEST(Mp3Plugin, RegistersInputAndTagWithoutComplaint) {
    EXPECT_TRUE(g_env.message_boxes.empty()) << (g_env.message_boxes.empty() ? "" : g_env.message_boxes[0]);
    EXPECT_EQ(1, input_plugin_count_services("input"));
    EXPECT_EQ(1, input_plugin_count_services("tag"));
}

// Every fixture into a 48000 Hz device with the 64-point sinc: the facts,
// the length (frames x samples per frame at the native rate, times the rate
// ratio), the position at the end, and the sine's frequency and level.
TEST(Mp3Plugin, DecodesEveryKindAtTheDeviceRate) {
    set_device(48000, 2);
    for (const FixtureCase &c : kFixtures) {
        SCOPED_TRACE(c.name);
        std::string path = fixture_path(c.name);
        Bytes file = read_bytes(path);
        ASSERT_FALSE(file.empty());
        MpegFrameHeader first;
        int64_t frames = count_frames(file, &first);
        ASSERT_GT(frames, 10);
        EXPECT_EQ(c.layer, first.layer);
        EXPECT_EQ(c.samples_per_frame, mpeg_samples_per_frame(&first));

        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        EXPECT_STREQ("MP3", source->GetType());
        EXPECT_STREQ(path.c_str(), source->GetFilePath());
        EXPECT_EQ(c.channels, source->GetChannelCount());
        EXPECT_EQ((double)c.rate, source->GetSampleRate());
        EXPECT_EQ(16, source->GetBitDepth());
        int64_t native_frames = c.gapless ? llround(kFixtureSeconds * c.rate) : frames * c.samples_per_frame;
        EXPECT_DOUBLE_EQ((double)native_frames / c.rate, source->GetLength());

        std::vector<double> out = input_read_all(source);
        // The index's length at the native rate times the rate ratio.
        int64_t expected_frames = llround(source->GetLength() * 48000.0);
        EXPECT_NEAR((double)expected_frames, (double)out.size() / c.channels, 1.0);
        EXPECT_EQ(0u, out.size() % (size_t)c.channels);
        EXPECT_EQ((double)(out.size() / (size_t)c.channels) / 48000.0, source->GetPosition()) << "what was delivered";
        EXPECT_EQ(0, source->Read(out.data(), 16));

        // 0.3 s to 1.3 s: clear of the encoder's delay and the fade at the end.
        for (int ch = 0; ch < c.channels; ch++) {
            double frequency = 0, rms = 0;
            measure(out, c.channels, ch, 14400, 62400, 48000.0, &frequency, &rms);
            double expected = ch == 0 ? 440.0 : 660.0;
            EXPECT_NEAR(expected, frequency, expected * 0.01) << "channel " << ch;
            EXPECT_NEAR(0.5 / sqrt(2.0), rms, c.rms_tolerance) << "channel " << ch;
        }
        source->Destroy(1);
    }
}

// libmpg123's own gapless decode of a whole file (its default), floats
// widened to doubles.
static std::vector<double> library_gapless_decode(const std::string &path) {
    std::vector<double> out;
    int error = 0;
    mpg123_handle *handle = mpg123_new(nullptr, &error);
    if (!handle)
        return out;
    mpg123_param(handle, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    mpg123_format_none(handle);
    for (long rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        mpg123_format(handle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open(handle, path.c_str()) == MPG123_OK) {
        unsigned char buffer[16384];
        size_t done = 0;
        int result;
        do {
            result = mpg123_read(handle, buffer, sizeof(buffer), &done);
            const float *samples = (const float *)buffer;
            for (size_t i = 0; i < done / sizeof(float); i++)
                out.push_back(samples[i]);
        } while (result == MPG123_OK || result == MPG123_NEW_FORMAT);
        mpg123_close(handle);
    }
    mpg123_delete(handle);
    return out;
}

// At the native rate the plug-in gives exactly the frames of a gapless
// decoder: no Info frame, no encoder delay, no padding, and nothing trimmed
// where the file names no delay.
TEST(Mp3Plugin, FramesEqualALibraryGaplessDecode) {
    // Each file after the first decodes on the libmpg123 handle that the
    // one before it (another rate, layer or channel count) left behind.
    for (const FixtureCase &c : kFixtures) {
        SCOPED_TRACE(c.name);
        set_device(c.rate, 2);
        std::string path = fixture_path(c.name);
        std::vector<double> expected = library_gapless_decode(path);
        ASSERT_FALSE(expected.empty());
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        EXPECT_DOUBLE_EQ((double)expected.size() / c.channels / c.rate, source->GetLength());
        std::vector<double> out = input_read_all(source);
        source->Destroy(1);
        ASSERT_EQ(expected.size(), out.size());
        for (size_t i = 0; i < out.size(); i++)
            // A few float steps at most (-120 dB): the same decoder, fed frame by frame.
            ASSERT_NEAR(expected[i], out[i], 1e-6) << "sample " << i;
    }
    set_device(48000, 2);
}

// Short, cut and damaged files made from the fixtures: the frames played
// and the length announced, against the frames Debian's mpg123 1.31.2
// decodes gaplessly from the same bytes, measured once with
//   mpg123 -q -s -e f32 FILE | wc -c   (divided by 4 x channels)
// and checked again here through libmpg123's own reader. The padding of an
// Info/Xing file belongs to the last frame its header counts: a file cut
// short of that frame keeps all it has.
enum class Damage {
    kNone,
    kJunkBefore,    // 100 bytes without a sync pattern before frame `at`
    kDuplicateByte, // byte 100 of frame `at` twice
    kZeroHeader,    // the 4 header bytes of frame `at` zeroed
    kFrames,        // frames `at` to `at` + count - 1 alone
    kCutInside,     // everything from byte 200 of frame `at` cut off
    kCutEnd,        // the last 100 bytes cut off (inside the last frame)
    kZeroHeaders,   // the headers of frames `at` and `at` + 2 zeroed: frame `at` + 1 intact between them
    kId3v2Before,   // an ID3v2 tag of `bytes` bytes (zeros inside) before every `at`-th frame
    kJunkBeforeAll, // `bytes` junk bytes (no sync pattern) before every `at`-th frame
    kZeroHole,      // `bytes` zero bytes before frame `at`
    kFalseInCut,    // the last frame cut to 300 bytes, with a 32 kbit/s header of the stream at its byte 40
    kGlued,         // the fixture `glued` appended, a 32 kbit/s header of the first stream 300 bytes before the end
    kDeleted,       // `bytes` bytes deleted from byte 100 of frame `at` on
    kFlippedBits,   // bits flipped at bytes 220 and 333 (Xing frame, after its LAME extension) and 388 (the
                    // main data offset of the frame after it)
};

// What follows the frames (before any ID3v1 tag).
enum class Tail {
    kNone,
    kApeFooterOnly, // an APEv2 tag of one short item without its optional header
    kApe3k,         // an APEv2 tag with header and footer, 3 KB in all
    kZeros1500,     // 1,500 zero bytes
};

struct DamageCase {
    const char *name;
    const char *fixture;
    Damage damage;
    int at;
    int count;
    bool id3v1; // a 128-byte ID3v1 tag appended
    int64_t mpg123_frames;
    // What plays where mpg123 is not the answer (see the case); -1: mpg123's.
    int64_t frames;
    // The CBR shortcut takes the Info frame's count for a file of the
    // right size, so the length at open is the undamaged file's; the end of
    // the stream corrects it.
    bool length_right_at_end_only;
    int bytes = 0;  // of the damage kinds that insert or delete bytes
    int repeat = 1; // the fixture's frames this many times over (a file without Info frame)
    Tail tail = Tail::kNone;
    const char *glued = nullptr;
    int info_frames = -1;  // the Info frame's frame count set to this
    int info_padding = -1; // the Info frame's LAME padding set to this
};

static const DamageCase kDamageCases[] = {
    {"whole, Info", "stereo44_cbr192", Damage::kNone, 0, 0, false, 66150, -1, false},
    {"whole, Xing", "stereo48_vbr", Damage::kNone, 0, 0, false, 72000, -1, false},
    {"junk between frames, Info", "stereo44_cbr192", Damage::kJunkBefore, 30, 0, false, 66150, -1, false},
    {"junk between frames, no Info", "stereo44_noinfo", Damage::kJunkBefore, 30, 0, false, 67968, -1, false},
    {"byte duplicated inside a frame, Xing", "stereo48_vbr", Damage::kDuplicateByte, 30, 0, false, 72000, -1, false},
    {"byte duplicated inside a frame, no Info", "stereo44_noinfo", Damage::kDuplicateByte, 30, 0, false, 67968, -1,
     false},
    {"zeroed header, Xing", "stereo48_vbr", Damage::kZeroHeader, 30, 0, false, 71471, -1, false},
    {"zeroed header, Info", "stereo44_cbr192", Damage::kZeroHeader, 30, 0, false, 65711, -1, true},
    // mpg123 resyncs onto a false header of another layer and rate inside
    // the damaged frame and decodes it ("Frankenstein stream"): only the
    // frame whose header is gone is lost.
    {"zeroed header, no Info", "stereo44_noinfo", Damage::kZeroHeader, 30, 0, false, 63936, 58 * 1152, false},
    {"one frame", "stereo44_noinfo", Damage::kFrames, 10, 1, false, 0, -1, false},
    {"one frame, ID3v1", "stereo44_noinfo", Damage::kFrames, 10, 1, true, 0, -1, false},
    {"two frames", "stereo44_noinfo", Damage::kFrames, 10, 2, false, 2304, -1, false},
    {"two frames, ID3v1", "stereo44_noinfo", Damage::kFrames, 10, 2, true, 2304, -1, false},
    {"three frames", "stereo44_noinfo", Damage::kFrames, 10, 3, false, 3456, -1, false},
    {"four frames, ID3v1", "stereo44_noinfo", Damage::kFrames, 10, 4, true, 4608, -1, false},
    {"MPEG-2.5, one frame", "stereo8_cbr16", Damage::kFrames, 10, 1, false, 0, -1, false},
    {"MPEG-2.5, two frames", "stereo8_cbr16", Damage::kFrames, 10, 2, false, 1152, -1, false},
    {"MPEG-2.5, three frames, ID3v1", "stereo8_cbr16", Damage::kFrames, 10, 3, true, 1728, -1, false},
    {"MPEG-2.5, Info frame only", "stereo11_cbr64", Damage::kFrames, 0, 1, false, 0, -1, false},
    {"MPEG-2.5, Info and one frame", "stereo11_cbr64", Damage::kFrames, 0, 2, false, 0, -1, false},
    {"MPEG-2.5, Info and two frames, ID3v1", "stereo11_cbr64", Damage::kFrames, 0, 3, true, 47, -1, false},
    {"MPEG-2.5, Info, cut inside the last frame", "stereo11_cbr64", Damage::kCutEnd, 0, 0, false, 16175, -1, false},
    {"Info frame only", "stereo44_cbr192", Damage::kFrames, 0, 1, false, 0, -1, false},
    {"Info frame only, ID3v1", "stereo44_cbr192", Damage::kFrames, 0, 1, true, 0, -1, false},
    {"Info and one frame", "stereo44_cbr192", Damage::kFrames, 0, 2, false, 47, -1, false},
    {"Info and one frame, ID3v1", "stereo44_cbr192", Damage::kFrames, 0, 2, true, 47, -1, false},
    {"Info and two frames", "stereo44_cbr192", Damage::kFrames, 0, 3, false, 1199, -1, false},
    {"Info and three frames, ID3v1", "stereo44_cbr192", Damage::kFrames, 0, 4, true, 2351, -1, false},
    {"Info, cut inside the last frame", "stereo44_cbr192", Damage::kCutEnd, 0, 0, false, 65711, -1, false},
    {"Info, cut after frame 40 of 60", "stereo44_cbr192", Damage::kFrames, 0, 40, false, 43823, -1, false},
    {"Xing, cut inside frame 35 of 65", "stereo48_vbr", Damage::kCutInside, 35, 0, false, 38063, -1, false},
    // The skip limit holds for one run of skipped bytes, not for the file.
    {"30 KB ID3v2 tag every 40 frames", "stereo44_noinfo", Damage::kId3v2Before, 40, 0, false, 543744, -1, false, 30000,
     8},
    {"1,000 junk bytes every third frame", "stereo44_noinfo", Damage::kJunkBeforeAll, 3, 0, false, 951552, -1, false,
     1000, 14},
    // mpg123 gives up after 1 KB of zeros; a run of more than 256 KiB ends
    // the stream here, and the length at open says so.
    {"hole of 300,000 zero bytes", "stereo44_noinfo", Damage::kZeroHole, 30, 0, false, 34560, -1, false, 300000},
    {"hole of 200,000 zero bytes", "stereo44_noinfo", Damage::kZeroHole, 30, 0, false, 34560, 67968, false, 200000},
    {"APEv2 tag without header", "stereo44_noinfo", Damage::kNone, 0, 0, false, 67968, -1, false, 0, 1,
     Tail::kApeFooterOnly},
    {"two frames, 3 KB APEv2 tag", "stereo44_noinfo", Damage::kFrames, 10, 2, false, 2304, -1, false, 0, 1,
     Tail::kApe3k},
    {"two frames, 1,500 zero bytes", "stereo44_noinfo", Damage::kFrames, 10, 2, false, 2304, -1, false, 0, 1,
     Tail::kZeros1500},
    {"false header inside the cut last frame", "stereo44_noinfo", Damage::kFalseInCut, 0, 0, false, 66816, -1, false},
    // Of glued streams only the first plays (mpg123 plays the other rate too).
    {"48 kHz stream glued on, false header at its end", "stereo44_noinfo", Damage::kGlued, 0, 0, false, 142848, 67968,
     false, 0, 1, Tail::kNone, "stereo48_vbr"},
    {"mono stream glued on, false header at its end", "stereo44_cbr192", Damage::kGlued, 0, 0, false, 100710, 66150,
     false, 0, 1, Tail::kNone, "mono44_cbr128"},
    // A padding past the first audio frame cuts nothing off the end.
    {"Info counting two frames, LAME padding 3000", "stereo44_cbr192", Damage::kFrames, 0, 3, false, 1199, -1, false, 0,
     1, Tail::kNone, nullptr, 2, 3000},
    // mpg123 loses more here, as in "zeroed header, no Info" above.
    {"intact frame between two zeroed headers", "stereo44_noinfo", Damage::kZeroHeaders, 30, 0, false, 63936, 65664,
     false},
    // The frame after a deletion reaches back into its bit reservoir, which
    // the deletion took: decoded from the bytes before, it bursts past 2.0.
    {"300 bytes deleted inside a frame, Xing", "stereo48_vbr", Damage::kDeleted, 30, 0, false, 71471, -1, false, 300},
    // mpg123 resyncs onto a false header there and loses more.
    {"12 bytes deleted inside a frame, no Info", "stereo44_noinfo", Damage::kDeleted, 30, 0, false, 64896, 66816, false,
     12},
    // Its size still fits the Info frame's count: the length at open is
    // the undamaged file's. mpg123 resyncs onto a false header and loses more.
    {"12 bytes deleted inside a frame, Info", "stereo44_cbr192", Damage::kDeleted, 30, 0, false, 65190, 65711, true,
     12},
    // Fed to the decoder, the Xing frame's damaged bytes became a burst of
    // 15.6 in the frame after it; a gapless decoder never decodes that frame.
    {"bits flipped in the Xing frame and the next, Xing", "stereo48_vbr", Damage::kFlippedBits, 0, 0, false, 72000, -1,
     false},
    // A count of 0 turns the trimming off: only the Info frame is dropped.
    {"Info frame counting 0 frames", "stereo44_cbr192", Damage::kNone, 0, 0, false, 67968, -1, false, 0, 1, Tail::kNone,
     nullptr, 0},
};

static void append_le32(Bytes *to, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        to->push_back((uint8_t)(v >> shift));
}

// An APEv2 tag of one item whose value has value_bytes bytes: header (when
// asked for), the item, footer.
static Bytes ape_tag(bool with_header, size_t value_bytes) {
    Bytes item;
    append_le32(&item, (uint32_t)value_bytes);
    append_le32(&item, 0);
    const char key[] = "Title";
    item.insert(item.end(), key, key + sizeof(key));
    item.resize(item.size() + value_bytes, 'a');
    auto ape_block = [&](uint32_t flags) {
        Bytes block = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
        append_le32(&block, 2000);
        append_le32(&block, (uint32_t)item.size() + 32);
        append_le32(&block, 1);
        append_le32(&block, flags);
        block.resize(32, 0);
        return block;
    };
    // Flags: bit 31 the tag has a header, bit 29 this block is the header.
    Bytes tag = with_header ? ape_block(0xA0000000u) : Bytes();
    tag.insert(tag.end(), item.begin(), item.end());
    Bytes footer = ape_block(with_header ? 0x80000000u : 0u);
    tag.insert(tag.end(), footer.begin(), footer.end());
    return tag;
}

// The byte offset of the Info frame's frame count (its Xing flags hold
// bit 0) and of its LAME extension; 0 when absent.
static void info_fields(const Bytes &file, size_t *count_at, size_t *extension_at) {
    MpegFrameHeader h;
    *count_at = *extension_at = 0;
    if (file.size() < 4 || !mpeg_parse_header(&h, mpeg_header_word(file.data())))
        return;
    size_t p = 4 + (h.lsf ? (h.channels == 1 ? 9 : 17) : (h.channels == 1 ? 17 : 32));
    if (p + 8 > file.size() || (memcmp(&file[p], "Info", 4) != 0 && memcmp(&file[p], "Xing", 4) != 0))
        return;
    uint32_t flags = mpeg_header_word(&file[p + 4]);
    p += 8;
    if (flags & 1) {
        *count_at = p;
        p += 4;
    }
    p += (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
    *extension_at = p;
}

// A 32 kbit/s header word of the stream headed by `word`: it agrees with
// the stream's headers, but is none of its frames.
static uint32_t false_header(uint32_t word) {
    return (word & ~0xF200u) | 0x1000u;
}

static void put_be32(Bytes *b, size_t at, uint32_t word) {
    for (int i = 0; i < 4; i++)
        (*b)[at + (size_t)i] = (uint8_t)(word >> (24 - 8 * i));
}

static Bytes damaged_file(const DamageCase &c, const Bytes &fixture) {
    Bytes good;
    for (int i = 0; i < c.repeat; i++)
        good.insert(good.end(), fixture.begin(), fixture.end());
    std::vector<size_t> offsets = mp3_test_frame_offsets(good);
    auto frame_start = [&](int i) { return i < (int)offsets.size() ? offsets[(size_t)i] : good.size(); };
    size_t at = frame_start(c.at);
    // Neighbouring bytes 37 apart: never 0xFF followed by 0xE0 or more.
    Bytes junk((size_t)(c.damage == Damage::kJunkBefore ? 100 : c.bytes));
    for (size_t i = 0; i < junk.size(); i++)
        junk[i] = (uint8_t)(i * 37 + 11);
    // Before every `at`-th frame but the first.
    auto insert_before_frames = [&](const Bytes &piece) {
        Bytes b;
        for (size_t i = 0; i < offsets.size(); i++) {
            if (i > 0 && i % (size_t)c.at == 0)
                b.insert(b.end(), piece.begin(), piece.end());
            b.insert(b.end(), good.begin() + (long)offsets[i], good.begin() + (long)frame_start((int)i + 1));
        }
        return b;
    };
    Bytes b = good;
    switch (c.damage) {
    case Damage::kNone: break;
    case Damage::kJunkBefore: b.insert(b.begin() + (long)at, junk.begin(), junk.end()); break;
    case Damage::kDuplicateByte: b.insert(b.begin() + (long)(at + 100), b[at + 100]); break;
    case Damage::kZeroHeader: std::fill(b.begin() + (long)at, b.begin() + (long)(at + 4), 0); break;
    case Damage::kFrames: b.assign(good.begin() + (long)at, good.begin() + (long)frame_start(c.at + c.count)); break;
    case Damage::kCutInside: b.resize(at + 200); break;
    case Damage::kCutEnd: b.resize(b.size() - 100); break;
    case Damage::kZeroHeaders:
        std::fill(b.begin() + (long)at, b.begin() + (long)(at + 4), 0);
        std::fill(b.begin() + (long)frame_start(c.at + 2), b.begin() + (long)(frame_start(c.at + 2) + 4), 0);
        break;
    case Damage::kId3v2Before: {
        Bytes tag((size_t)c.bytes, 0);
        uint32_t body = (uint32_t)c.bytes - 10;
        const uint8_t header[10] = {'I',
                                    'D',
                                    '3',
                                    3,
                                    0,
                                    0,
                                    (uint8_t)(body >> 21 & 127),
                                    (uint8_t)(body >> 14 & 127),
                                    (uint8_t)(body >> 7 & 127),
                                    (uint8_t)(body & 127)};
        memcpy(tag.data(), header, 10);
        b = insert_before_frames(tag);
        break;
    }
    case Damage::kJunkBeforeAll: b = insert_before_frames(junk); break;
    case Damage::kZeroHole: b.insert(b.begin() + (long)at, (size_t)c.bytes, 0); break;
    case Damage::kFalseInCut: {
        size_t last = offsets.back();
        b.resize(last + 300);
        put_be32(&b, last + 40, false_header(mpeg_header_word(&b[last])));
        break;
    }
    case Damage::kGlued: {
        Bytes other = read_bytes(fixture_path(c.glued));
        b.insert(b.end(), other.begin(), other.end());
        put_be32(&b, b.size() - 300, false_header(mpeg_header_word(&good[offsets.back()])));
        break;
    }
    case Damage::kFlippedBits:
        b[220] ^= 4;
        b[333] ^= 2;
        b[388] ^= 1;
        break;
    case Damage::kDeleted: b.erase(b.begin() + (long)(at + 100), b.begin() + (long)(at + 100 + (size_t)c.bytes)); break;
    }
    size_t count_at = 0, extension_at = 0;
    info_fields(b, &count_at, &extension_at);
    if (c.info_frames >= 0 && count_at > 0)
        put_be32(&b, count_at, (uint32_t)c.info_frames);
    if (c.info_padding >= 0 && extension_at > 0) {
        b[extension_at + 22] = (uint8_t)((b[extension_at + 22] & 0xF0) | (c.info_padding >> 8 & 15));
        b[extension_at + 23] = (uint8_t)c.info_padding;
    }
    Bytes tail;
    switch (c.tail) {
    case Tail::kNone: break;
    case Tail::kApeFooterOnly: tail = ape_tag(false, 3); break;
    case Tail::kApe3k: tail = ape_tag(true, 3000 - 64 - 14); break;
    case Tail::kZeros1500: tail.assign(1500, 0); break;
    }
    b.insert(b.end(), tail.begin(), tail.end());
    if (c.id3v1) {
        Bytes tag(128, 0);
        memcpy(tag.data(), "TAGShort", 8);
        b.insert(b.end(), tag.begin(), tag.end());
    }
    return b;
}

// The largest magnitude among the samples.
static double peak_of(const std::vector<double> &samples) {
    double peak = 0;
    for (double x : samples)
        peak = std::max(peak, fabs(x));
    return peak;
}

TEST(Mp3Plugin, ShortCutAndDamagedFilesPlayWhatAGaplessDecodeGives) {
    printf("  %-44s %7s %7s %7s %7s %6s %6s\n", "case", "mpg123", "played", "open", "end", "peak", "ours");
    int number = 0;
    for (const DamageCase &c : kDamageCases) {
        SCOPED_TRACE(c.name);
        Bytes good = read_bytes(fixture_path(c.fixture));
        ASSERT_FALSE(good.empty());
        MpegFrameHeader first;
        ASSERT_GT(count_frames(good, &first), 20);
        int rate = first.sample_rate;
        set_device(rate, 2);
        // A name of its own per case (in the working folder, where
        // libmpg123 opens it by its narrow name): no frame index is shared.
        std::string path = "mp3_damaged_" + std::to_string(number++) + ".mp3";
        Bytes file = damaged_file(c, good);
        FILE *out = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, out);
        ASSERT_EQ(file.size(), fwrite(file.data(), 1, file.size(), out));
        fclose(out);

        std::vector<double> reference_samples = library_gapless_decode(path);
        int64_t reference = (int64_t)reference_samples.size() / first.channels;
        EXPECT_EQ(c.mpg123_frames, reference) << "libmpg123 on the same bytes";
        int64_t played = 0, announced = 0, at_end = 0;
        double peak = 0;
        InputSource *source = open_input_for_file(path.c_str());
        if (source) {
            EXPECT_EQ(first.channels, source->GetChannelCount());
            announced = llround(source->GetLength() * rate);
            std::vector<double> samples = input_read_all(source);
            played = (int64_t)samples.size() / first.channels;
            peak = peak_of(samples);
            at_end = llround(source->GetLength() * rate);
            EXPECT_EQ(source->GetLength(), source->GetPosition());
            source->Destroy(1);
        }
        double reference_peak = peak_of(reference_samples);
        printf("  %-44s %7lld %7lld %7lld %7lld %6.3f %6.3f\n", c.name, (long long)c.mpg123_frames, (long long)played,
               (long long)announced, (long long)at_end, reference_peak, peak);
        // Nothing decoded from skipped bytes: damage sounds no louder than in
        // mpg123, whose output stays near the fixtures' -6 dBFS.
        EXPECT_LE(peak, std::max(reference_peak, 0.5) + 0.1) << "a burst after the damage";
        EXPECT_EQ(c.frames >= 0 ? c.frames : c.mpg123_frames, played);
        EXPECT_NEAR((double)played, (double)at_end, 1.0) << "the length is what played";
        if (!c.length_right_at_end_only) {
            EXPECT_NEAR((double)played, (double)announced, 1.0) << "the length at open is what plays";
        }
        // A file with nothing to play is refused rather than opened empty,
        // unless its frames are all taken by the encoder delay.
        if (played == 0 && c.damage == Damage::kFrames && c.count == 1) {
            EXPECT_EQ(nullptr, source);
        }
        remove(path.c_str());
    }
    set_device(48000, 2);
}

// An APEv2 tag followed by an ID3v1 tag: the last frame is decoded like
// every other, so the file gives what the untagged one gives.
TEST(Mp3Plugin, LastFrameBeforeApeAndId3v1TagsIsKept) {
    set_device(44100, 2);
    Bytes audio = read_bytes(fixture_path("stereo44_cbr192"));
    Bytes ape = ape_tag(true, 3);
    Bytes v1(128, 0);
    memcpy(v1.data(), "TAGTitle", 8);
    Bytes tagged = audio;
    tagged.insert(tagged.end(), ape.begin(), ape.end());
    tagged.insert(tagged.end(), v1.begin(), v1.end());

    std::vector<double> plain, with_tags;
    for (int round = 0; round < 2; round++) {
        std::string path = write_file(round == 0 ? "untagged.mp3" : "ape_v1.mp3", round == 0 ? audio : tagged);
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        (round == 0 ? plain : with_tags) = input_read_all(source);
        source->Destroy(1);
        test_delete_file(path);
    }
    EXPECT_EQ(llround(kFixtureSeconds * 44100) * 2, (int64_t)plain.size());
    EXPECT_TRUE(plain == with_tags);
    set_device(48000, 2);
}

// At equal rates nothing is resampled: exactly the gapless length, 1.5 s.
// A read that asks for more than is left gets the rest, then 0.
TEST(Mp3Plugin, EqualRatesAndTheLastRead) {
    set_device(44100, 2);
    std::string path = fixture_path("stereo44_cbr192");
    int64_t doubles = llround(kFixtureSeconds * 44100) * 2;
    InputSource *source = open_input_for_file(path.c_str());
    ASSERT_NE(nullptr, source);
    std::vector<double> buffer((size_t)doubles);
    EXPECT_EQ((int)(doubles - 6), source->Read(buffer.data(), (int)(doubles - 6)));
    EXPECT_EQ(6, source->Read(buffer.data(), 4096));
    EXPECT_DOUBLE_EQ(source->GetLength(), source->GetPosition());
    EXPECT_EQ(0, source->Read(buffer.data(), 4096));
    EXPECT_EQ(0, source->Read(buffer.data(), 1));
    source->Destroy(1);

    source = open_input_for_file(path.c_str());
    ASSERT_NE(nullptr, source);
    std::vector<double> out = input_read_all(source, 1000);
    EXPECT_EQ(doubles, (int64_t)out.size());
    source->Destroy(1);
    set_device(48000, 2);
}

// Every resample mode of the preferences gives the length and the tone.
TEST(Mp3Plugin, EveryResampleMode) {
    std::string path = fixture_path("mono32_cbr64");
    int64_t native_frames = llround(kFixtureSeconds * 32000);
    for (int mode = 0; mode <= 6; mode++) {
        SCOPED_TRACE(mode);
        set_device(44100, mode);
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        std::vector<double> out = input_read_all(source);
        EXPECT_NEAR((double)llround(native_frames * 44100.0 / 32000.0), (double)out.size(), 1.0);
        double frequency = 0, rms = 0;
        measure(out, 1, 0, 13230, 57330, 44100.0, &frequency, &rms);
        EXPECT_NEAR(440.0, frequency, 4.4);
        EXPECT_NEAR(0.5 / sqrt(2.0), rms, 0.03);
        source->Destroy(1);
    }
    set_device(48000, 2);
}

// Each disk read mode of the preferences reads the same samples.
TEST(Mp3Plugin, EveryDiskReadMode) {
    std::string path = fixture_path("stereo48_vbr");
    std::vector<double> reference;
    for (int mode : {2, -1, 0, 1}) {
        SCOPED_TRACE(mode);
        set_device(48000, 2, mode);
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        std::vector<double> out = input_read_all(source);
        if (reference.empty())
            reference = out;
        EXPECT_EQ(reference, out);
        source->Destroy(1);
    }
    set_device(48000, 2);
}

// Two threads open, read and close sources of the same two files at once:
// they share each file's frame index and get the same samples every time.
TEST(Mp3Plugin, TwoThreadsDecodeTheSameFilesAtOnce) {
    set_device(48000, 2);
    std::string paths[2] = {fixture_path("stereo44_cbr192"), fixture_path("mono16_cbr32")};
    size_t expected[2];
    for (int i = 0; i < 2; i++) {
        InputSource *source = open_input_for_file(paths[i].c_str());
        ASSERT_NE(nullptr, source);
        expected[i] = input_read_all(source).size();
        source->Destroy(1);
    }
    // Each thread takes the files in turn, the second starting with the other.
    InputDecodeFile files[2] = {{paths[0], nullptr, expected[0]}, {paths[1], nullptr, expected[1]}};
    InputDecodeJob first{{files[0], files[1]}, 6};
    InputDecodeJob second{{files[1], files[0]}, 6};
    input_decode_on_two_threads(&first, &second);
    EXPECT_TRUE(first.ok);
    EXPECT_TRUE(second.ok);
}

// ID3v2 and ID3v1 tags around real audio: the getters, and the audio range
// that leaves the decoded length unchanged.
static Bytes syncsafe_header(int major, size_t size) {
    Bytes header = {'I', 'D', '3', (uint8_t)major, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7)
        header.push_back((uint8_t)((size >> shift) & 0x7F));
    return header;
}

static Bytes v23_frame(const char *id, const Bytes &content) {
    Bytes frame(id, id + 4);
    uint32_t n = (uint32_t)content.size();
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.push_back((uint8_t)(n >> shift));
    frame.push_back(0);
    frame.push_back(0);
    frame.insert(frame.end(), content.begin(), content.end());
    return frame;
}

static Bytes latin1(const char *text) {
    Bytes content(1 + strlen(text), 0);
    std::copy(text, text + strlen(text), content.begin() + 1);
    return content;
}

TEST(Mp3Plugin, TagsReachTheGetters) {
    Bytes audio = read_bytes(fixture_path("stereo22_vbr"));

    // UTF-16 with a little-endian mark: "\u03a9\u03bc" (Greek).
    Bytes artist = {1, 0xFF, 0xFE, 0xA9, 0x03, 0xBC, 0x03};
    Bytes comm_eng = {0, 'e', 'n', 'g', 0, 'h', 'i', 'd', 'd', 'e', 'n'};
    Bytes comm_xxx = {0, 'X', 'X', 'X', 0, 's', 'h', 'o', 'w', 'n'};
    Bytes body;
    for (const Bytes &frame :
         {v23_frame("TIT2", latin1("A")), v23_frame("TPE1", artist), v23_frame("TCON", latin1("(17)")),
          v23_frame("COMM", comm_eng), v23_frame("COMM", comm_xxx)})
        body.insert(body.end(), frame.begin(), frame.end());
    body.resize(body.size() + 100, 0);
    Bytes file = syncsafe_header(3, body.size());
    file.insert(file.end(), body.begin(), body.end());
    file.insert(file.end(), audio.begin(), audio.end());
    Bytes v1(128, 0);
    memcpy(v1.data(), "TAGB", 4);
    memcpy(v1.data() + 63, "Album", 5);
    memcpy(v1.data() + 93, "2004", 4);
    v1[126] = 3;
    v1[127] = 200;
    file.insert(file.end(), v1.begin(), v1.end());
    std::string path = write_file("tagged.mp3", file);

    TagSource *tag = open_tag_for_file(path.c_str());
    ASSERT_NE(nullptr, tag);
    EXPECT_STREQ("MP3", tag->GetType());
    expect_tag_texts(tag, "A", "\xce\xa9\xce\xbc", "Album", "Rock", "3", "2004", "shown");
    EXPECT_EQ((int64_t)file.size(), tag->GetFileSize());
    EXPECT_STREQ("tagged.mp3", tag->GetFileNamePart());
    tag->SetTitle("changed");
    EXPECT_STREQ("A", tag->GetTitle());
    tag->Destroy(1);

    InputSource *source = open_input_for_file(path.c_str());
    ASSERT_NE(nullptr, source);
    EXPECT_DOUBLE_EQ(kFixtureSeconds, source->GetLength());
    std::vector<double> out = input_read_all(source);
    EXPECT_NEAR(kFixtureSeconds * 48000.0, (double)out.size() / 2, 1.0);
    source->Destroy(1);

    // Only an ID3v2.2 tag: its three-letter frames reach no getter.
    Bytes v22_body = {'T', 'T', '2', 0, 0, 2, 0, 'X', 'T', 'P', '1', 0, 0, 2, 0, 'Y', 0, 0, 0, 0};
    Bytes v22 = syncsafe_header(2, v22_body.size());
    v22.insert(v22.end(), v22_body.begin(), v22_body.end());
    v22.insert(v22.end(), audio.begin(), audio.end());
    path = write_file("v22.mp3", v22);
    tag = open_tag_for_file(path.c_str());
    ASSERT_NE(nullptr, tag);
    const char *texts[] = {tag->GetTitle(), tag->GetArtist(), tag->GetAlbum(),  tag->GetGenre(),
                           tag->GetTrack(), tag->GetYear(),   tag->GetComment()};
    for (const char *text : texts)
        EXPECT_STREQ("", text);
    tag->Destroy(1);
    test_delete_file(path);
    test_delete_file(g_env.root + "tagged.mp3");
}

TEST(Mp3Plugin, ExtensionsAndMissingFiles) {
    expect_extension_rule(g_env.root, read_bytes(fixture_path("mono44_cbr128")), ".mp3", {".mp2"});
}

TEST(Mp3Plugin, BadInputNeverCrashesNorHangs) {
    set_device(48000, 2);
    Bytes good = read_bytes(fixture_path("stereo44_cbr192"));
    Bytes other_rate = read_bytes(fixture_path("stereo48_vbr"));
    ASSERT_FALSE(good.empty());
    // Every frame's samples: the most any damage can leave (one that
    // destroys the Info frame ends the trimming). The good file itself gives
    // its gapless 1.5 s, 96 % of it.
    MpegFrameHeader first;
    int64_t good_sample_count = llround(count_frames(good, &first) * 1152 * 48000.0 / 44100.0) * 2 + 2;

    std::vector<BadInputCase> cases = bad_input_common_cases();
    cases.push_back(
        {"garbage only: 300 KB of zeros", [](const Bytes &) { return Bytes(300000, 0); }, bad_input_refused()});
    // The frame index finds the first frame past any amount of garbage, and
    // decoding starts there: all of the good file's gapless length.
    cases.push_back({"garbage, then the file",
                     [](const Bytes &g) {
                         Bytes b(300000 + g.size(), 0);
                         std::copy(g.begin(), g.end(), b.begin() + 300000);
                         return b;
                     },
                     bad_input_keeps(0.95)});
    cases.push_back({"cut inside the last frame", [](const Bytes &g) { return bad_input_prefix(g, g.size() - 300); },
                     bad_input_keeps(0.9)});
    cases.push_back({"a second rate after the first",
                     [other_rate](const Bytes &g) {
                         Bytes b = g;
                         b.insert(b.end(), other_rate.begin(), other_rate.end());
                         return b;
                     },
                     bad_input_keeps(0.9)});
    cases.push_back({"noise over the middle frames", [](const Bytes &g) {
                         Bytes b = g;
                         Bytes noise = bad_input_noise(4000, 9);
                         std::copy(noise.begin(), noise.end(), b.begin() + (long)(b.size() / 2));
                         return b;
                     }});
    cases.push_back({"ID3v2 tag claiming more than the file", [](const Bytes &g) {
                         Bytes b = syncsafe_header(3, 0x0FFFFFFF);
                         b.insert(b.end(), g.begin(), g.end());
                         return b;
                     }});
    cases.push_back({"APEv2 footer claiming 2 GB",
                     [](const Bytes &g) {
                         Bytes b = g;
                         const char footer[] = "APETAGEX";
                         b.insert(b.end(), footer, footer + 8);
                         uint32_t fields[] = {2000, 0x7FFFFFF0u, 5, 0};
                         for (uint32_t v : fields)
                             for (int shift = 0; shift < 32; shift += 8)
                                 b.push_back((uint8_t)(v >> shift));
                         b.resize(b.size() + 8, 0);
                         return b;
                     },
                     bad_input_keeps(0.9)});
    // Every header rewritten: Layer I, free format (bitrate index 0).
    std::vector<size_t> offsets = mp3_test_frame_offsets(good);
    auto rewrite_headers = [offsets](int byte, uint8_t keep_mask, uint8_t set_bits) {
        return [=](const Bytes &g) {
            Bytes b = g;
            for (size_t offset : offsets)
                b[offset + (size_t)byte] = (uint8_t)((b[offset + (size_t)byte] & keep_mask) | set_bits);
            return b;
        };
    };
    cases.push_back({"every header Layer I", rewrite_headers(1, 0xF9, 0x06), bad_input_refused()});
    cases.push_back({"every header free format", rewrite_headers(2, 0x0F, 0x00), bad_input_refused()});
    // Two agreeing Layer III headers (128 kbit/s at 44100 Hz: 417 bytes
    // apart) inside the audio of a Layer I file, as chance puts them there in
    // one file of about twenty: no stream starts at a pair.
    auto layer1_with_false_pair = [rewrite = rewrite_headers(1, 0xF9, 0x06)](const Bytes &g) {
        Bytes b = rewrite(g);
        const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x00};
        for (size_t at : {b.size() / 2, b.size() / 2 + 417})
            std::copy(header, header + 4, b.begin() + (long)at);
        return b;
    };
    cases.push_back({"Layer I audio holding two false headers", layer1_with_false_pair, bad_input_refused()});
    for (const BadInputCase &bad_case : cases) {
        SCOPED_TRACE(bad_case.name);
        BadInputOutcome outcome = bad_input_run(bad_case, good, g_env.root + "bad.mp3", good_sample_count * 4);
        ASSERT_TRUE(outcome.written);
        expect_bad_input_survived(bad_case, outcome);
        expect_bad_input_columns(bad_case, outcome, good_sample_count);
        printf("  %-40s input %-3s tag %-3s doubles %lld\n", bad_case.name.c_str(), outcome.input_opened ? "yes" : "no",
               outcome.tag_opened ? "yes" : "no", (long long)outcome.sample_count);
    }
}
