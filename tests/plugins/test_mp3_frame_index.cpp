// MP3 frame index: the walk and its shortcuts on synthetic byte streams and
// on files made by lame, the shared registry, and the index cache file.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fileio/file_reader.h"
#include "fileio/file_syscalls.h"
#include "tests/fileio/fileio_test_files.h"
#include "plugins/mp3/frame_index.h"
#include "plugins/mp3/frame_index_cache.h"
#include "plugins/mp3/frame_index_cache_folder.h"
#include "plugins/mp3/mpeg_frame_header.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz, joint stereo, unpadded: 417 bytes a frame.
const uint32_t kHeader128k = 0xFFFB9040u;
const int kFrame128kBytes = 417;
// The same at 48000 Hz: another stream as far as the index is concerned.
const uint32_t kHeader128k48000 = 0xFFFB9440u;
// MPEG-1 Layer II, 128 kbit/s, 44100 Hz: 417 bytes.
const uint32_t kHeaderLayerII = 0xFFFD9040u;

void put_be32(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

uint32_t get_le32(const unsigned char *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void put_le32(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

// One frame: its header word and zeros.
void append_frame(Bytes *out, uint32_t word) {
    MpegFrameHeader h;
    ASSERT_NE(mpeg_parse_header(&h, word), 0);
    size_t at = out->size();
    out->resize(at + 4 + (size_t)h.frame_bytes, 0);
    put_be32(out->data() + at, word);
}

void append_frames(Bytes *out, uint32_t word, int count) {
    for (int i = 0; i < count; i++)
        append_frame(out, word);
}

struct XingFrame {
    const char *tag; // "Info" or "Xing"
    uint32_t frames; // the count the header notes (without itself)
    int lame_kind;   // low 4 bits of extension byte 9; -1: no LAME extension
    int delay;       // samples, 12 bits
    int padding;     // samples, 12 bits
};

// A stereo MPEG-1 Layer III frame holding a Xing/Info header with every flag
// set and a LAME extension.
void append_xing_frame(Bytes *out, uint32_t word, const XingFrame &x) {
    size_t at = out->size();
    append_frame(out, word);
    unsigned char *p = out->data() + at + 4 + 32;
    memcpy(p, x.tag, 4);
    put_be32(p + 4, 0xF);
    put_be32(p + 8, x.frames);
    put_be32(p + 12, 123456); // byte count
    // 100 bytes of table of contents and 4 of quality stay zero.
    unsigned char *extension = p + 8 + 4 + 4 + 100 + 4;
    if (x.lame_kind >= 0) {
        memcpy(extension, "LAME3.100", 9);
        extension[9] = (unsigned char)(0x40 | x.lame_kind);
        extension[21] = (unsigned char)(x.delay >> 4);
        extension[22] = (unsigned char)(((x.delay & 15) << 4) | (x.padding >> 8));
        extension[23] = (unsigned char)x.padding;
    }
}

// An ID3v2 tag of total_bytes (header, zero body and, for v2.4 with the
// footer flag, a 10-byte footer).
void append_id3v2(Bytes *out, int version, bool footer_flag, int total_bytes) {
    int body = total_bytes - 10 - ((version == 4 && footer_flag) ? 10 : 0);
    size_t at = out->size();
    out->resize(at + (size_t)total_bytes, 0);
    unsigned char *p = out->data() + at;
    memcpy(p, "ID3", 3);
    p[3] = (unsigned char)version;
    p[5] = footer_flag ? 0x10 : 0;
    p[6] = (unsigned char)((body >> 21) & 0x7F);
    p[7] = (unsigned char)((body >> 14) & 0x7F);
    p[8] = (unsigned char)((body >> 7) & 0x7F);
    p[9] = (unsigned char)(body & 0x7F);
    if (version == 4 && footer_flag)
        memcpy(p + total_bytes - 10, "3DI", 3);
}

void append_id3v1(Bytes *out) {
    size_t at = out->size();
    out->resize(at + 128, ' ');
    memcpy(out->data() + at, "TAGTitle", 8);
}

// An APEv2 tag of total_bytes with header and footer.
void append_apev2(Bytes *out, int total_bytes) {
    size_t at = out->size();
    out->resize(at + (size_t)total_bytes, 0);
    unsigned char *header = out->data() + at;
    unsigned char *footer = out->data() + at + total_bytes - 32;
    for (unsigned char *p : {header, footer}) {
        memcpy(p, "APETAGEX", 8);
        put_le32(p + 8, 2000);
        put_le32(p + 12, (uint32_t)total_bytes - 32);
        put_le32(p + 16, 1);
    }
}

bool write_bytes(const std::string &path, const Bytes &bytes) {
    return fileio_write_whole_file(path, bytes);
}

Bytes read_bytes(const std::string &path) {
    return fileio_read_whole_file(path);
}

bool file_exists(const std::string &path) {
    return fileio_file_size(path) >= 0;
}

std::string cache_path_of(const std::string &mp3_path) {
    char *path = nullptr;
    EXPECT_TRUE(frame_index_cache_path(mp3_path.c_str(), &path));
    std::string result = path ? path : "";
    free(path);
    return result;
}

// A reader of its own on the MP3 file, as a source would pass it.
struct OpenReader {
    FileReader reader;
    explicit OpenReader(const std::string &path) {
        file_reader_open(&reader, path.c_str(), 0, 65536, 1);
    }
    ~OpenReader() {
        file_reader_close(&reader);
    }
};

class FrameIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = temp_.path();
        cache_folder_ = folder_ + "cache\\";
        g_frame_index_cache_folder = cache_folder_.c_str();
    }
    void TearDown() override {
        EXPECT_EQ(frame_index_registry_count(), 0) << "every test releases what it acquires";
        g_frame_index_cache_folder = nullptr;
    }
    std::string path(const char *name) const {
        return folder_ + name;
    }
    // Writes the bytes as the MP3 file and acquires its index (null when the
    // file could not be written).
    FrameIndex *index_bytes(const std::string &mp3_path, const Bytes &bytes) {
        return write_bytes(mp3_path, bytes) ? acquire(mp3_path) : nullptr;
    }
    // Releases the index and deletes the cache file, so the next case walks again.
    void forget(FrameIndex *index, const std::string &mp3_path) {
        frame_index_release(index);
        DeleteFileA(cache_path_of(mp3_path).c_str());
    }
    // The index as acquire builds it, with the file's own reader.
    FrameIndex *acquire(const std::string &mp3_path) {
        OpenReader r(mp3_path);
        return frame_index_acquire(mp3_path.c_str(), &r.reader);
    }
    FileioTempFolder temp_; // deleted with everything in it after the test
    std::string folder_;
    std::string cache_folder_;
};

// The index's offsets however they are stored.
std::vector<uint32_t> stored_offsets(const FrameIndex *index, const std::string &cache_path) {
    std::vector<uint32_t> offsets;
    if (index->cache_reader) {
        Bytes cache = read_bytes(cache_path);
        for (int i = 0; i < index->frame_count && 16 + 4 * (size_t)i + 4 <= cache.size(); i++)
            offsets.push_back(get_le32(cache.data() + 16 + 4 * i));
    } else {
        for (int i = 0; i < index->offsets.size_bytes / 4; i++) {
            uint32_t v;
            memcpy(&v, index->offsets.data + 4 * i, 4);
            offsets.push_back(v);
        }
    }
    return offsets;
}

// ---- The CBR shortcut ----

// 1000 frames of 417 bytes after a 4096-byte ID3v2 tag, the first an Info
// header noting 999 more, then the given trailer.
Bytes cbr_file(void (*trailer)(Bytes *)) {
    Bytes bytes;
    append_id3v2(&bytes, 3, false, 4096);
    append_xing_frame(&bytes, kHeader128k, {"Info", 999, 1, 576, 1000});
    append_frames(&bytes, kHeader128k, 999);
    trailer(&bytes);
    return bytes;
}

TEST_F(FrameIndexTest, CbrShortcutTakesTheInfoCountWhenItAccountsForTheFile) {
    // size - 1000 x 417 - 4096 = 128: within the 1024 bytes allowed for tags.
    std::string mp3 = path("cbr-id3v1.mp3");
    ASSERT_TRUE(write_bytes(mp3, cbr_file(append_id3v1)));
    FrameIndex *index = acquire(mp3);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->frame_count, 1000);
    EXPECT_EQ(index->cbr_frame_length, kFrame128kBytes);
    EXPECT_EQ(index->vbr_kind, 2);
    EXPECT_TRUE(frame_index_usable(index));
    EXPECT_EQ(frame_index_first_frame_offset(index), 4096u);
    // 576 + 1152 + 529 delay; 1000 - 529 padding.
    EXPECT_EQ(index->encoder_delay, 2257);
    EXPECT_EQ(index->end_padding, 471);
    EXPECT_EQ(index->offsets.size_bytes, 0);
    EXPECT_FALSE(file_exists(cache_path_of(mp3))) << "the shortcut writes no cache file";
    frame_index_release(index);
}

