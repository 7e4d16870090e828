// Cache stream: length, seeking (also to NaN, infinities and far past the
// end), forward and backward reading of every frame in every format and for
// channel counts that do and do not divide the chunk, partial trailing frames,
// files shorter than one frame, a reader that fails mid-way, direction changes
// without a seek, and the stream's reference on its cache file.
#include <gtest/gtest.h>

#include <math.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fileio/file_reader.h"
#include "tests/fileio/fileio_fake_syscalls.h"
#include "tests/fileio/fileio_test_files.h"
#include "io/cache_format.h"
#include "io/cache_registry.h"
#include "io/cache_stream.h"
#include "tests/io/test_cache_support.h"

namespace {

// A value that names its frame and channel and is exact in every format.
double tag(int64_t frame, int channel) {
    // Maps each frame and channel to a multiple of 1/32768 in [-1, 1). For example, frame 1,
    // channel 0 gives (8 - 32768) / 32768. Channels 0 to 7 stay distinct inside a frame, and the
    // values repeat every 8192 frames, so no case here may use more than 8 channels.
    return (double)((frame * 8 + channel) % 65536 - 32768) / 32768.0;
}

std::vector<double> tagged_frames(int64_t frames, int channels) {
    // The samples are interleaved frame by frame: sample f * channels + c holds frame f, channel
    // c, which is the layout the stream is expected to deliver.
    std::vector<double> samples((size_t)(frames * channels));
    for (int64_t f = 0; f < frames; f++)
        for (int c = 0; c < channels; c++)
            samples[(size_t)(f * channels + c)] = tag(f, c);
    return samples;
}

// Reads until the stream delivers 0, count doubles per call.
std::vector<double> read_all(CacheStream *stream, int count) {
    std::vector<double> all, block((size_t)count);
    // The guard caps the loop at a million calls, so a stream that never returns 0 fails the
    // comparison instead of hanging the test.
    for (int guard = 0; guard < 1000000; guard++) {
        int n = cache_stream_read(stream, block.data(), count);
        // A negative return is also taken as the end, so an error cannot grow the result.
        if (n <= 0)
            break;
        // Only the first n doubles of the block are valid, so only they are appended.
        all.insert(all.end(), block.begin(), block.begin() + n);
    }
    return all;
}

// The frames of samples in reverse order, channels in order inside a frame.
std::vector<double> frames_reversed(const std::vector<double> &samples, int channels) {
    std::vector<double> reversed;
    // The frame count truncates, so a trailing partial frame is dropped. `f-- > 0` visits the
    // frames from last to first: with 6 samples in 2 channels, it copies [4,6), then [2,4), then
    // [0,2).
    for (size_t f = samples.size() / channels; f-- > 0;)
        reversed.insert(reversed.end(), samples.begin() + f * channels, samples.begin() + (f + 1) * channels);
    return reversed;
}

// Builds the preferences document the stream reads. Going by the case names, the codes are 0 for
// 16-bit, 1 for 24-bit, 2 for 32-bit, 3 for float and 4 for double.
std::string prefs_json(int rate, int code) {
    return "{\"audio_device_samplerate\": " + std::to_string(rate) +
           ", \"antidote_bit_depth\": " + std::to_string(code) + "}";
}

class CacheStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is reset before each test, so reference counts left by an earlier test
        // cannot change the counts checked here.
        reset_cache_registry();
        set_test_data_folder(folder_.path());
        // Every test starts at 48 kHz with 16-bit samples unless it calls use_preferences again.
        use_preferences(48000, 0);
    }
    void TearDown() override {
        // The preferences are cleared before the registry reset, the reverse of the order in
        // SetUp.
        clear_test_preferences();
        reset_cache_registry();
    }
    void use_preferences(int rate, int code) {
        set_test_preferences(prefs_json(rate, code).c_str());
    }
    std::string file(const std::string &name) {
        return folder_.file(name);
    }

    // The temporary folder is the data folder for the whole test, and file() builds paths inside
    // it.
    FileioTempFolder folder_;
};

