// A cache file as a load writes it, checked from outside: its path against a
// SHA-1 made by another program, its bytes decoded here as headerless
// little-endian PCM in each of the five formats, and the same file read back
// through a cache stream.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "fileio/file_writer.h"
#include "tests/fileio/fileio_test_files.h"
#include "io/cache_format.h"
#include "io/cache_registry.h"
#include "io/cache_stream.h"
#include "tests/io/test_cache_support.h"

namespace {

// Stereo frames: (0.5, -0.5), (1.0, -1.0), (0.25, 0.0).
const std::vector<double> k_block = {0.5, -0.5, 1.0, -1.0, 0.25, 0.0};

// The stored values, written out by hand for each integer format.
const std::vector<int64_t> k_int16 = {16384, -16384, 32767, -32768, 8192, 0};
// Each value is the double times 2^23, with +1.0 clamped to 8388607 and -1.0 to -8388608,
// following the same pattern as 16-bit at 2^15 and 32-bit at 2^31: 0.25 gives 2097152.
const std::vector<int64_t> k_int24 = {4194304, -4194304, 8388607, -8388608, 2097152, 0};
const std::vector<int64_t> k_int32 = {1073741824, -1073741824, 2147483647, -2147483648LL, 536870912, 0};

// Builds the value from the highest byte down, so p[0] ends up in the low 8 bits: bytes 01 02 give
// 0x0201.
uint64_t read_unsigned(const unsigned char *p, int byte_count) {
    uint64_t u = 0;
    for (int i = byte_count - 1; i >= 0; i--)
        u = (u << 8) | p[i];
    return u;
}

// Little-endian two's complement of 2 to 4 bytes at p.
int64_t read_signed(const unsigned char *p, int byte_count) {
    // Flipping the sign bit and then subtracting it sign-extends: for 2 bytes, 0xC000 xor 0x8000
    // is 0x4000, and 0x4000 minus 0x8000 gives -16384.
    int64_t sign = 1LL << (8 * byte_count - 1);
    return (int64_t)(read_unsigned(p, byte_count) ^ (uint64_t)sign) - sign;
}

class CacheFileTest : public ::testing::Test {
protected:
    // Each test starts with an empty registry, so no count or fixed cache folder carries over, and
    // the data folder is the test's temp folder, so cache paths land inside it.
    void SetUp() override {
        reset_cache_registry();
        set_test_data_folder(folder_.path());
    }
    void TearDown() override {
        clear_test_preferences();
        reset_cache_registry();
    }
    FileioTempFolder folder_;
};

TEST_F(CacheFileTest, IsHeaderlessLittleEndianPcmAtItsNamedPath) {
    const char *source = "C:\\Music\\Track 01.flac";
    // printf '%s' 'C:\Music\Track 01.flac' | sha1sum
    const std::string expected_path = folder_.path() + "cache\\6c\\7905b52906132d735d3834790aed7a350e7f75";

    for (int code = 0; code < 5; code++) {
        SCOPED_TRACE("format " + std::to_string(code));
        // antidote_bit_depth selects the format code, and the sample rate sets the stream length
        // checked below.
        set_test_preferences(
            ("{\"antidote_bit_depth\": " + std::to_string(code) + ", \"audio_device_samplerate\": 48000}").c_str());
        Utf8String cache_path;
        utf8_string_construct(&cache_path);
        ASSERT_TRUE(build_cache_path(source, &cache_path));
        EXPECT_EQ(expected_path, utf8_string_get(&cache_path));

        // Written the way a load writes each decoded block.
        int bytes_per_sample = cache_format_bytes_per_sample(code);
        std::vector<unsigned char> block(k_block.size() * (size_t)bytes_per_sample);
        cache_format_encode(code, k_block.data(), (int)k_block.size(), block.data());
        FileWriter writer;
        // Six samples of at most 8 bytes fill far less than the 65536-byte buffer, so the file is
        // checked only after close.
        file_writer_open(&writer, utf8_string_get(&cache_path), 1, 65536, 16, 128);
        ASSERT_NE(INVALID_HANDLE_VALUE, writer.handle);
        file_writer_write(&writer, block.data(), (int)block.size());
        file_writer_close(&writer);

        std::vector<unsigned char> bytes = fileio_read_whole_file(expected_path);
        ASSERT_EQ(k_block.size() * (size_t)bytes_per_sample, bytes.size()) << "no header, no trailer";
        for (size_t i = 0; i < k_block.size(); i++) {
            SCOPED_TRACE("sample " + std::to_string(i));
            const unsigned char *p = bytes.data() + i * (size_t)bytes_per_sample;
            switch (code) {
            case 0: EXPECT_EQ(k_int16[i], read_signed(p, 2)); break;
            case 1: EXPECT_EQ(k_int24[i], read_signed(p, 3)); break;
            case 2: EXPECT_EQ(k_int32[i], read_signed(p, 4)); break;
            case 3: {
                uint32_t u = (uint32_t)read_unsigned(p, 4);
                float f;
                memcpy(&f, &u, 4);
                // The compare is exact because every value in k_block can be held exactly in
                // single precision.
                EXPECT_EQ((float)k_block[i], f);
                break;
            }
            case 4: {
                uint64_t u = read_unsigned(p, 8);
                double d;
                memcpy(&d, &u, 8);
                EXPECT_EQ(k_block[i], d);
                break;
            }
            }
        }

        // Six samples in two channels make three frames, so at 48000 Hz the stream is 3/48000
        // seconds long.
        CacheStream *stream = open_test_stream(expected_path, 2);
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(3.0 / 48000.0, cache_stream_length(stream));
        double back[8] = {};
        // Asks for 8 samples but gets 6, the number of samples in the file.
        ASSERT_EQ(6, cache_stream_read(stream, back, 8));
        const double full_scale[] = {32768.0, 8388608.0, 2147483648.0, 1.0, 1.0};
        for (size_t i = 0; i < k_block.size(); i++) {
            // The integer formats store +1.0 as their largest positive value, so it reads back one
            // step short, as (32768 - 1) / 32768 for 16-bit; the float formats and every other
            // value read back unchanged.
            double expected = k_block[i] == 1.0 && code < 3 ? (full_scale[code] - 1.0) / full_scale[code] : k_block[i];
            EXPECT_EQ(expected, back[i]) << "sample " << i;
        }
        cache_stream_destroy(stream); // the last holder: the file goes
        EXPECT_EQ(-1, fileio_file_size(expected_path));
        utf8_string_destroy(&cache_path);
    }
}

} // namespace