TEST_F(FrameIndexTest, TrailingTagAbove1024BytesMakesTheCbrFileBeWalked) {
    std::string mp3 = path("cbr-ape.mp3");
    ASSERT_TRUE(write_bytes(mp3, cbr_file([](Bytes *b) { append_apev2(b, 2000); })));
    FrameIndex *index = acquire(mp3);
    EXPECT_EQ(index->frame_count, 1000);
    EXPECT_EQ(index->cbr_frame_length, 0);
    ASSERT_NE(index->cache_reader, nullptr);
    EXPECT_TRUE(frame_index_usable(index));
    EXPECT_EQ(frame_index_first_frame_offset(index), 4096u);
    std::vector<uint32_t> offsets = stored_offsets(index, cache_path_of(mp3));
    ASSERT_EQ(offsets.size(), 1000u);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(offsets[i], 4096u + 417u * i) << "frame " << i;
    frame_index_release(index);
}

TEST_F(FrameIndexTest, XingHeadersTakeTheShortcutOnlyWithALameCbrMarker) {
    struct Case {
        const char *name;
        XingFrame xing;
        int vbr_kind;
        bool shortcut;
    };
    const Case cases[] = {
        {"Info without extension", {"Info", 99, -1, 0, 0}, 2, true},
        {"Xing with LAME CBR 1", {"Xing", 99, 1, 576, 0}, 2, true},
        {"Xing with LAME CBR 8", {"Xing", 99, 8, 576, 0}, 2, true},
        {"Xing with LAME ABR", {"Xing", 99, 2, 576, 0}, 1, false},
        {"Xing with LAME VBR", {"Xing", 99, 4, 576, 0}, 0, false},
        {"Xing without extension", {"Xing", 99, -1, 0, 0}, -1, false},
        {"Info noting too few frames", {"Info", 90, 1, 576, 0}, 2, false},
        {"Info noting too many frames", {"Info", 150, 1, 576, 0}, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        append_xing_frame(&bytes, kHeader128k, c.xing);
        append_frames(&bytes, kHeader128k, 99);
        std::string mp3 = path("xing.mp3");
        FrameIndex *index = index_bytes(mp3, bytes);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->vbr_kind, c.vbr_kind);
        EXPECT_EQ(index->cbr_frame_length > 0, c.shortcut);
        EXPECT_EQ(index->frame_count, 100) << "walked or not, every frame counts";
        EXPECT_EQ(frame_index_first_frame_offset(index), 0u);
        forget(index, mp3);
    }
}

TEST_F(FrameIndexTest, DelayAndPaddingFromTheFirstFrame) {
    struct Case {
        const char *name;
        bool xing;
        XingFrame frame;
        uint32_t word;
        int delay;
        int padding;
    };
    const Case cases[] = {
        {"LAME extension", true, {"Xing", 9, 4, 576, 1200}, kHeader128k, 576 + 1152 + 529, 1200 - 529},
        {"padding below the decoder delay", true, {"Xing", 9, 4, 576, 300}, kHeader128k, 576 + 1152 + 529, 0},
        {"padding above 3200", true, {"Xing", 9, 4, 576, 3201}, kHeader128k, 576 + 1152 + 529, 0},
        {"delay above 3200", true, {"Xing", 9, 4, 3201, 1200}, kHeader128k, 1152 + 529, 0},
        // As a gapless decoder does: nothing to trim without a Xing/Info frame.
        {"Layer III without Xing", false, {}, kHeader128k, 0, 0},
        {"Layer II", false, {}, kHeaderLayerII, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        if (c.xing)
            append_xing_frame(&bytes, c.word, c.frame);
        append_frames(&bytes, c.word, 10);
        std::string mp3 = path("delay.mp3");
        FrameIndex *index = index_bytes(mp3, bytes);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->encoder_delay, c.delay);
        EXPECT_EQ(index->end_padding, c.padding);
        frame_index_release(index);
        // Read back from the cache file by a fresh index.
        FrameIndex *again = frame_index_acquire(mp3.c_str(), nullptr);
        EXPECT_EQ(again->encoder_delay, c.delay);
        EXPECT_EQ(again->end_padding, c.padding);
        frame_index_release(again);
        DeleteFileA(cache_path_of(mp3).c_str());
    }
}