TEST_F(CacheStreamTest, LengthComesFromTheFileSize) {
    struct LengthCase {
        const char *name;
        int rate, code, channels;
        int64_t bytes;
        double expected;
    };
    // The length is the number of whole samples divided by channels and rate. For example, 1 920
    // 000 bytes / 2 bytes = 960 000 samples, and 960 000 / 2 channels / 48 000 = 10 s. In the last
    // case, the extra byte does not make a sample, so the length stays 1 s.
    const LengthCase cases[] = {
        {"16-bit stereo 48 kHz, 1 920 000 bytes", 48000, 0, 2, 1920000, 10.0},
        {"24-bit stereo 44.1 kHz, one second", 44100, 1, 2, 6 * 44100, 1.0},
        {"double mono 48 kHz, half a second", 48000, 4, 1, 8 * 24000, 0.5},
        {"float 6 channels, 1000 frames", 48000, 3, 6, 4 * 6 * 1000, 1000.0 / 48000.0},
        {"a partial sample is not counted", 48000, 0, 2, 4 * 48000 + 1, 1.0},
    };
    for (const LengthCase &c : cases) {
        SCOPED_TRACE(c.name);
        use_preferences(c.rate, c.code);
        ASSERT_TRUE(make_sized_file(file("length"), c.bytes, {}));
        CacheStream *stream = open_test_stream(file("length"), c.channels);
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(c.expected, cache_stream_length(stream));
        cache_stream_destroy(stream);
    }
    // This path is never written. Construction still succeeds, the length and reads give 0, and a
    // seek must not fail.
    CacheStream *empty = cache_stream_construct(file("none").c_str(), nullptr, "s", 2, 44100.0);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0.0, cache_stream_length(empty));
    double block[16];
    EXPECT_EQ(0, cache_stream_read(empty, block, 16));
    cache_stream_seek(empty, 3.0);
    cache_stream_destroy(empty);
}

TEST_F(CacheStreamTest, SeeksToTheNearestFrame) {
    use_preferences(44100, 0);
    // 441 000 frames of 4 bytes. The end of the data is at byte 1 764 000.
    ASSERT_TRUE(make_sized_file(file("seek"), 44100 * 4 * 10, {})); // 10 s of 16-bit stereo
    CacheStream *stream = open_test_stream(file("seek"), 2);
    ASSERT_NE(nullptr, stream);
    const double inf = INFINITY;
    struct SeekCase {
        const char *name;
        double x;
        int64_t reader_byte;
        bool at_end;
        double position_s;
    };
    // Seeks round to the nearest frame. For example, 0.0109 s × 44100 = 480.69 frames, which lands
    // on frame 481, while 100.49 frames lands on frame 100. position_s keeps the requested value,
    // except that +inf is clamped to the length and -inf or NaN become 0. Only values past the
    // length set at_end.
    const SeekCase cases[] = {
        {"1.5 s is frame 66 150", 1.5, 66150 * 4, false, 1.5},
        {"a fraction of a millisecond is kept", 0.0109, 481 * 4, false, 0.0109},
        {"a frame's own position, a hair below it", 12345 / 44100.0 - 1e-12, 12345 * 4, false, 12345 / 44100.0 - 1e-12},
        {"just below half a frame rounds down", 100.49 / 44100.0, 100 * 4, false, 100.49 / 44100.0},
        {"before the start lands on the first frame", -2.0, 0, false, -2.0},
        {"the length itself is not past it", 10.0, 441000 * 4, false, 10.0},
        {"past the length", 10.5, 441000 * 4, true, 10.5},
        {"far past the end", 1e300, 441000 * 4, true, 1e300},
        {"plus infinity", inf, 441000 * 4, true, 10.0},
        {"minus infinity lands on the first frame", -inf, 0, false, 0.0},
        {"NaN lands on the first frame", NAN, 0, false, 0.0},
    };
    for (const SeekCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Seeking to 3 s first moves the reader, so each case shows that its own seek sets the
        // position.
        cache_stream_seek(stream, 3.0);
        cache_stream_seek(stream, c.x);
        EXPECT_EQ(c.reader_byte, file_reader_get_position(stream->reader));
        EXPECT_EQ(c.at_end, stream->at_end);
        EXPECT_EQ(c.position_s, stream->position_s);
        double block[4096];
        // A block of 4096 doubles is delivered in full whenever at least that much data lies
        // ahead. The case at exactly the length is not at_end, but its delivered count is not
        // checked.
        int delivered = cache_stream_read(stream, block, 4096);
        if (c.at_end) {
            EXPECT_EQ(0, delivered);
            EXPECT_EQ(10.0, stream->position_s) << "the read puts the position at the length";
        } else if (c.reader_byte < 441000 * 4) {
            EXPECT_EQ(4096, delivered);
        }
    }
    cache_stream_destroy(stream);
}

