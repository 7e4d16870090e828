// Cache sample formats: the stored bytes of each format against hand-written
// little-endian expectations, full scale on both sides, rounding, clamping,
// and what the stored values read back as.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "io/cache_format.h"

namespace {

// input is encoded as one sample, stored holds the expected bytes with the low byte first, and
// read_back is what decoding those bytes must give.
struct EncodeCase {
    const char *name;
    int code;
    double input;
    std::vector<unsigned char> stored;
    double read_back;
};

TEST(CacheFormat, EncodesAndDecodesEveryFormat) {
    const double nan = NAN;
    // The integer rule scales by 2^(bits-1), rounds half up and clamps: 0.5/32768 scales to 0.5
    // and rounds to 1, and -0.5/32768 scales to -0.5 and rounds to 0 rather than -1. Code 4 is not
    // clamped, and code 9 acts as code 0.
    const EncodeCase cases[] = {
        {"16-bit +1.0 is the largest positive value", 0, 1.0, {0xFF, 0x7F}, 32767.0 / 32768.0},
        {"16-bit -1.0 is the most negative value", 0, -1.0, {0x00, 0x80}, -1.0},
        {"16-bit beyond full scale clamps", 0, 1.5, {0xFF, 0x7F}, 32767.0 / 32768.0},
        {"16-bit below full scale clamps", 0, -2.0, {0x00, 0x80}, -1.0},
        {"16-bit half a step rounds up", 0, 0.5 / 32768.0, {0x01, 0x00}, 1.0 / 32768.0},
        {"16-bit minus half a step rounds up to 0", 0, -0.5 / 32768.0, {0x00, 0x00}, 0.0},
        {"16-bit -0.25", 0, -0.25, {0x00, 0xE0}, -0.25},
        {"16-bit NaN is stored as 0", 0, nan, {0x00, 0x00}, 0.0},
        {"24-bit +1.0", 1, 1.0, {0xFF, 0xFF, 0x7F}, 8388607.0 / 8388608.0},
        {"24-bit -1.0", 1, -1.0, {0x00, 0x00, 0x80}, -1.0},
        {"24-bit 0.5", 1, 0.5, {0x00, 0x00, 0x40}, 0.5},
        {"24-bit one step below 0", 1, -1.0 / 8388608.0, {0xFF, 0xFF, 0xFF}, -1.0 / 8388608.0},
        {"32-bit +1.0", 2, 1.0, {0xFF, 0xFF, 0xFF, 0x7F}, 2147483647.0 / 2147483648.0},
        {"32-bit -1.0", 2, -1.0, {0x00, 0x00, 0x00, 0x80}, -1.0},
        {"32-bit -0.5", 2, -0.5, {0x00, 0x00, 0x00, 0xC0}, -0.5},
        {"float 1.0", 3, 1.0, {0x00, 0x00, 0x80, 0x3F}, 1.0},
        {"float -0.1 rounds to single precision", 3, -0.1, {0xCD, 0xCC, 0xCC, 0xBD}, (double)-0.1f},
        {"double 0.1 unchanged", 4, 0.1, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, 0.1},
        {"double beyond full scale unchanged", 4, -3.0, {0, 0, 0, 0, 0, 0, 0x08, 0xC0}, -3.0},
        {"unknown code behaves as 16-bit", 9, -1.0, {0x00, 0x80}, -1.0},
    };
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Eight bytes of 0xEE, the width of the widest sample, so a write past one sample shows as
        // a changed byte after it.
        std::vector<unsigned char> stored(8, 0xEE);
        cache_format_encode(c.code, &c.input, 1, stored.data());
        // Also checks that bytes_per_sample agrees with the row's byte count, including 2 for the
        // unknown code.
        ASSERT_EQ(c.stored.size(), (size_t)cache_format_bytes_per_sample(c.code));
        EXPECT_EQ(c.stored, std::vector<unsigned char>(stored.begin(), stored.begin() + c.stored.size()));
        if (c.stored.size() < stored.size()) {
            EXPECT_EQ(0xEE, stored[c.stored.size()]) << "wrote past one sample";
        }
        // 99.0 is no expected result, so a decode that wrote nothing fails the check.
        double read_back = 99.0;
        // Decodes the row's bytes, not the encoder's output, so the decode check holds on its own
        // even when encoding went wrong.
        cache_format_decode(c.code, c.stored.data(), 1, &read_back);
        EXPECT_EQ(c.read_back, read_back);
    }
}