// The padding belongs to the last frame the Xing header counts: a stream
// cut short of it keeps its last samples, one that reaches it or goes on
// has them trimmed. The cache file read back agrees and is kept.
TEST_F(FrameIndexTest, PaddingOnlyWhenTheLastCountedFrameIsThere) {
    struct Case {
        const char *name;
        int frames_after_xing; // the header counts 9
        int padding;
    };
    const Case cases[] = {
        {"every frame counted", 9, 1200 - 529},
        {"one frame short", 8, 0},
        {"more frames than counted", 12, 1200 - 529},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        append_xing_frame(&bytes, kHeader128k, {"Xing", 9, 4, 576, 1200});
        append_frames(&bytes, kHeader128k, c.frames_after_xing);
        std::string mp3 = path("cut.mp3");
        FrameIndex *index = index_bytes(mp3, bytes);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->frame_count, 1 + c.frames_after_xing);
        EXPECT_EQ(index->end_padding, c.padding);
        EXPECT_EQ(index->encoder_delay, 576 + 1152 + 529);
        frame_index_release(index);
        FrameIndex *again = frame_index_acquire(mp3.c_str(), nullptr);
        EXPECT_NE(again->cache_reader, nullptr) << "the cache file still describes the file";
        EXPECT_EQ(again->end_padding, c.padding);
        forget(again, mp3);
    }
}

// ---- The walk ----

TEST_F(FrameIndexTest, WalkStartsAfterTheId3v2Tag) {
    struct Case {
        const char *name;
        int version;
        bool footer_flag;
        int tag_bytes;
        bool footer_bytes_missing; // flagged v2.4 footer, frames right after the body
        uint32_t first_offset;
        int frame_count;
    };
    const Case cases[] = {
        {"v2.3", 3, false, 1000, false, 1000, 20},
        // The footer flag means nothing before v2.4: no 10 bytes are added.
        {"v2.3 with the footer bit", 3, true, 1000, false, 1000, 20},
        {"v2.4 with footer", 4, true, 1010, false, 1010, 20},
        {"v2.4 without footer", 4, false, 1000, false, 1000, 20},
        // The walk trusts the flag: it starts 10 bytes into the first frame
        // and finds the second.
        {"v2.4 footer flag, footer missing", 4, true, 1000, true, 1417, 19},
        {"no tag", 0, false, 0, false, 0, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        if (c.footer_bytes_missing) {
            append_id3v2(&bytes, 3, false, c.tag_bytes);
            bytes[3] = 4;
            bytes[5] = 0x10;
        } else if (c.version) {
            append_id3v2(&bytes, c.version, c.footer_flag, c.tag_bytes);
        }
        append_frames(&bytes, kHeader128k, 20);
        std::string mp3 = path("id3.mp3");
        FrameIndex *index = index_bytes(mp3, bytes);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->frame_count, c.frame_count);
        EXPECT_EQ(frame_index_first_frame_offset(index), c.first_offset);
        forget(index, mp3);
    }
}

// Cache file or memory: the same offsets either way.
TEST_F(FrameIndexTest, WalkSkipsGarbageAndFramesOfAnotherStream) {
    Bytes bytes;
    std::vector<uint32_t> expected;
    auto frames = [&](int count) {
        for (int i = 0; i < count; i++) {
            expected.push_back((uint32_t)bytes.size());
            append_frame(&bytes, kHeader128k);
        }
    };
    bytes.resize(37, 0x11); // garbage before the first frame
    frames(10);
    bytes.resize(bytes.size() + 53, 0xFF); // 0xFFFFFFFF words are Layer I: refused
    frames(10);
    append_frame(&bytes, kHeader128k48000); // another rate: skipped byte by byte
    frames(10);

    struct Mode {
        const char *name;
        bool cache;
    };
    for (Mode mode : {Mode{"cache file", true}, Mode{"memory", false}}) {
        SCOPED_TRACE(mode.name);
        std::string cache_folder = mode.cache ? cache_folder_ : folder_ + "missing\\deeper\\";
        g_frame_index_cache_folder = cache_folder.c_str();
        std::string mp3 = path("garbage.mp3");
        FrameIndex *index = index_bytes(mp3, bytes);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->frame_count, (int)expected.size());
        EXPECT_EQ(index->cache_reader != nullptr, mode.cache);
        EXPECT_TRUE(frame_index_usable(index));
        EXPECT_EQ(frame_index_first_frame_offset(index), 37u);
        EXPECT_EQ(stored_offsets(index, cache_path_of(mp3)), expected);
        forget(index, mp3);
        g_frame_index_cache_folder = cache_folder_.c_str();
    }
}