TEST_F(CacheStreamTest, ReadsEveryFrameForwardAndBackward) {
    struct ReadCase {
        const char *name;
        int code, channels;
        int64_t frames;
        int count; // doubles asked per call
    };
    // The frame counts and ask sizes are picked so that reads end mid-chunk. For example, 4097
    // frames with 4096-double asks, or asks of 7 × 33 doubles, which are whole 7-channel frames.
    const ReadCase cases[] = {
        {"16-bit stereo", 0, 2, 5000, 4096},
        {"16-bit mono, odd asks", 0, 1, 9001, 1001},
        {"24-bit stereo", 1, 2, 4097, 4096},
        {"32-bit 8 channels", 2, 8, 1500, 4096},
        {"float 3 channels", 3, 3, 4000, 4096},
        {"double 5 channels", 4, 5, 2000, 4096},
        {"16-bit 6 channels", 0, 6, 3000, 4096},
        {"24-bit 7 channels, small asks", 1, 7, 2500, 7 * 33},
        {"16-bit 3 channels, less than a chunk", 0, 3, 100, 4096},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        use_preferences(48000, c.code);
        std::vector<double> samples = tagged_frames(c.frames, c.channels);
        // The tagged samples are encoded in the format of the current code, so the read back has
        // to decode each format exactly.
        ASSERT_TRUE(fileio_write_whole_file(file("track"), cache_bytes(c.code, samples)));
        CacheStream *stream = open_test_stream(file("track"), c.channels);
        ASSERT_NE(nullptr, stream);
        double length = cache_stream_length(stream);

        EXPECT_EQ(samples, read_all(stream, c.count)) << "forward: every frame in order";
        // After reading forward to the end, the position equals the length exactly.
        EXPECT_EQ(length, stream->position_s);
        EXPECT_FALSE(stream->reverse);

        // A seek to the length lands after the last frame, also when the
        // length is no whole number of milliseconds.
        cache_stream_seek(stream, length);
        // Direction is switched by setting the field directly. The seek before it clears the
        // queue, so backward reading starts from the last frame.
        stream->reverse = true;
        std::vector<double> backward = read_all(stream, c.count);
        EXPECT_EQ(frames_reversed(samples, c.channels), backward) << "backward: last frame first, channels in place";
        // Compared with a tolerance, since the position moves back in floating steps.
        EXPECT_NEAR(0.0, stream->position_s, 1e-9);
        EXPECT_TRUE(stream->reverse);
        double block[8];
        // A further read at the start gives 0 instead of wrapping or repeating frame 0.
        EXPECT_EQ(0, cache_stream_read(stream, block, 8)) << "nothing before the first frame";
        cache_stream_destroy(stream);
    }
}

TEST_F(CacheStreamTest, BackwardFromTheEndOfALongTrackStartsWithItsLastFrame) {
    use_preferences(44100, 0);
    const int64_t frames = 7938000; // 180 s at 44100 Hz
    std::vector<unsigned char> last = pcm16_bytes({1234, -4321});
    // 180 s of 16-bit stereo, filled with zeros except for the last frame, which carries the two
    // given samples.
    ASSERT_TRUE(make_sized_file(file("long"), frames * 4, last));
    CacheStream *stream = open_test_stream(file("long"), 2);
    ASSERT_NE(nullptr, stream);
    // At this size, 180 s must still map to exactly frame 7 938 000. Then the first backward frame
    // is the last one, not a neighbour.
    EXPECT_EQ(180.0, cache_stream_length(stream));
    cache_stream_seek(stream, 180.0);
    stream->reverse = true;
    double block[4096];
    ASSERT_EQ(4096, cache_stream_read(stream, block, 4096));
    EXPECT_EQ(1234.0 / 32768.0, block[0]);
    EXPECT_EQ(-4321.0 / 32768.0, block[1]);
    EXPECT_EQ(0.0, block[2]);
    // One block of 4096 doubles is 2048 stereo frames, so the position moves back by 2048 / 44100
    // s.
    EXPECT_DOUBLE_EQ(180.0 - 2048.0 / 44100.0, stream->position_s);
    cache_stream_destroy(stream);
}

