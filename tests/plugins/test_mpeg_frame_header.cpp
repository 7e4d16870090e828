// MPEG frame header parse, samples per frame and header comparison.
#include <gtest/gtest.h>
#include <string.h>

#include "plugins/mp3/mpeg_frame_header.h"

namespace {

// Version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved.
// Layer bits: 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved.
enum {
    // These are the raw two-bit field values that header_word shifts into place, not version or
    // layer numbers. kVersionReserved and kLayerReserved exist only to build words the parser must
    // refuse.
    kMpeg1 = 3,
    kMpeg2 = 2,
    kMpeg25 = 0,
    kVersionReserved = 1
};
enum {
    kLayerI = 3,
    kLayerII = 2,
    kLayerIII = 1,
    kLayerReserved = 0
};

// Packs a header word with the 11 sync bits at the top, version at bits 19–20, layer at 17–18, bit
// 16 set, bitrate index at 12–15, sample-rate bits at 10–11, padding at bit 9 and mode at 6–7, and
// the low six bits zero. Nothing masks the arguments, so each must fit its field. Example:
// header_word(kMpeg1, kLayerIII, 9, 0, 0, 0) is 0xFFE00000 | 0x180000 | 0x20000 | 0x10000 | 0x9000
// = 0xFFFB9000.
uint32_t header_word(int version, int layer, int bitrate_index, int rate_bits, int padding, int mode) {
    return 0xFFE00000u | (uint32_t)version << 19 | (uint32_t)layer << 17 | 1u << 16 | (uint32_t)bitrate_index << 12 |
           (uint32_t)rate_bits << 10 | (uint32_t)padding << 9 | (uint32_t)mode << 6;
}

// Holds the expected parse results for one word. rate_index indexes g_mpeg_sample_rates across all
// versions: 0–2 are MPEG-1, 3–5 MPEG-2 and 6–8 MPEG-2.5 in these cases. frame_bytes is the frame
// length minus the 4-byte header.
struct ParseCase {
    const char *name;
    uint32_t word;
    int channels;
    bool lsf;
    int layer;
    int rate_index;
    int sample_rate;
    int frame_bytes;
    int samples_per_frame;
};

TEST(MpegFrameHeader, ParsesLayersIIAndIIIOfEveryVersion) {
    // Layer II keeps the 144000 factor at every version. For mpeg2 L2 64k 22050, 144000 x 64 /
    // 22050 = 417.96, which gives 417 and then 413 after the header, still with 1152 samples;
    // Layer III at MPEG-2 and 2.5 halves both. Padding adds one byte: 144000 x 64 / 24000 = 384,
    // then 380 + 1 = 381.
    const ParseCase cases[] = {
        // 144000 x 128 / 44100 = 417.96 -> 417 bytes, 413 after the header
        {"mpeg1 L3 128k 44100", header_word(kMpeg1, kLayerIII, 9, 0, 0, 0), 2, false, 3, 0, 44100, 413, 1152},
        {"mpeg1 L3 128k 44100 padded", header_word(kMpeg1, kLayerIII, 9, 0, 1, 1), 2, false, 3, 0, 44100, 414, 1152},
        {"mpeg1 L3 320k 48000", header_word(kMpeg1, kLayerIII, 14, 1, 0, 2), 2, false, 3, 1, 48000, 956, 1152},
        {"mpeg1 L3 32k 32000 mono", header_word(kMpeg1, kLayerIII, 1, 2, 0, 3), 1, false, 3, 2, 32000, 140, 1152},
        {"mpeg1 L2 384k 48000", header_word(kMpeg1, kLayerII, 14, 1, 0, 0), 2, false, 2, 1, 48000, 1148, 1152},
        {"mpeg1 L2 32k 44100", header_word(kMpeg1, kLayerII, 1, 0, 0, 0), 2, false, 2, 0, 44100, 100, 1152},
        // Layer III at MPEG-2: 144000 x 64 / (22050 x 2) = 208.98 -> 208
        {"mpeg2 L3 64k 22050 mono", header_word(kMpeg2, kLayerIII, 8, 0, 0, 3), 1, true, 3, 3, 22050, 204, 576},
        {"mpeg2 L2 64k 22050", header_word(kMpeg2, kLayerII, 8, 0, 0, 0), 2, true, 2, 3, 22050, 413, 1152},
        {"mpeg2 L3 160k 24000", header_word(kMpeg2, kLayerIII, 14, 1, 0, 1), 2, true, 3, 4, 24000, 476, 576},
        {"mpeg2 L3 8k 16000", header_word(kMpeg2, kLayerIII, 1, 2, 0, 0), 2, true, 3, 5, 16000, 32, 576},
        {"mpeg2.5 L3 32k 11025", header_word(kMpeg25, kLayerIII, 4, 0, 0, 0), 2, true, 3, 6, 11025, 204, 576},
        {"mpeg2.5 L3 64k 12000 padded", header_word(kMpeg25, kLayerIII, 8, 1, 1, 0), 2, true, 3, 7, 12000, 381, 576},
        {"mpeg2.5 L3 8k 8000", header_word(kMpeg25, kLayerIII, 1, 2, 0, 3), 1, true, 3, 8, 8000, 68, 576},
        {"mpeg2.5 L2 8k 8000", header_word(kMpeg25, kLayerII, 1, 2, 0, 0), 2, true, 2, 8, 8000, 140, 1152},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        MpegFrameHeader h;
        // Zeroing first makes any field the parser leaves unset read as 0 rather than leftover
        // stack contents.
        memset(&h, 0, sizeof(h));
        // ASSERT returns from the whole test, so a refused word skips every later case; the checks
        // below are EXPECTs, and all of them report.
        ASSERT_NE(mpeg_parse_header(&h, c.word), 0);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.lsf, c.lsf);
        EXPECT_EQ(h.layer, c.layer);
        EXPECT_EQ(h.rate_index, c.rate_index);
        EXPECT_EQ(g_mpeg_sample_rates[h.rate_index], c.sample_rate);
        EXPECT_EQ(h.sample_rate, c.sample_rate);
        // The mode is expected to be the word's own bits 6–7, copied unchanged.
        EXPECT_EQ(h.mode, (int)(c.word >> 6) & 3);
        EXPECT_EQ(h.frame_bytes, c.frame_bytes);
        EXPECT_EQ(mpeg_samples_per_frame(&h), c.samples_per_frame);
    }
}