TEST(CacheFormat, DecodesStoredExtremes) {
    struct DecodeCase {
        const char *name;
        int code;
        std::vector<unsigned char> stored;
        double expected;
    };
    // Decoding sign-extends from the top byte and divides by 2^(bits-1): 01 00 80 is 0x800001,
    // which is -8388608 + 1 = -8388607, times 2^-23.
    const DecodeCase cases[] = {
        {"24-bit FF FF 7F", 1, {0xFF, 0xFF, 0x7F}, 8388607.0 * ldexp(1.0, -23)},
        {"24-bit 00 00 80", 1, {0x00, 0x00, 0x80}, -1.0},
        {"24-bit 01 00 80 sign-extends", 1, {0x01, 0x00, 0x80}, -8388607.0 * ldexp(1.0, -23)},
        {"16-bit 01 80", 0, {0x01, 0x80}, -32767.0 / 32768.0},
        {"32-bit 01 00 00 00", 2, {0x01, 0x00, 0x00, 0x00}, ldexp(1.0, -31)},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        double value = 99.0;
        cache_format_decode(c.code, c.stored.data(), 1, &value);
        EXPECT_EQ(c.expected, value);
    }
}

TEST(CacheFormat, SizesPerCode) {
    // Codes 2 and 3 both use 32 bits, the first as an integer and the second as a float.
    const int bits[] = {16, 24, 32, 32, 64};
    for (int code = 0; code < 5; code++) {
        SCOPED_TRACE(code);
        EXPECT_EQ(bits[code], cache_format_bits_per_sample(code));
        EXPECT_EQ(bits[code] / 8, cache_format_bytes_per_sample(code));
        // Valid codes pass through unchanged, and anything outside 0 to 4 becomes 0, as the
        // unknown-code row above expects.
        EXPECT_EQ(code, cache_format_checked(code));
    }
    EXPECT_EQ(0, cache_format_checked(-1));
    EXPECT_EQ(0, cache_format_checked(5));
}

// A block in interleaved order comes back sample for sample in every format
// (within the format's step), so the bulk loops keep positions.
TEST(CacheFormat, BlocksKeepSampleOrder) {
    // 4099 is 512 runs of eight plus a tail of three.
    std::vector<double> block(4099); // eight-sample steps and a tail
    for (size_t i = 0; i < block.size(); i++)
        block[i] = sin((double)i * 0.37) * 0.9;
    // The tolerance is one step of each format: 2^-15, 2^-23 and 2^-31, then 1e-7 for float, and 0
    // for double, which must come back exactly.
    const double steps[] = {1.0 / 32768, 1.0 / 8388608, 1.0 / 2147483648.0, 1e-7, 0.0};
    for (int code = 0; code < 5; code++) {
        SCOPED_TRACE(code);
        // Sized at eight bytes per sample, the widest format, so one buffer serves every code.
        std::vector<unsigned char> bytes(block.size() * 8);
        std::vector<double> back(block.size());
        cache_format_encode(code, block.data(), (int)block.size(), bytes.data());
        cache_format_decode(code, bytes.data(), (int)block.size(), back.data());
        for (size_t i = 0; i < block.size(); i++)
            ASSERT_NEAR(block[i], back[i], steps[code]) << "sample " << i;
    }
}

// The bulk 16-bit encoder gives what the per-sample rule gives for every
// value, at every position in a run of four (the vector lanes) and in the tail.
TEST(CacheFormat, Int16BulkEncodingMatchesTheRuleAtEveryLane) {
    // Values on and just beside each rounding and clamping edge: both zeros, NaN, the infinities,
    // half steps, and values just inside and outside 32766.5 and -32767.5 steps.
    const double edges[] = {0.0,
                            -0.0,
                            NAN,
                            INFINITY,
                            -INFINITY,
                            1.0,
                            -1.0,
                            0.5 / 32768,
                            -0.5 / 32768,
                            1.5 / 32768,
                            -1.5 / 32768,
                            32766.5 / 32768,
                            32766.49999 / 32768,
                            -32767.5 / 32768,
                            -32767.50001 / 32768,
                            1.0000001,
                            -1.0000001,
                            0.49999999999999994 / 32768,
                            -0.49999999999999994 / 32768,
                            1e-300,
                            -1e300};
    // The per-sample rule: scale by 32768, map NaN to 0, clamp to -32768 and 32767, and otherwise
    // take floor(v + 0.5). So 32766.5 steps gives 32767, -32767.5 gives -32767, and -32767.50001
    // gives -32768.
    auto rule = [](double x) -> int16_t {
        double v = x * 32768.0;
        if (v != v)
            return 0;
        if (v <= -32768.0)
            return -32768;
        if (v >= 32767.0)
            return 32767;
        return (int16_t)floor(v + 0.5);
    };
    // Placing 0 to 6 filler samples first shifts each edge value through every lane of a run of
    // four and into the tail.
    for (size_t lane = 0; lane < 7; lane++) {
        std::vector<double> block;
        for (size_t i = 0; i < lane; i++)
            block.push_back(0.25);
        block.insert(block.end(), std::begin(edges), std::end(edges));
        std::vector<unsigned char> bytes(block.size() * 2);
        cache_format_encode(0, block.data(), (int)block.size(), bytes.data());
        for (size_t i = 0; i < block.size(); i++) {
            // Rebuilds the stored sample with the low byte first and reads it as signed 16-bit.
            int16_t got = (int16_t)(uint16_t)(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            ASSERT_EQ(rule(block[i]), got) << "value " << block[i] << " at " << i << " after " << lane;
        }
    }
}

} // namespace