// A file may end in a partial frame: padded writes round it up to 4096 bytes,
// or an earlier run stopped mid-frame. Backward reading skips the partial
// frame and keeps every channel in its place.
TEST_F(CacheStreamTest, PartialLastFrameKeepsChannelsInPlaceBackward) {
    struct PartialCase {
        const char *name;
        int code, channels;
        int64_t frames;
        int64_t file_bytes;
    };
    // Example for the first case: 1000 frames × 6 bytes = 6000 bytes of data padded to 8192. That
    // holds 1365 whole frames (8190 bytes), so 365 frames of zero padding are read and the last 2
    // bytes are skipped.
    const PartialCase cases[] = {
        {"24-bit stereo padded to 8192 bytes", 1, 2, 1000, 8192},
        {"16-bit stereo with one extra sample", 0, 2, 3000, 3000 * 4 + 2},
        {"16-bit stereo with one extra byte", 0, 2, 3000, 3000 * 4 + 1},
        {"float 3 channels with two extra samples", 3, 3, 2000, 2000 * 12 + 8},
    };
    for (const PartialCase &c : cases) {
        SCOPED_TRACE(c.name);
        use_preferences(48000, c.code);
        std::vector<double> samples = tagged_frames(c.frames, c.channels);
        std::vector<unsigned char> bytes = cache_bytes(c.code, samples);
        // resize fills the extra bytes with zeros, so any whole frames they form decode as
        // silence.
        bytes.resize((size_t)c.file_bytes, 0);
        ASSERT_TRUE(fileio_write_whole_file(file("partial"), bytes));
        CacheStream *stream = open_test_stream(file("partial"), c.channels);
        ASSERT_NE(nullptr, stream);
        int64_t frame_bytes = (int64_t)c.channels * cache_format_bytes_per_sample(c.code);
        int64_t whole_frames = c.file_bytes / frame_bytes;
        // The reader at the file's end, reading backward (as after forward
        // reading up to the end, then a turn).
        file_reader_set_position(stream->reader, c.file_bytes);
        stream->reverse = true;
        std::vector<double> backward = read_all(stream, 4096);
        ASSERT_EQ((size_t)(whole_frames * c.channels), backward.size());
        // The padding lies at the end of the file, so backward reading delivers its silent frames
        // before the real data.
        std::vector<double> expected(backward.size() - samples.size(), 0.0); // the padding, as silence
        std::vector<double> reversed = frames_reversed(samples, c.channels);
        expected.insert(expected.end(), reversed.begin(), reversed.end());
        EXPECT_EQ(expected, backward);
        cache_stream_destroy(stream);
    }
}

TEST_F(CacheStreamTest, FileShorterThanOneFrame) {
    // With 16-bit stereo, 3 bytes hold one whole sample plus one stray byte, which is less than
    // one frame.
    ASSERT_TRUE(fileio_write_whole_file(file("short"), {0x00, 0x40, 0x7F})); // stereo 16-bit: one sample and a byte
    CacheStream *stream = open_test_stream(file("short"), 2);
    ASSERT_NE(nullptr, stream);
    // The length counts the single whole sample, which is half a frame: 1 / 48000 / 2 s.
    EXPECT_EQ(1.0 / 48000.0 / 2.0, cache_stream_length(stream));
    double block[4096];
    // Forward reading delivers a lone sample even though its frame is incomplete.
    EXPECT_EQ(1, cache_stream_read(stream, block, 4096)) << "forward delivers the whole sample there is";
    EXPECT_EQ(0.5, block[0]);
    EXPECT_EQ(0, cache_stream_read(stream, block, 4096));
    EXPECT_EQ(cache_stream_length(stream), stream->position_s);

    cache_stream_seek(stream, cache_stream_length(stream));
    stream->reverse = true;
    // Backward reading works only in whole frames, so the same file gives nothing.
    EXPECT_EQ(0, cache_stream_read(stream, block, 4096)) << "backward there is no whole frame";
    cache_stream_destroy(stream);

    ASSERT_TRUE(fileio_write_whole_file(file("empty"), {}));
    stream = open_test_stream(file("empty"), 2);
    ASSERT_NE(nullptr, stream);
    // An empty file reads as 0 and leaves the position and direction as they were.
    EXPECT_EQ(0, cache_stream_read(stream, block, 4096));
    EXPECT_EQ(0.0, stream->position_s);
    EXPECT_FALSE(stream->reverse);
    cache_stream_destroy(stream);
}