TEST(MpegFrameHeader, RefusesWordsTheDecoderDoesNotDecode) {
    struct RejectCase {
        const char *name;
        uint32_t word;
    };
    // "no sync" clears only bit 21, the lowest of the eleven sync bits, so a parser that checked
    // fewer sync bits would accept it. "free format" is bitrate index 0.
    const RejectCase cases[] = {
        {"layer I", header_word(kMpeg1, kLayerI, 9, 0, 0, 0)},
        {"reserved layer", header_word(kMpeg1, kLayerReserved, 9, 0, 0, 0)},
        {"free format", header_word(kMpeg1, kLayerIII, 0, 0, 0, 0)},
        {"bitrate index 15", header_word(kMpeg1, kLayerIII, 15, 0, 0, 0)},
        {"sample-rate index 3", header_word(kMpeg1, kLayerIII, 9, 3, 0, 0)},
        {"mpeg2.5 sample-rate index 3", header_word(kMpeg25, kLayerIII, 9, 3, 0, 0)},
        {"reserved version", header_word(kVersionReserved, kLayerIII, 9, 0, 0, 0)},
        {"no sync", header_word(kMpeg1, kLayerIII, 9, 0, 0, 0) & 0xFFDFFFFFu},
        {"zero word", 0},
    };
    for (const RejectCase &c : cases) {
        SCOPED_TRACE(c.name);
        MpegFrameHeader h;
        // A nonzero fill pattern makes any write the parser does on a refused word show up in the
        // memcmp below, even a write of zero.
        memset(&h, 0x5A, sizeof(h));
        MpegFrameHeader before = h;
        EXPECT_EQ(mpeg_parse_header(&h, c.word), 0);
        EXPECT_EQ(memcmp(&h, &before, sizeof(h)), 0) << "a refused word must leave the record as it was";
    }
}

TEST(MpegFrameHeader, ReadsTheWordBigEndian) {
    // The first byte must land in the top eight bits of the word.
    const unsigned char bytes[4] = {0xFF, 0xFB, 0x90, 0x64};
    EXPECT_EQ(mpeg_header_word(bytes), 0xFFFB9064u);
}

TEST(MpegFrameHeader, HeadersDifferOnlyInVersionLayerRateOrMononess) {
    const uint32_t base = header_word(kMpeg1, kLayerIII, 9, 0, 0, 0); // stereo
    struct DifferCase {
        const char *name;
        uint32_t a;
        uint32_t b;
        bool differ;
    };
    // These cases show which fields count: version, layer, sample-rate index, and whether mode is
    // 3 (single channel). Bitrate, padding, protection bit 16, emphasis bits 0–1, mode extension
    // bits 4–5 and the choice among modes 0–2 do not count.
    const DifferCase cases[] = {
        {"same word", base, base, false},
        {"bitrate index", base, header_word(kMpeg1, kLayerIII, 14, 0, 0, 0), false},
        {"padding bit", base, header_word(kMpeg1, kLayerIII, 9, 0, 1, 0), false},
        {"stereo vs joint stereo", base, header_word(kMpeg1, kLayerIII, 9, 0, 0, 1), false},
        {"joint stereo vs dual channel", header_word(kMpeg1, kLayerIII, 9, 0, 0, 1),
         header_word(kMpeg1, kLayerIII, 9, 0, 0, 2), false},
        {"protection and emphasis bits", base, (base & ~0x10000u) | 0x3u, false},
        {"mode extension", base | 0x30u, base, false},
        {"mono vs mono", header_word(kMpeg1, kLayerIII, 9, 0, 0, 3), header_word(kMpeg1, kLayerIII, 5, 0, 1, 3), false},
        {"stereo vs single channel", base, header_word(kMpeg1, kLayerIII, 9, 0, 0, 3), true},
        {"single channel vs dual channel", header_word(kMpeg1, kLayerIII, 9, 0, 0, 3),
         header_word(kMpeg1, kLayerIII, 9, 0, 0, 2), true},
        {"version", base, header_word(kMpeg2, kLayerIII, 9, 0, 0, 0), true},
        {"mpeg2 vs mpeg2.5", header_word(kMpeg2, kLayerIII, 9, 0, 0, 0), header_word(kMpeg25, kLayerIII, 9, 0, 0, 0),
         true},
        {"layer", base, header_word(kMpeg1, kLayerII, 9, 0, 0, 0), true},
        {"sample-rate index", base, header_word(kMpeg1, kLayerIII, 9, 1, 0, 0), true},
    };
    for (const DifferCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mp3_headers_differ(c.a, c.b), c.differ);
        // Both argument orders are checked, so the comparison must be symmetric.
        EXPECT_EQ(mp3_headers_differ(c.b, c.a), c.differ);
    }
}

} // namespace
