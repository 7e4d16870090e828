// The MP3 frame decoder state over real lame-made frames: a whole file gives
// frame count x samples per frame, garbage is skipped and counted until the
// state gives up, a frame whose successor disagrees after a resync is
// dropped, the last frame decodes without a successor, a frame cut short by
// the end is not decoded, and frames of another rate are skipped as garbage.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/plugins/mp3_test_support.h"
#include "plugins/mp3/mp3_decoder_state.h"

typedef std::vector<uint8_t> Bytes;

static Bytes read_fixture(const char *name) {
    return mp3_test_read_file(std::string("mp3_fixture\\") + name);
}

static std::vector<size_t> frame_offsets(const Bytes &file) {
    return mp3_test_frame_offsets(file);
}

// Feeds bytes in pieces of 4096 as the decoder does and steps until the
// state gives up or is exhausted with everything fed. Returns the
// doubles decoded; *gave_up tells whether it answered -1.
static int64_t run_state(Mp3DecoderState *state, const Bytes &bytes, bool *gave_up,
                         std::vector<double> *kept = nullptr) {
    size_t fed = 0;
    int64_t decoded = 0;
    *gave_up = false;
    std::vector<double> sink(1 << 16);
    for (int guard = 0; guard < 10000000; guard++) {
        if (byte_queue_available(&state->byte_queue) < 4096 && fed < bytes.size()) {
            size_t n = bytes.size() - fed < 4096 ? bytes.size() - fed : 4096;
            EXPECT_TRUE(byte_queue_append(&state->byte_queue, &bytes[fed], (int32_t)n));
            fed += n;
        }
        state->input_ended = fed >= bytes.size();
        if (mp3_sync_and_decode_frame(state) < 0) {
            *gave_up = true;
            break;
        }
        if (mp3_decoder_state_exhausted(state))
            break;
        int available = output_queue_available(&state->decoded_queue);
        if (available > 32768) {
            decoded += available;
            output_queue_take(&state->decoded_queue, sink.data(), available);
            if (kept)
                kept->insert(kept->end(), sink.begin(), sink.begin() + available);
        }
        byte_queue_compact(&state->byte_queue);
    }
    int rest = output_queue_available(&state->decoded_queue);
    output_queue_take(&state->decoded_queue, sink.data(), rest);
    if (kept)
        kept->insert(kept->end(), sink.begin(), sink.begin() + rest);
    return decoded + rest;
}

class Mp3DecoderStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        mp3_decoder_state_construct(&state_);
        mp3_decoder_state_init(&state_);
        ASSERT_FALSE(state_.failed);
    }
    void TearDown() override {
        mp3_decoder_state_destroy(&state_);
    }
    Mp3DecoderState state_;
};

struct WholeFileCase {
    const char *fixture;
    int channels;
    int samples_per_frame;
};

TEST_F(Mp3DecoderStateTest, WholeFilesDecodeEveryFrame) {
    const WholeFileCase cases[] = {
        {"stereo44_cbr192.mp3", 2, 1152}, {"mono44_cbr128.mp3", 1, 1152}, {"stereo22_vbr.mp3", 2, 576},
        {"mono11_cbr16.mp3", 1, 576},     {"layer2_22.mp3", 1, 1152},     {"stereo44_noinfo.mp3", 2, 1152},
    };
    for (const WholeFileCase &c : cases) {
        SCOPED_TRACE(c.fixture);
        Bytes file = read_fixture(c.fixture);
        ASSERT_FALSE(file.empty());
        std::vector<size_t> offsets = frame_offsets(file);
        ASSERT_GT(offsets.size(), 10u);
        mp3_decoder_state_init(&state_);
        bool gave_up = true;
        int64_t decoded = run_state(&state_, file, &gave_up);
        EXPECT_FALSE(gave_up);
        EXPECT_EQ((int64_t)offsets.size() * c.samples_per_frame * c.channels, decoded);
        EXPECT_EQ(0, state_.skipped_bytes);
        EXPECT_EQ(c.channels, state_.header.channels);
    }
}

TEST_F(Mp3DecoderStateTest, GarbageOnlyGivesUpAfterTheLimitAndStaysGivenUp) {
    Bytes zeros(300000, 0);
    bool gave_up = false;
    EXPECT_EQ(0, run_state(&state_, zeros, &gave_up));
    EXPECT_TRUE(gave_up);
    EXPECT_GT(state_.skipped_bytes, kMp3SkipLimit);
    EXPECT_LE(state_.skipped_bytes, kMp3SkipLimit + 2);
    EXPECT_EQ(-1, mp3_sync_and_decode_frame(&state_));
}