TEST_F(CacheStreamTest, ReaderThatFailsMidWay) {
    // 8192 frames × 2 channels = 16 384 samples, which is four chunks of 4096 samples.
    std::vector<double> samples = tagged_frames(8192, 2); // four chunks of 16-bit stereo
    ASSERT_TRUE(fileio_write_whole_file(file("failing"), cache_bytes(0, samples)));
    // Mode 0 without a read buffer: one ReadFile per chunk.
    CacheStream *stream = open_test_stream(file("failing"), 2, 0, 0, 0);
    ASSERT_NE(nullptr, stream);
    double block[6000];
    {
        FakeIoOptions options;
        // The second read issue fails. The first chunk has already been queued, so 4096 of the
        // 6000 doubles asked for are delivered, and the position moves 2048 frames.
        options.fail_read_issue = {2};
        FakeIoScope fake(options);
        EXPECT_EQ(4096, cache_stream_read(stream, block, 6000)) << "what was queued before the failure";
        EXPECT_EQ(std::vector<double>(samples.begin(), samples.begin() + 4096),
                  std::vector<double>(block, block + 4096));
        EXPECT_DOUBLE_EQ(2048.0 / 48000.0, stream->position_s);
    }
    {
        FakeIoOptions options;
        // When every read in the call fails, the result is 0 but at_end stays false, so the stream
        // is not marked as finished.
        options.fail_read_issue = {1, 2, 3};
        FakeIoScope fake(options);
        EXPECT_EQ(0, cache_stream_read(stream, block, 4096)) << "nothing queued: 0, which the deck takes as the end";
        EXPECT_FALSE(stream->at_end);
    }
    // Once the disk answers again, reading goes on where it stopped.
    EXPECT_EQ(4096, cache_stream_read(stream, block, 4096));
    EXPECT_EQ(std::vector<double>(samples.begin() + 4096, samples.begin() + 8192),
              std::vector<double>(block, block + 4096));
    {
        FakeIoOptions options;
        options.fail_read_issue = {1};
        FakeIoScope fake(options);
        // A turn to backward reading also gives 0 when its first read fails.
        stream->reverse = true;
        EXPECT_EQ(0, cache_stream_read(stream, block, 4096)) << "backward too";
    }
    cache_stream_destroy(stream);
}

TEST_F(CacheStreamTest, DirectionChangeWithoutSeekDeliversTheQueueFirst) {
    std::vector<double> samples = tagged_frames(6000, 2);
    ASSERT_TRUE(fileio_write_whole_file(file("turn"), cache_bytes(0, samples)));
    CacheStream *stream = open_test_stream(file("turn"), 2);
    ASSERT_NE(nullptr, stream);
    double block[4096];
    // A forward read of 4096 samples has been made, and 1000 delivered, which leaves 3096 queued
    // and the reader at byte 8192, which is frame 2048.
    ASSERT_EQ(1000, cache_stream_read(stream, block, 1000)); // one chunk read, 3096 doubles queued
    stream->reverse = true;
    // The 3096 queued doubles come first. The last 1000 doubles of the block come from reading
    // backward from frame 2047.
    ASSERT_EQ(4096, cache_stream_read(stream, block, 4096));
    EXPECT_EQ(std::vector<double>(samples.begin() + 1000, samples.begin() + 4096),
              std::vector<double>(block, block + 3096))
        << "the queued samples come first, in their order";
    // Then backward from where the reader stands: the frame before byte 8192.
    EXPECT_EQ(tag(2047, 0), block[3096]);
    EXPECT_EQ(tag(2047, 1), block[3097]);
    EXPECT_EQ(tag(2046, 0), block[3098]);
    cache_stream_destroy(stream);
}