// After skipped bytes a frame counts only when the header after it agrees
// (or the file ends after it), as the decoder decides: a sync pattern inside
// a frame whose own header is gone adds no frame, and the true frame after
// it is found. A short file's end is known before its first frame is
// judged, so two frames and an ID3v1 tag make a stream.
TEST_F(FrameIndexTest, AfterSkippedBytesAFrameNeedsTheHeaderAfterIt) {
    struct Case {
        const char *name;
        Bytes bytes;
        std::vector<uint32_t> offsets;
    };
    std::vector<uint32_t> true_frames;
    Bytes damaged;
    for (int i = 0; i < 20; i++) {
        if (i != 10)
            true_frames.push_back((uint32_t)damaged.size());
        append_frame(&damaged, kHeader128k);
    }
    size_t lost = 10 * (size_t)kFrame128kBytes;
    put_be32(damaged.data() + lost, 0);
    put_be32(damaged.data() + lost + 100, kHeader128k); // its successor would lie inside frame 11
    Bytes two_and_tag;
    append_frames(&two_and_tag, kHeader128k, 2);
    append_id3v1(&two_and_tag);
    Bytes one_and_tag;
    append_frame(&one_and_tag, kHeader128k);
    append_id3v1(&one_and_tag);
    // Frame 11 between frames 10 and 12, whose headers are zeroed: nothing
    // agrees after it, but it lies on the stream's grid.
    std::vector<uint32_t> between_frames;
    Bytes between;
    for (int i = 0; i < 20; i++) {
        if (i != 10 && i != 12)
            between_frames.push_back((uint32_t)between.size());
        append_frame(&between, kHeader128k);
    }
    put_be32(between.data() + 10 * (size_t)kFrame128kBytes, 0);
    put_be32(between.data() + 12 * (size_t)kFrame128kBytes, 0);
    // Two frames and bytes without any header, more than trailing tags.
    Bytes two_and_zeros;
    append_frames(&two_and_zeros, kHeader128k, 2);
    two_and_zeros.resize(two_and_zeros.size() + 1500, 0);
    // A run of more than 256 KiB ends the stream; one of 256 KiB does not.
    auto with_hole = [&](size_t hole_bytes) {
        Bytes b;
        append_frames(&b, kHeader128k, 5);
        b.resize(b.size() + hole_bytes, 0);
        append_frames(&b, kHeader128k, 5);
        return b;
    };
    std::vector<uint32_t> ten_around_hole;
    for (int i = 0; i < 10; i++)
        ten_around_hole.push_back((uint32_t)(i * kFrame128kBytes + (i >= 5 ? kMp3SkipLimit : 0)));
    std::vector<uint32_t> five_before_hole(ten_around_hole.begin(), ten_around_hole.begin() + 5);
    const Case cases[] = {
        {"false header inside a frame whose header is zeroed", damaged, true_frames},
        {"two frames and an ID3v1 tag", two_and_tag, {0u, (uint32_t)kFrame128kBytes}},
        {"one frame and an ID3v1 tag", one_and_tag, {}},
        {"intact frame between two zeroed headers", between, between_frames},
        {"two frames and 1,500 zero bytes", two_and_zeros, {0u, (uint32_t)kFrame128kBytes}},
        {"a run of 256 KiB skipped", with_hole(kMp3SkipLimit), ten_around_hole},
        {"a run of 256 KiB and one byte skipped", with_hole(kMp3SkipLimit + 1), five_before_hole},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string mp3 = path("resync.mp3");
        FrameIndex *index = index_bytes(mp3, c.bytes);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->frame_count, (int)c.offsets.size());
        EXPECT_EQ(frame_index_usable(index), !c.offsets.empty());
        if (!c.offsets.empty()) {
            EXPECT_EQ(stored_offsets(index, cache_path_of(mp3)), c.offsets);
        }
        forget(index, mp3);
    }
}

// Low-rate files may end with a frame shorter than 32 bytes; it counts like
// any other, but a frame cut short at the end does not.
TEST_F(FrameIndexTest, WalkCountsShortFramesAtTheEnd) {
    const uint32_t kMpeg2At64k = 0xFFF38000u; // MPEG-2 Layer III 64 kbit/s 22050 Hz stereo: 208 bytes
    const uint32_t kMpeg2At8k = 0xFFF31000u;  // the same at 8 kbit/s: 26 bytes
    struct Case {
        const char *name;
        int last_frame_bytes; // bytes of the 26-byte frame present at the end
        int frame_count;
    };
    const Case cases[] = {
        {"whole 26-byte frame", 26, 21},
        {"header only", 4, 20},
        {"cut after 25 bytes", 25, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        append_frames(&bytes, kMpeg2At64k, 20);
        ASSERT_EQ(bytes.size(), 20u * 208u);
        append_frame(&bytes, kMpeg2At8k);
        ASSERT_EQ(bytes.size(), 20u * 208u + 26u);
        bytes.resize(20 * 208 + c.last_frame_bytes);
        std::string mp3 = path("short-end.mp3");
        FrameIndex *index = index_bytes(mp3, bytes);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->frame_count, c.frame_count);
        forget(index, mp3);
    }
}