TEST_F(Mp3DecoderStateTest, TwoHeaderCheckAfterResync) {
    Bytes file = read_fixture("stereo44_cbr192.mp3");
    std::vector<size_t> offsets = frame_offsets(file);
    ASSERT_GT(offsets.size(), 20u);
    // Frame 10 alone (after garbage), then the header of a 48000 Hz frame.
    Bytes frame(file.begin() + offsets[10], file.begin() + offsets[11]);
    uint32_t word = mpeg_header_word(&frame[0]);
    uint32_t other_rate = (word & ~0xC00u) | 0x400u;
    struct Case {
        const char *name;
        Bytes bytes;
        int64_t decoded;
    };
    Bytes garbage(7, 0x11);
    Bytes lone = garbage;
    lone.insert(lone.end(), frame.begin(), frame.end());
    Bytes disagreeing = lone;
    for (int shift = 24; shift >= 0; shift -= 8)
        disagreeing.push_back((uint8_t)(other_rate >> shift));
    // More than a trailing tag's 1024 bytes: no end of the data excuses it.
    disagreeing.insert(disagreeing.end(), 2000, 0x22);
    Bytes two = lone;
    two.insert(two.end(), frame.begin(), frame.end());
    // After the two, the header of a 320 kbit/s frame (1044 bytes), then one
    // whole frame and the end of the data: the long frame never completes,
    // and the search after its header finds the whole one, which lies a
    // whole frame after the stream's last frame, with the stream's word.
    Bytes cut_short = two;
    uint32_t longer = (word & ~0xF000u) | 0xE000u;
    for (int shift = 24; shift >= 0; shift -= 8)
        cut_short.push_back((uint8_t)(longer >> shift));
    cut_short.insert(cut_short.end(), frame.begin() + 4, frame.end());
    cut_short.insert(cut_short.end(), frame.begin(), frame.end());
    // The same whole frame 7 bytes off the stream's grid, bytes without a
    // header after it: nothing confirms it.
    Bytes off_grid = two;
    off_grid.insert(off_grid.end(), garbage.begin(), garbage.end());
    off_grid.insert(off_grid.end(), frame.begin(), frame.end());
    off_grid.insert(off_grid.end(), 2000, 0x22);
    std::vector<Case> cases = {
        {"last frame of the data decodes without a successor", lone, 1152 * 2},
        {"a frame cut short by the end is searched through", cut_short, 3 * 1152 * 2},
        {"a frame off the stream's grid is dropped", off_grid, 2 * 1152 * 2},
        {"successor of another rate: frame dropped", disagreeing, 0},
        {"two agreeing frames", two, 2 * 1152 * 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mp3_decoder_state_init(&state_);
        bool gave_up = true;
        EXPECT_EQ(c.decoded, run_state(&state_, c.bytes, &gave_up));
        EXPECT_FALSE(gave_up);
    }
}

TEST_F(Mp3DecoderStateTest, FramesOfASecondRateAreSkippedAsGarbage) {
    Bytes first = read_fixture("stereo44_cbr192.mp3");
    Bytes second = read_fixture("stereo48_vbr.mp3");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    size_t first_frames = frame_offsets(first).size();
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    bool gave_up = true;
    // The last frame of the first rate follows its predecessor directly:
    // it plays although a frame of another rate comes after it.
    EXPECT_EQ((int64_t)first_frames * 1152 * 2, run_state(&state_, both, &gave_up));
    EXPECT_FALSE(gave_up);
    EXPECT_GE(state_.skipped_bytes, (int32_t)second.size() - 8);

    // Enough of the second rate passes the limit: the stream ends.
    mp3_decoder_state_init(&state_);
    Bytes long_switch = first;
    while (long_switch.size() < first.size() + 300000)
        long_switch.insert(long_switch.end(), second.begin(), second.end());
    run_state(&state_, long_switch, &gave_up);
    EXPECT_TRUE(gave_up);
}

TEST_F(Mp3DecoderStateTest, DecodedSignalIsTheSine) {
    Bytes file = read_fixture("mono44_cbr128.mp3");
    bool gave_up = true;
    std::vector<double> samples;
    run_state(&state_, file, &gave_up, &samples);
    ASSERT_GT(samples.size(), 44100u);
    // -6 dBFS sine: RMS 0.5 / sqrt(2) over a middle stretch of 0.5 s.
    double sum = 0;
    for (int i = 22050; i < 44100; i++)
        sum += samples[(size_t)i] * samples[(size_t)i];
    EXPECT_NEAR(0.5 / sqrt(2.0), sqrt(sum / 22050), 0.02);
}