// Forward chunks of 4096 samples end mid-frame for 3, 5, 6 and 7 channels, so
// the queue a turn leaves behind ends in a partial frame. The turn delivers
// the queued whole frames, then goes backward from the reader's frame, every
// frame with its channels in place.
TEST_F(CacheStreamTest, TurnToBackwardKeepsWholeFrames) {
    struct TurnCase {
        const char *name;
        int code, channels;
        int forward_frames; // read before the turn
        int count_frames;   // frames asked per call after it
    };
    // Example for 3 channels: one 4096-sample chunk is 1365 whole frames plus 1 sample. After 500
    // frames, the queue holds frames 500 to 1364 and that stray sample. The stray sample is
    // dropped, and backward reading starts at frame 1364.
    const TurnCase cases[] = {
        {"16-bit 3 channels", 0, 3, 500, 100},
        {"24-bit 5 channels", 1, 5, 10, 7},
        {"float 6 channels", 3, 6, 600, 1000},
        {"double 7 channels", 4, 7, 1, 33},
        {"16-bit 3 channels, two chunks in", 0, 3, 2000, 100},
        {"16-bit stereo (whole frames anyway)", 0, 2, 500, 100},
    };
    for (const TurnCase &c : cases) {
        SCOPED_TRACE(c.name);
        use_preferences(48000, c.code);
        const int64_t frames = 6000;
        std::vector<double> samples = tagged_frames(frames, c.channels);
        ASSERT_TRUE(fileio_write_whole_file(file("turn3"), cache_bytes(c.code, samples)));
        CacheStream *stream = open_test_stream(file("turn3"), c.channels);
        ASSERT_NE(nullptr, stream);
        std::vector<double> block((size_t)(c.forward_frames * c.channels));
        // Asks exactly forward_frames frames, which must all be delivered before the turn.
        ASSERT_EQ((int)block.size(), cache_stream_read(stream, block.data(), (int)block.size()));
        // The reader stands after the last whole chunk read forward.
        int64_t reader_sample = file_reader_get_position(stream->reader) / cache_format_bytes_per_sample(c.code);
        int64_t reader_frame = reader_sample / c.channels;

        stream->reverse = true;
        std::vector<double> after = read_all(stream, c.count_frames * c.channels);
        // Queued whole frames run from the last one delivered forward up to the reader's frame.
        std::vector<double> expected(samples.begin() + (int64_t)c.forward_frames * c.channels,
                                     samples.begin() + reader_frame * c.channels);
        std::vector<double> before(samples.begin(), samples.begin() + reader_frame * c.channels);
        std::vector<double> reversed = frames_reversed(before, c.channels);
        expected.insert(expected.end(), reversed.begin(), reversed.end());
        EXPECT_EQ(expected, after) << "queued whole frames forward, then backward from frame " << reader_frame;
        cache_stream_destroy(stream);
    }
}

TEST_F(CacheStreamTest, NonPositiveCountsDeliverNothing) {
    std::vector<double> samples = tagged_frames(100, 2);
    ASSERT_TRUE(fileio_write_whole_file(file("counts"), cache_bytes(0, samples)));
    CacheStream *stream = open_test_stream(file("counts"), 2);
    ASSERT_NE(nullptr, stream);
    double block[4];
    // Zero and negative counts deliver nothing and leave the position at 0.
    EXPECT_EQ(0, cache_stream_read(stream, block, 0));
    EXPECT_EQ(0, cache_stream_read(stream, block, -5));
    EXPECT_EQ(0.0, stream->position_s);
    // Those calls consumed nothing, so every sample is still read from the start, here in asks of
    // two frames.
    EXPECT_EQ(samples, read_all(stream, 4));
    cache_stream_destroy(stream);
}

TEST_F(CacheStreamTest, HoldsItsCacheFileWhileItLives) {
    std::string path = file("held");
    ASSERT_TRUE(fileio_write_whole_file(path, cache_bytes(0, tagged_frames(10, 2))));
    CacheStream *first = open_test_stream(path, 2);
    CacheStream *second = cache_stream_construct(path.c_str(), nullptr, "source.wav", 2, 44100.0);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // The registry keeps one count per cache path, stored in a pointer-sized value. Two live
    // streams on the same path give 2.
    EXPECT_EQ(2, (int)(intptr_t)sorted_array_get(&g_cache_registry.ref_counts, path.c_str(), nullptr));
    EXPECT_STREQ("source.wav", utf8_string_get(&first->source_path));
    EXPECT_EQ(44100.0, first->source_rate);
    // source_rate is the value passed to construct, while rate comes from the preferences' device
    // rate.
    EXPECT_EQ(48000.0, first->rate) << "the device rate of the preferences";
    EXPECT_FALSE(first->loudness.normalise);
    // With normalise off, the loudness gain starts at minus infinity.
    EXPECT_EQ(-INFINITY, first->loudness.gain_db);
    cache_stream_destroy(second); // without a reader, still releases
    EXPECT_EQ(1, (int)(intptr_t)sorted_array_get(&g_cache_registry.ref_counts, path.c_str(), nullptr));
    cache_stream_destroy(first);
    // When the count reaches zero, the path's entry is removed from the registry.
    EXPECT_EQ(-1, sorted_array_find(&g_cache_registry.ref_counts, path.c_str()));
    // The release by the last holder also deletes the file, so its size query returns -1.
    EXPECT_EQ(-1, fileio_file_size(path)) << "the last holder's release deletes the file";
    // Destroying null must be accepted and have no effect.
    cache_stream_destroy(nullptr);
}

} // namespace