TEST_F(FrameIndexTest, FilesWithoutFramesGiveAnUnusableIndex) {
    struct Case {
        const char *name;
        Bytes bytes;
    };
    Bytes lone_frame; // a frame whose next header is missing never starts the walk
    append_frame(&lone_frame, kHeader128k);
    lone_frame.resize(lone_frame.size() + 100, 0);
    Bytes layer_i;
    for (int i = 0; i < 20; i++) {
        Bytes frame(417, 0);
        put_be32(frame.data(), 0xFFFF9040u);
        layer_i.insert(layer_i.end(), frame.begin(), frame.end());
    }
    Bytes tag_past_end;
    append_id3v2(&tag_past_end, 3, false, 1000);
    tag_past_end.resize(500); // the tag claims more than the file holds
    const Case cases[] = {
        {"empty", Bytes()},
        {"zeros", Bytes(100000, 0)},
        {"31 bytes of a frame", Bytes({0xFF, 0xFB, 0x90, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"3 bytes", Bytes({0xFF, 0xFB, 0x90})},
        {"lone frame", lone_frame},
        {"layer I", layer_i},
        {"ID3v2 tag past the end", tag_past_end},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string mp3 = path("empty.mp3");
        ASSERT_TRUE(write_bytes(mp3, c.bytes));
        FrameIndex *index = acquire(mp3);
        EXPECT_EQ(index->frame_count, 0);
        EXPECT_FALSE(frame_index_usable(index));
        EXPECT_EQ(frame_index_first_frame_offset(index), 0u);
        EXPECT_FALSE(file_exists(cache_path_of(mp3)));
        frame_index_release(index);
    }
}

TEST_F(FrameIndexTest, ReaderWithoutAFileLeavesTheIndexEmpty) {
    FileReader closed;
    file_reader_open(&closed, path("absent.mp3").c_str(), 0, 4096, 1);
    ASSERT_FALSE(file_reader_is_open(&closed));
    FrameIndex *index = frame_index_acquire(path("absent.mp3").c_str(), &closed);
    EXPECT_EQ(index->frame_count, 0);
    EXPECT_FALSE(frame_index_usable(index));
    frame_index_release(index);
    file_reader_close(&closed);
    FrameIndex *no_reader = frame_index_acquire(path("absent.mp3").c_str(), nullptr);
    EXPECT_EQ(no_reader->frame_count, 0);
    frame_index_release(no_reader);
}

// ---- The cache file ----

class FrameIndexCacheTest : public FrameIndexTest {
protected:
    void SetUp() override {
        FrameIndexTest::SetUp();
        mp3_ = path("walked.mp3");
        Bytes bytes;
        append_id3v2(&bytes, 3, false, 200);
        append_frames(&bytes, kHeader128k, 50);
        ASSERT_TRUE(write_bytes(mp3_, bytes));
        FrameIndex *index = acquire(mp3_);
        ASSERT_EQ(index->frame_count, 50);
        frame_index_release(index);
        cache_ = cache_path_of(mp3_);
        valid_ = read_bytes(cache_);
        ASSERT_EQ(valid_.size(), 24u + 4u * 50u);
    }
    // A fresh index's verdict on the cache file as it is now.
    int load() {
        FrameIndex index;
        EXPECT_TRUE(frame_index_init(&index, mp3_.c_str()));
        int result = frame_index_load_cache(&index, nullptr) ? 0 : 1;
        if (result == 0) {
            EXPECT_EQ(index.frame_count, (int)get_le32(read_bytes(cache_).data() + 12));
            EXPECT_EQ(frame_index_first_frame_offset(&index), 200u);
        }
        frame_index_destroy(&index);
        return result;
    }
    std::string mp3_;
    std::string cache_;
    Bytes valid_;
};

TEST_F(FrameIndexCacheTest, WrittenFileHoldsTheFileStatusAndOffsets) {
    struct _stat64 status;
    ASSERT_EQ(_stat64(mp3_.c_str(), &status), 0);
    EXPECT_EQ(memcmp(valid_.data(), "VIDX", 4), 0);
    EXPECT_EQ(get_le32(valid_.data() + 4), (uint32_t)status.st_mtime);
    EXPECT_EQ(get_le32(valid_.data() + 8), (uint32_t)status.st_size);
    EXPECT_EQ(get_le32(valid_.data() + 12), 50u);
    for (int i = 0; i < 50; i++)
        ASSERT_EQ(get_le32(valid_.data() + 16 + 4 * i), 200u + 417u * i);
    EXPECT_EQ((int32_t)get_le32(valid_.data() + 216), 0) << "no Info frame: nothing to trim";
    EXPECT_EQ((int32_t)get_le32(valid_.data() + 220), 0);
}

TEST_F(FrameIndexCacheTest, AcquireReadsTheCacheInsteadOfWalking) {
    // No reader: the index can only come from the cache file.
    FrameIndex *index = frame_index_acquire(mp3_.c_str(), nullptr);
    EXPECT_EQ(index->frame_count, 50);
    EXPECT_NE(index->cache_reader, nullptr);
    EXPECT_TRUE(frame_index_usable(index));
    EXPECT_EQ(frame_index_first_frame_offset(index), 200u);
    EXPECT_EQ(frame_index_first_frame_offset(index), 200u) << "the lookup moves the reader back each time";
    frame_index_release(index);
}

TEST_F(FrameIndexCacheTest, LoadChecksEveryField) {
    struct _stat64 status;
    ASSERT_EQ(_stat64(mp3_.c_str(), &status), 0);
    const uint32_t mtime = (uint32_t)status.st_mtime;
    const uint32_t size = (uint32_t)status.st_size;
    struct Case {
        const char *name;
        size_t offset; // field to patch, or SIZE_MAX
        uint32_t value;
        long length_change;
        bool accepted;
    };
    const size_t none = (size_t)-1;
    const Case cases[] = {
        {"as written", none, 0, 0, true},
        {"mtime +4 s", 4, mtime + 4, 0, true},
        {"mtime +5 s", 4, mtime + 5, 0, false},
        {"mtime -4 s", 4, mtime - 4, 0, true},
        {"mtime +3603 s", 4, mtime + 3603, 0, true},
        {"mtime +3605 s", 4, mtime + 3605, 0, false},
        {"mtime -3603 s", 4, mtime - 3603, 0, true},
        {"mtime -3605 s", 4, mtime - 3605, 0, false},
        {"size +1", 8, size + 1, 0, false},
        {"size -1", 8, size - 1, 0, false},
        {"frame count 0", 12, 0, 0, false},
        {"frame count past the file", 12, 51, 0, false},
        {"frame count that wraps 32 bits", 12, 0x40000001u, 0, false},
        {"frame count 0xFFFFFFFF", 12, 0xFFFFFFFFu, 0, false},
        {"bad magic", 0, 0x58444956u ^ 0x20, 0, false},
        {"one byte short", none, 0, -1, false},
        {"only the header", none, 0, -(long)(valid_.size() - 16), false},
        {"15 bytes", none, 0, -(long)(valid_.size() - 15), false},
        {"empty", none, 0, -(long)valid_.size(), false},
        {"extra bytes after", none, 0, 100, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = valid_;
        if (c.offset != none)
            put_le32(bytes.data() + c.offset, c.value);
        if (c.length_change)
            bytes.resize((size_t)((long)bytes.size() + c.length_change), 0);
        ASSERT_TRUE(write_bytes(cache_, bytes));
        EXPECT_EQ(load() == 0, c.accepted);
    }
    DeleteFileA(cache_.c_str());
    EXPECT_NE(load(), 0) << "missing cache file";
}

TEST_F(FrameIndexCacheTest, ChangedMp3FileMakesTheCacheStaleAndIsWalkedAgain) {
    struct Case {
        const char *name;
        bool append_frames;    // change the size: 10 more frames
        int64_t shift_seconds; // change the modification time
    };
    const Case cases[] = {
        {"size changed", true, 0},
        {"mtime two hours later", false, 7200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_bytes(cache_, valid_));
        Bytes bytes = read_bytes(mp3_);
        if (c.append_frames) {
            append_frames(&bytes, kHeader128k, 10);
            ASSERT_TRUE(write_bytes(mp3_, bytes));
        }
        int expected_frames = (int)(bytes.size() - 200) / kFrame128kBytes;
        if (c.shift_seconds) {
            HANDLE file = CreateFileA(mp3_.c_str(), FILE_WRITE_ATTRIBUTES | GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            FILETIME written;
            ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
            ULARGE_INTEGER t;
            t.LowPart = written.dwLowDateTime;
            t.HighPart = written.dwHighDateTime;
            t.QuadPart += (ULONGLONG)c.shift_seconds * 10000000ull;
            written.dwLowDateTime = t.LowPart;
            written.dwHighDateTime = t.HighPart;
            ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
            CloseHandle(file);
        }
        EXPECT_NE(load(), 0);
        FrameIndex *index = acquire(mp3_);
        EXPECT_EQ(index->frame_count, expected_frames);
        EXPECT_NE(index->cache_reader, nullptr);
        frame_index_release(index);
        EXPECT_EQ(load(), 0) << "the new walk wrote a cache file that matches";
    }
}

// A table must describe the MP3 file as a walk would; one that does not is
// stale or damaged, and the file is walked again (50 frames of 417 bytes
// after a 200-byte tag).
TEST_F(FrameIndexCacheTest, TablesThatDoNotDescribeTheFileAreWalkedAgain) {
    struct Case {
        const char *name;
        std::vector<uint32_t> offsets;
        int32_t delay;
    };
    std::vector<uint32_t> all, extra, reversed, off_frame;
    for (uint32_t i = 0; i < 50; i++)
        all.push_back(200 + 417 * i);
    extra = all;
    for (uint32_t i = 0; i < 1000; i++)
        extra.push_back(200 + 417 * 50 + 417 * i);
    reversed = all;
    std::swap(reversed[10], reversed[11]);
    off_frame = all;
    off_frame[0] = 201;
    const Case cases[] = {
        {"one frame", {200}, 0},
        {"the last frame missing", std::vector<uint32_t>(all.begin(), all.end() - 1), 0},
        {"1000 offsets past the file", extra, 0},
        {"two offsets swapped", reversed, 0},
        {"an offset closer than a frame", {200, 300, 617}, 0},
        {"the first offset off its frame", off_frame, 0},
        {"a delay the first frame does not name", all, 1105},
    };
    struct _stat64 status;
    ASSERT_EQ(_stat64(mp3_.c_str(), &status), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes(16 + 4 * c.offsets.size() + 8, 0);
        memcpy(bytes.data(), "VIDX", 4);
        put_le32(bytes.data() + 4, (uint32_t)status.st_mtime);
        put_le32(bytes.data() + 8, (uint32_t)status.st_size);
        put_le32(bytes.data() + 12, (uint32_t)c.offsets.size());
        for (size_t i = 0; i < c.offsets.size(); i++)
            put_le32(bytes.data() + 16 + 4 * i, c.offsets[i]);
        put_le32(bytes.data() + 16 + 4 * c.offsets.size(), (uint32_t)c.delay);
        ASSERT_TRUE(write_bytes(cache_, bytes));
        EXPECT_NE(load(), 0);
        FrameIndex *index = acquire(mp3_);
        EXPECT_EQ(index->frame_count, 50);
        EXPECT_TRUE(frame_index_usable(index));
        EXPECT_EQ(frame_index_first_frame_offset(index), 200u);
        frame_index_release(index);
        EXPECT_EQ(load(), 0) << "the walk wrote a table that matches";
    }
}

// Last-write time of a file, moved back by `age` seconds from now.
static void set_age(const std::string &path, int64_t age_seconds) {
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    t.QuadPart -= (ULONGLONG)age_seconds * 10000000ull;
    FILETIME stamp = {t.LowPart, t.HighPart};
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &stamp));
    CloseHandle(file);
}

static int64_t age_of(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    auto value = [](const FILETIME &t) { return (int64_t)(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime); };
    return (value(now) - value(data.ftLastWriteTime)) / 10000000;
}

// The folder drops files unused for a month, and beyond its count limit the
// least recently used ones; other files and files in use stay.
TEST_F(FrameIndexCacheTest, CacheFolderStaysBounded) {
    DeleteFileA(cache_.c_str());
    struct File {
        const char *name;
        int64_t age_seconds;
        bool kept;
    };
    const File files[] = {
        {"old1.vidx", 40 * 86400, false}, {"old2.vidx", 31 * 86400, false},
        {"week.vidx", 7 * 86400, false},  {"day.vidx", 86400, false},
        {"hour3.vidx", 3 * 3600, false},  {"hour2.vidx", 2 * 3600, true},
        {"hour1.vidx", 3600, true},       {"now.vidx", 0, true},
        {"other.txt", 40 * 86400, true},
    };
    for (const File &f : files) {
        ASSERT_TRUE(write_bytes(cache_folder_ + f.name, Bytes(24, 0)));
        set_age(cache_folder_ + f.name, f.age_seconds);
    }
    // 30 days, at most 4: two are too old, four of the six left go (down to 3).
    EXPECT_EQ(5, frame_index_cache_folder_prune(kCacheFileUnusedLimit, 4));
    for (const File &f : files)
        EXPECT_EQ(f.kept, GetFileAttributesA((cache_folder_ + f.name).c_str()) != INVALID_FILE_ATTRIBUTES) << f.name;
    EXPECT_EQ(0, frame_index_cache_folder_prune(kCacheFileUnusedLimit, 4)) << "nothing more to drop";
}

// A load marks its cache file as used, so a file a library still opens is
// never the one dropped.
TEST_F(FrameIndexCacheTest, LoadingACacheFileMarksItUsed) {
    set_age(cache_, 10 * 86400);
    ASSERT_GE(age_of(cache_), 10 * 86400 - 60);
    EXPECT_EQ(load(), 0);
    EXPECT_LT(age_of(cache_), 60);
}

TEST_F(FrameIndexCacheTest, CachePathIsSharedByEverySpellingOfAName) {
    std::string lower = cache_path_of("C:\\Music\\Track.mp3");
    EXPECT_EQ(lower, cache_path_of("c:\\MUSIC\\track.MP3"));
    EXPECT_NE(lower, cache_path_of("C:\\Music\\Track2.mp3"));
    EXPECT_EQ(lower.compare(0, cache_folder_.size(), cache_folder_), 0);
    g_frame_index_cache_folder = nullptr;
    std::string user = cache_path_of("C:\\Music\\Track.mp3");
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    EXPECT_EQ(user.find(std::string(temp) + "vorn-mp3-index\\"), 0u) << user;
    g_frame_index_cache_folder = cache_folder_.c_str();
}

// The Nth file open of an acquire fails (the cache file's load, its
// creation, or the load after the walk): the index is right or unusable,
// never wrong, and a later acquire with every open working is right.
int g_opens_before_failure = -1;
bool g_open_failed = false;
HANDLE WINAPI failing_create_file_a(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE template_file) {
    if (g_opens_before_failure == 0) {
        g_open_failed = true;
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    g_opens_before_failure--;
    return CreateFileA(path, access, share, security, disposition, flags, template_file);
}

TEST_F(FrameIndexTest, FailedFileOpensNeverGiveAWrongIndex) {
    Bytes bytes;
    append_id3v2(&bytes, 3, false, 300);
    append_frames(&bytes, kHeader128k, 20);
    std::string mp3 = path("faults.mp3");
    ASSERT_TRUE(write_bytes(mp3, bytes));
    for (int n = 0; n < 4; n++) {
        SCOPED_TRACE("open " + std::to_string(n + 1) + " fails");
        DeleteFileA(cache_path_of(mp3).c_str());
        OpenReader reader(mp3);
        g_opens_before_failure = n;
        g_open_failed = false;
        g_file_syscalls.create_file_a = failing_create_file_a;
        FrameIndex *index = frame_index_acquire(mp3.c_str(), &reader.reader);
        file_syscalls_restore();
        bool failed = g_open_failed;
        if (frame_index_usable(index)) {
            EXPECT_EQ(index->frame_count, 20);
            EXPECT_EQ(frame_index_first_frame_offset(index), 300u);
        } else {
            EXPECT_TRUE(failed) << "only a failed open may leave the index unusable";
            EXPECT_EQ(index->frame_count, 0);
        }
        frame_index_release(index);
        FrameIndex *again = acquire(mp3);
        EXPECT_TRUE(frame_index_usable(again));
        EXPECT_EQ(again->frame_count, 20);
        EXPECT_EQ(frame_index_first_frame_offset(again), 300u);
        frame_index_release(again);
    }
}

// ---- The registry ----

TEST_F(FrameIndexTest, OneIndexPerNameInAnyLetterCase) {
    Bytes bytes;
    append_frames(&bytes, kHeader128k, 30);
    std::string mp3 = path("Shared.mp3");
    ASSERT_TRUE(write_bytes(mp3, bytes));
    FrameIndex *first = acquire(mp3);
    std::string other_case = path("sHARED.MP3");
    OpenReader second_reader(other_case);
    ASSERT_TRUE(file_reader_set_position(&second_reader.reader, 123));
    FrameIndex *second = frame_index_acquire(other_case.c_str(), &second_reader.reader);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->ref_count, 2);
    EXPECT_EQ(frame_index_registry_count(), 1);
    EXPECT_EQ(file_reader_get_position(&second_reader.reader), 123) << "the second acquire reads nothing";
    frame_index_release(second);
    EXPECT_EQ(frame_index_registry_count(), 1);
    frame_index_release(first);
    EXPECT_EQ(frame_index_registry_count(), 0);

    // A new acquire after the last release loads the index again.
    FrameIndex *again = frame_index_acquire(mp3.c_str(), nullptr);
    EXPECT_EQ(again->ref_count, 1);
    EXPECT_EQ(again->frame_count, 30);
    frame_index_release(again);
}

TEST_F(FrameIndexTest, RegistryStaysSortedAcrossManyNames) {
    Bytes bytes;
    append_frames(&bytes, kHeader128k, 3);
    const char *names[] = {"m.mp3", "B.mp3", "z.mp3", "a.mp3", "Q.mp3", "c.mp3", "y.mp3", "N.mp3"};
    std::vector<FrameIndex *> held;
    for (const char *name : names) {
        ASSERT_TRUE(write_bytes(path(name), bytes));
        held.push_back(acquire(path(name)));
    }
    EXPECT_EQ(frame_index_registry_count(), 8);
    for (size_t i = 0; i < held.size(); i++) {
        SCOPED_TRACE(names[i]);
        std::string upper = path(names[i]);
        for (char &ch : upper)
            ch = (char)toupper((unsigned char)ch);
        FrameIndex *found = frame_index_acquire(upper.c_str(), nullptr);
        EXPECT_EQ(found, held[i]);
        frame_index_release(found);
    }
    // Release from the middle outwards; the rest stay findable.
    for (size_t i : {3u, 0u, 7u, 5u, 1u, 6u, 2u, 4u}) {
        frame_index_release(held[i]);
        held[i] = nullptr;
        for (size_t j = 0; j < held.size(); j++) {
            if (!held[j])
                continue;
            FrameIndex *found = frame_index_acquire(path(names[j]).c_str(), nullptr);
            EXPECT_EQ(found, held[j]) << names[j];
            frame_index_release(found);
        }
    }
}

TEST_F(FrameIndexTest, ConcurrentUsersShareOneIndex) {
    Bytes bytes;
    append_frames(&bytes, kHeader128k, 2000); // long enough that the walk overlaps the others' acquires
    std::string mp3 = path("concurrent.mp3");
    ASSERT_TRUE(write_bytes(mp3, bytes));
    const int kThreads = 8;
    const int kRounds = 20;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t]() {
            OpenReader reader(t % 2 ? mp3 : path("CONCURRENT.mp3"));
            for (int round = 0; round < kRounds; round++) {
                FrameIndex *index = frame_index_acquire(mp3.c_str(), &reader.reader);
                if (!index || index->frame_count != 2000 || frame_index_first_frame_offset(index) != 0)
                    failures++;
                frame_index_release(index);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(frame_index_registry_count(), 0);

    // Held at the same time: one index, one reference each.
    std::vector<FrameIndex *> held(kThreads, nullptr);
    std::atomic<int> acquired{0};
    threads.clear();
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t]() {
            held[t] = frame_index_acquire(mp3.c_str(), nullptr);
            acquired++;
            while (acquired.load() < kThreads)
                Sleep(1);
            frame_index_first_frame_offset(held[t]);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 1; t < kThreads; t++)
        EXPECT_EQ(held[t], held[0]);
    EXPECT_EQ(held[0]->ref_count, kThreads);
    for (FrameIndex *index : held)
        frame_index_release(index);
}

// ---- Files made by lame ----

struct LameCase {
    const char *name;
    const char *file;
    bool shortcut;          // an Info header accounts for the file
    const char *same_audio; // file with the same frames and no tags, or null
    long long tag_in_front; // bytes before the first frame
};

// The Xing/Info frame count lame wrote, plus the Xing frame itself; 0 without one.
int lame_noted_frames(const Bytes &bytes, size_t first) {
    MpegFrameHeader h;
    if (bytes.size() < first + 200 || !mpeg_parse_header(&h, mpeg_header_word(bytes.data() + first)))
        return 0;
    size_t p = first + 4 + (h.lsf ? (h.mode == 3 ? 9 : 17) : (h.mode == 3 ? 17 : 32));
    if (memcmp(bytes.data() + p, "Xing", 4) != 0 && memcmp(bytes.data() + p, "Info", 4) != 0)
        return 0;
    if (!(mpeg_header_word(bytes.data() + p + 4) & 1))
        return 0;
    return (int)mpeg_header_word(bytes.data() + p + 8) + 1;
}

// Every offset heads a frame, each frame follows the one before it without a
// gap, and the last one ends where the audio ends.
void expect_frames_tile(const Bytes &bytes, const std::vector<uint32_t> &offsets, size_t audio_end) {
    ASSERT_FALSE(offsets.empty());
    for (size_t i = 0; i < offsets.size(); i++) {
        ASSERT_LE((size_t)offsets[i] + 4, bytes.size()) << "frame " << i;
        MpegFrameHeader h;
        ASSERT_NE(mpeg_parse_header(&h, mpeg_header_word(bytes.data() + offsets[i])), 0) << "frame " << i;
        size_t end = (size_t)offsets[i] + 4 + (size_t)h.frame_bytes;
        if (i + 1 < offsets.size())
            ASSERT_EQ(offsets[i + 1], end) << "frame " << i;
        else
            EXPECT_EQ(end, audio_end);
    }
}

TEST_F(FrameIndexTest, LameFiles) {
    const LameCase cases[] = {
        {"CBR with Info header", "cbr.mp3", true, nullptr, 0},
        {"CBR with ID3v2 in front", "cbr_id3v2.mp3", true, "cbr.mp3", -1},
        {"CBR with ID3v1 at the end", "cbr_id3v1.mp3", true, "cbr.mp3", 0},
        {"CBR without Info header", "cbr_plain.mp3", false, nullptr, 0},
        {"VBR", "vbr.mp3", false, nullptr, 0},
        {"VBR with ID3v2 and ID3v1", "vbr_tags.mp3", false, "vbr.mp3", -1},
        {"ABR", "abr.mp3", false, nullptr, 0},
        {"MPEG-2 mono VBR 22050", "mono22.mp3", false, nullptr, 0},
        {"MPEG-2.5 CBR 8000", "cbr8k.mp3", true, nullptr, 0},
        {"Layer II", "layer2.mp3", false, nullptr, 0},
        // Ends with a 26-byte frame.
        {"MPEG-2 stereo VBR 22050, short last frame", "stereo22_vbr.mp3", false, nullptr, 0},
    };
    // Made at build time beside the test (its working directory).
    char fixtures_full[MAX_PATH];
    ASSERT_GT(GetFullPathNameA("mp3index_fixture\\", MAX_PATH, fixtures_full, nullptr), 0u);
    std::string fixtures = fixtures_full;
    for (const LameCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy in the test's own folder, so the name and cache are the test's.
        std::string mp3 = path(c.file);
        Bytes bytes = read_bytes(fixtures + c.file);
        ASSERT_GT(bytes.size(), 1000u) << "fixture " << c.file << " missing";
        ASSERT_TRUE(write_bytes(mp3, bytes));
        size_t id3v1_bytes = bytes.size() > 128 && memcmp(bytes.data() + bytes.size() - 128, "TAG", 3) == 0 ? 128 : 0;
        long long front = c.tag_in_front;
        if (front < 0)
            front = (long long)bytes.size() - (long long)read_bytes(fixtures + c.same_audio).size() -
                    (long long)id3v1_bytes;
        FrameIndex *index = acquire(mp3);
        EXPECT_EQ(index->cbr_frame_length > 0, c.shortcut);
        EXPECT_TRUE(frame_index_usable(index));
        uint32_t first = frame_index_first_frame_offset(index);
        EXPECT_EQ(first, (uint32_t)front);
        int noted = lame_noted_frames(bytes, first);
        if (noted) {
            EXPECT_EQ(index->frame_count, noted) << "lame's own count, plus its Xing frame";
        }
        EXPECT_GT(index->frame_count, 10);
        if (!c.shortcut) {
            std::vector<uint32_t> offsets = stored_offsets(index, cache_path_of(mp3));
            EXPECT_EQ(offsets.size(), (size_t)index->frame_count);
            expect_frames_tile(bytes, offsets, bytes.size() - id3v1_bytes);
        }
        if (c.same_audio) {
            std::string plain_path = path("plain.mp3");
            ASSERT_TRUE(write_bytes(plain_path, read_bytes(fixtures + c.same_audio)));
            FrameIndex *plain = acquire(plain_path);
            EXPECT_EQ(index->frame_count, plain->frame_count) << "tags add no frames";
            frame_index_release(plain);
            DeleteFileA(cache_path_of(plain_path).c_str());
        }
        if (c.shortcut) {
            // The same file walked: a 2000-byte APEv2 tag defeats the shortcut.
            std::string walked = path("walked.mp3");
            Bytes longer = bytes;
            append_apev2(&longer, 2000);
            ASSERT_TRUE(write_bytes(walked, longer));
            FrameIndex *walked_index = acquire(walked);
            EXPECT_EQ(walked_index->cbr_frame_length, 0);
            EXPECT_EQ(walked_index->frame_count, index->frame_count);
            EXPECT_EQ(frame_index_first_frame_offset(walked_index), first);
            EXPECT_EQ(walked_index->encoder_delay, index->encoder_delay);
            expect_frames_tile(longer, stored_offsets(walked_index, cache_path_of(walked)), bytes.size() - id3v1_bytes);
            frame_index_release(walked_index);
            DeleteFileA(cache_path_of(walked).c_str());
        }
        forget(index, mp3);
    }
}

} // namespace
