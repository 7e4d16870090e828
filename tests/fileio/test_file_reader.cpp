// Tests of the file reader and the API its opens choose, on real files under Wine with
// the recording seam in between (tests/fileio_fake_syscalls.h).
#include <gtest/gtest.h>

#include <string.h>

#include "fileio/file_reader.h"
#include "fileio/file_syscalls.h"
#include "tests/fileio/fileio_fake_syscalls.h"
#include "tests/fileio/fileio_test_files.h"

namespace {

// Reader tests demand what the reader promises without the system cache:
// addresses, sizes and offsets on 8192-byte boundaries.
FakeIoOptions reader_options() {
    // Other fields keep their FakeIoOptions defaults; tests that need faults, pending reads or
    // short reads start from this and set them.
    FakeIoOptions options;
    options.sector_bytes = 8192;
    return options;
}

// Run after file_reader_close in every case. It fails the test once for each violation the seam
// recorded, and once for any event, file handle or I/O the reader left behind.
void expect_clean(const FakeIoState &state) {
    for (const std::string &text : state.violations)
        ADD_FAILURE() << text;
    EXPECT_EQ(state.events_open, 0) << "events left open";
    EXPECT_EQ(state.files_open, 0) << "file handles left open";
    EXPECT_EQ(fake_io_in_flight(), 0) << "I/O left in flight";
}

// Used by check_random to pick moves and lengths from a seed, so each run of a case repeats the
// same walk.
struct Lcg {
    uint32_t state;
    uint32_t next(uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        // Drops the low 8 bits of the state before the modulo. The bound must be nonzero.
        return (state >> 8) % bound;
    }
};

// ---------------------------------------------------------------- path rule

// Which API an open goes through, and with what path (the files do not exist).
struct RouteCase {
    const char *name;
    std::string path;
    // When true, the first create must be the wide one and must match expected_wide exactly.
    bool expect_wide;
    std::wstring expected_wide; // when expect_wide
};

TEST(PathRule, ReaderChoosesApi) {
    std::string ascii_255 = "C:\\" + std::string(252, 'a');
    std::string ascii_256 = "C:\\" + std::string(253, 'a');
    // 256 bytes but far fewer UTF-16 units: wide API without prefix.
    std::string multibyte_256 = "C:\\";
    // Starts at 3 bytes and adds 2 bytes per UTF-16 unit, so it stops at 257 bytes, which is 130
    // units, far below the point where a prefix is needed.
    while (multibyte_256.size() < 256)
        multibyte_256 += "\xC3\xA9";
    std::string relative_300 = std::string(300, 'r');
    // The trailing 0xFF byte is not valid UTF-8, so no wide form exists and the ANSI open is
    // expected to be the only one.
    std::string invalid_300 = std::string(300, 'q') + "\xFF";
    std::string short_multibyte = "C:\\nowhere\\caf\xC3\xA9.txt";
    const RouteCase cases[] = {
        {"255 ascii bytes", ascii_255, false, L""},
        {"256 ascii bytes", ascii_256, true, L"\\\\?\\" + fileio_widen(ascii_256)},
        {"256 bytes of fewer units", multibyte_256, true, fileio_widen(multibyte_256)},
        {"short multibyte", short_multibyte, true, fileio_widen(short_multibyte)},
        {"relative of 300 bytes", relative_300, true, fileio_widen(relative_300)},
        {"invalid utf-8 of 300 bytes", invalid_300, false, L""},
    };
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeIoScope fake(reader_options());
        FileReader reader;
        // Buffer size and count don't matter here; the open fails before they are used.
        file_reader_open(&reader, c.path.c_str(), 0, 8192, 1);
        EXPECT_FALSE(file_reader_is_open(&reader));
        file_reader_close(&reader);
        const std::vector<FakeCreateRecord> &creates = fake.state().creates;
        // ASSERT ends the whole test here, since indexing creates[0] below needs at least one
        // record.
        ASSERT_FALSE(creates.empty());
        if (c.expect_wide) {
            EXPECT_TRUE(creates[0].wide);
            EXPECT_EQ(creates[0].wide_path, c.expected_wide);
        }
        // The ANSI open always comes last (after a wide open that failed) with the bytes as they are.
        EXPECT_FALSE(creates.back().wide);
        EXPECT_EQ(creates.back().ansi_path, c.path);
        // One create for ANSI only, or two: a failed wide open followed by the ANSI one.
        EXPECT_EQ(creates.size(), c.expect_wide ? 2u : 1u);
        expect_clean(fake.state());
    }
}

TEST(PathRule, LongUnicodePathRealFile) {
    FileioTempFolder temp;
    // About 300 UTF-16 units below the temp folder.
    const char *const components[3] = {"Mus\xC3\xAFk-\xE2\x82\xAC-",
                                       "\xC3\x9C"
                                       "berl\xC3\xA4nge-",
                                       "\xF0\x9F\x8E\xB5-Ordner-"};
    std::string path = fileio_make_long_unicode_path(temp.path(), components,
                                                     "tr\xC3\xA4"
                                                     "ck-\xF0\x9F\x98\x80");
    ASSERT_FALSE(path.empty());
    ASSERT_GE(fileio_widen(path).size(), 300u);
    std::vector<unsigned char> content = fileio_pattern(50000, 7);
    ASSERT_TRUE(fileio_write_whole_file(path, content));

    // Per OpenFlagsByMode, modes -1 and 1 open without the system cache, and modes 1 and 2 open
    // overlapped.
    for (int mode : {-1, 0, 1, 2}) {
        SCOPED_TRACE(mode);
        FakeIoScope fake(reader_options());
        FileReader reader;
        // Two 65536-byte buffers. The single 50000-byte read must return everything even though
        // the overlapped modes fill in steps.
        file_reader_open(&reader, path.c_str(), mode, 65536, 2);
        ASSERT_TRUE(file_reader_is_open(&reader));
        EXPECT_TRUE(fake.state().creates[0].wide);
        EXPECT_EQ(fake.state().creates[0].wide_path.compare(0, 4, L"\\\\?\\"), 0);
        EXPECT_EQ(file_reader_get_size(&reader), 50000);
        std::vector<unsigned char> got(50000);
        EXPECT_EQ(file_reader_read(&reader, got.data(), 50000), 50000);
        EXPECT_EQ(got, content);
        file_reader_close(&reader);
        expect_clean(fake.state());
    }
}

// ------------------------------------------------------------ open and flags

struct FlagsCase {
    const char *name;
    int mode;
    int buffer_size;
    int buffer_count;
    // The full flags word the create record must carry, FILE_ATTRIBUTE_NORMAL included.
    DWORD expected_flags;
};

// The table fixes the mode rules. Mode -1 adds FILE_FLAG_NO_BUFFERING only when it has a buffer; a
// size of 0 or a count of 0 drops it, while a size of 100 still adds it. Values below -1 act as 0,
// and values above 2 act as 2. The path is short ASCII, so exactly one ANSI create is expected.
TEST(FileReader, OpenFlagsByMode) {
    FileioTempFolder temp;
    std::string path = temp.file("flags.bin");
    ASSERT_TRUE(fileio_write_whole_file(path, fileio_pattern(20000, 1)));
    const DWORD normal = FILE_ATTRIBUTE_NORMAL;
    const FlagsCase cases[] = {
        {"-1 with a buffer", -1, 8192, 1, normal | FILE_FLAG_NO_BUFFERING},
        {"-1 with a small size rounded up", -1, 100, 1, normal | FILE_FLAG_NO_BUFFERING},
        {"-1 without buffer", -1, 0, 0, normal},
        {"-1 with no buffers", -1, 65536, 0, normal},
        {"0", 0, 65536, 2, normal},
        {"below -1 as 0", -7, 65536, 2, normal},
        {"1", 1, 8192, 4, normal | FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING},
        {"2", 2, 8192, 4, normal | FILE_FLAG_OVERLAPPED},
        {"above 2 as 2", 9, 8192, 4, normal | FILE_FLAG_OVERLAPPED},
    };
    for (const FlagsCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeIoScope fake(reader_options());
        FileReader reader;
        file_reader_open(&reader, path.c_str(), c.mode, c.buffer_size, c.buffer_count);
        ASSERT_TRUE(file_reader_is_open(&reader));
        ASSERT_EQ(fake.state().creates.size(), 1u);
        const FakeCreateRecord &create = fake.state().creates[0];
        EXPECT_FALSE(create.wide);
        EXPECT_EQ(create.flags, c.expected_flags);
        // The first open asks for read access and read-only sharing; FileHeldOpenForWritingGrows
        // covers the fallback that adds write sharing.
        EXPECT_EQ(create.access, (DWORD)GENERIC_READ);
        EXPECT_EQ(create.share, (DWORD)FILE_SHARE_READ);
        EXPECT_EQ(file_reader_get_size(&reader), 20000);
        EXPECT_EQ(file_reader_get_position(&reader), 0);
        file_reader_close(&reader);
        expect_clean(fake.state());
    }
}

// With buffer size 0, mode -1 has no buffer, and per OpenFlagsByMode it then opens with the system
// cache. So one ReadFile goes straight to the caller's vector with the unaligned count of 1000,
// and the io record shows the caller's own address.
TEST(FileReader, SmallBufferReadsStraightIntoCallerMemory) {
    FileioTempFolder temp;
    std::string path = temp.file("direct.bin");
    std::vector<unsigned char> content = fileio_pattern(30000, 2);
    ASSERT_TRUE(fileio_write_whole_file(path, content));
    FakeIoScope fake(reader_options());
    FileReader reader;
    file_reader_open(&reader, path.c_str(), -1, 0, 4);
    std::vector<unsigned char> got(1000);
    EXPECT_EQ(file_reader_read(&reader, got.data(), 1000), 1000);
    ASSERT_EQ(fake.state().io.size(), 1u);
    EXPECT_EQ(fake.state().io[0].data, got.data());
    EXPECT_EQ(fake.state().io[0].byte_count, 1000u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin()));
    file_reader_close(&reader);
    expect_clean(fake.state());
}

// For a missing file in each mode: a read returns 0, the size is 0, the position is -1 and a move
// fails. Close must still be accepted and leave nothing open.
TEST(FileReader, NotOpen) {
    FileioTempFolder temp;
    for (int mode : {-1, 0, 1, 2}) {
        SCOPED_TRACE(mode);
        FakeIoScope fake(reader_options());
        FileReader reader;
        file_reader_open(&reader, temp.file("missing.bin").c_str(), mode, 8192, 4);
        EXPECT_FALSE(file_reader_is_open(&reader));
        char byte;
        EXPECT_EQ(file_reader_read(&reader, &byte, 1), 0);
        EXPECT_EQ(file_reader_get_size(&reader), 0);
        EXPECT_EQ(file_reader_get_position(&reader), -1);
        EXPECT_FALSE(file_reader_set_position(&reader, 0));
        file_reader_close(&reader);
        expect_clean(fake.state());
    }
    // A null path, here outside any FakeIoScope, leaves the reader closed, and close still accepts
    // it.
    FileReader reader;
    file_reader_open(&reader, nullptr, 0, 8192, 1);
    EXPECT_FALSE(file_reader_is_open(&reader));
    file_reader_close(&reader);
}

// Every event the reader made is closed again whichever one could not be made.
TEST(FileReader, EventFaultLoop) {
    // Modes 1 and 2 with four buffers, with the fault-th event creation failing for faults 1 to 5.
    // The expectation is_open == (fault > 4) says that a failure of any of the first four fails
    // the open, while fault 5 leaves a working reader. Either way expect_clean checks that no
    // event stays open.
    FileioTempFolder temp;
    std::string path = temp.file("events.bin");
    std::vector<unsigned char> content = fileio_pattern(40000, 3);
    ASSERT_TRUE(fileio_write_whole_file(path, content));
    for (int mode : {1, 2}) {
        for (int fault = 1; fault <= 5; fault++) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", event " << fault << " fails");
            FakeIoOptions options = reader_options();
            options.fail_event = {fault};
            FakeIoScope fake(options);
            FileReader reader;
            file_reader_open(&reader, path.c_str(), mode, 8192, 4);
            EXPECT_EQ(file_reader_is_open(&reader), fault > 4);
            if (file_reader_is_open(&reader)) {
                std::vector<unsigned char> got(40000);
                EXPECT_EQ(file_reader_read(&reader, got.data(), 40000), 40000);
                EXPECT_EQ(got, content);
            }
            file_reader_close(&reader);
            expect_clean(fake.state());
        }
    }
}

// ------------------------------------------------- reads against the content

struct BufferConfig {
    const char *name;
    int buffer_size;
    int buffer_count;
};

// pending and pending_short make the fake report overlapped reads as pending for one poll.
// short_reads and pending_short set the short-read divisor to 3 (see the options set in the matrix
// below).
enum class Variant {
    real,
    pending,
    short_reads,
    pending_short
};

// The default case covers pending_short.
const char *variant_name(Variant variant) {
    switch (variant) {
    case Variant::real: return "real";
    case Variant::pending: return "pending";
    case Variant::short_reads: return "short reads";
    default: return "pending short reads";
    }
}

// Reads the file sequentially in chunks and compares; `exact` demands that
// each read returns all that remains up to the chunk.
void check_sequential(FileReader *reader, const std::vector<unsigned char> &content, int chunk, bool exact) {
    // Reads chunk-sized pieces until a read returns 0 or less, checking the position after each
    // one, then compares the whole. With exact set, an 8193-byte file read in 4096-byte chunks
    // must give 4096, 4096, 1 and then 0.
    std::vector<unsigned char> got;
    std::vector<unsigned char> buffer(chunk);
    for (;;) {
        int remaining = (int)(content.size() - got.size());
        int n = file_reader_read(reader, buffer.data(), chunk);
        if (exact) {
            // At the end, remaining is 0, so the closing read must return exactly 0 in exact mode.
            ASSERT_EQ(n, remaining < chunk ? remaining : chunk) << "at " << got.size();
        }
        if (n <= 0)
            break;
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        ASSERT_EQ(file_reader_get_position(reader), (int64_t)got.size());
    }
    ASSERT_EQ(got.size(), content.size());
    EXPECT_TRUE(got == content);
}

// Random moves (beyond both ends, inside the last read, to the same place)
// each followed by a read of random length.
void check_random(FileReader *reader, const std::vector<unsigned char> &content, uint32_t seed, bool exact) {
    // 120 steps, each first a move chosen among four kinds, then a read. set_position must always
    // succeed and clamp the target into [0, size]: for a size of 8192, a target of -37 gives 0 and
    // a target of 8250 gives 8192.
    Lcg random = {seed};
    int64_t size = (int64_t)content.size();
    std::vector<unsigned char> buffer(70000);
    int64_t position = 0;
    for (int step = 0; step < 120; step++) {
        int64_t target;
        switch (random.next(4)) {
        // next returns 0 to size + 199; subtracting 100 spreads targets from -100 to size + 99, so
        // both ends are crossed. For an empty file the range is -100 to 99.
        case 0: target = (int64_t)random.next((uint32_t)size + 200) - 100; break;
        case 1: target = position - (int64_t)random.next(20000); break;
        case 2: target = position + (int64_t)random.next(20000); break;
        default: target = position; break;
        }
        int64_t clamped = target < 0 ? 0 : (target > size ? size : target);
        ASSERT_TRUE(file_reader_set_position(reader, target)) << "step " << step;
        ASSERT_EQ(file_reader_get_position(reader), clamped) << "step " << step;
        position = clamped;
        // Every third step asks for up to 70000 bytes, the buffer's size; the rest ask for up to
        // 3000. Each length is at least 1.
        int len = 1 + (int)random.next(step % 3 == 0 ? 70000 : 3000);
        // The bytes left up to len; this is 0 at the end of the file, which skips the loop.
        int64_t expected = size - position < len ? size - position : len;
        int got = 0;
        // Without exact, a read may return less. Each return must still be positive, and the next
        // call asks for the rest of len.
        while (got < expected) {
            int n = file_reader_read(reader, buffer.data() + got, len - got);
            if (exact) {
                // In exact mode the first call must deliver everything expected, so the loop runs
                // once.
                ASSERT_EQ(n, expected) << "step " << step;
            }
            ASSERT_GT(n, 0) << "step " << step;
            got += n;
        }
        ASSERT_EQ(got, expected) << "step " << step;
        ASSERT_EQ(memcmp(buffer.data(), content.data() + position, (size_t)got), 0) << "step " << step;
        position += got;
        ASSERT_EQ(file_reader_get_position(reader), position);
    }
}

// 4 modes × 6 buffer configurations × 4 variants × 6 file sizes × 4 patterns (three sequential
// chunk sizes and one random walk), less the skipped combinations. The sizes sit around the 8192
// block: empty, 1, one short, exact, one over, and 200001, which spans many blocks and is not a
// multiple.
TEST(FileReader, EveryModeReadsTheFileBytes) {
    FileioTempFolder temp;
    const int64_t sizes[] = {0, 1, 8191, 8192, 8193, 200001};
    const BufferConfig configs[] = {
        {"no buffer", 0, 0},     {"8192 x 1", 8192, 1},   {"100 x 1 (rounded)", 100, 1},
        {"16384 x 3", 16384, 3}, {"65536 x 4", 65536, 4}, {"8192 x 9", 8192, 9},
    };
    const int chunks[] = {7, 4096, 65537};
    const Variant variants[] = {Variant::real, Variant::pending, Variant::short_reads, Variant::pending_short};
    std::vector<std::vector<unsigned char>> contents;
    for (int64_t size : sizes) {
        // The seed is the size, so each file has its own bytes.
        contents.push_back(fileio_pattern((size_t)size, (uint32_t)size));
        ASSERT_TRUE(fileio_write_whole_file(temp.file(std::to_string(size) + ".bin"), contents.back()));
    }
    for (int mode : {-1, 0, 1, 2}) {
        for (const BufferConfig &config : configs) {
            bool overlapped = mode >= 1;
            if (overlapped && config.buffer_count == 0)
                continue; // the overlapped modes need buffers
            for (Variant variant : variants) {
                bool pending = variant == Variant::pending || variant == Variant::pending_short;
                bool short_reads = variant == Variant::short_reads || variant == Variant::pending_short;
                // Pending completions exist only for the overlapped modes.
                if (pending && !overlapped)
                    continue;
                // Short reads in the middle of a file do not happen without
                // the system cache (a read there delivers whole sectors).
                if (short_reads && (mode == 1 || (mode == -1 && config.buffer_count > 0)))
                    continue;
                for (size_t s = 0; s < contents.size(); s++) {
                    const std::vector<unsigned char> &content = contents[s];
                    std::string path = temp.file(std::to_string(sizes[s]) + ".bin");
                    for (int pattern = 0; pattern < 4; pattern++) {
                        SCOPED_TRACE(testing::Message()
                                     << "mode " << mode << ", " << config.name << ", " << variant_name(variant)
                                     << ", size " << sizes[s] << ", pattern " << pattern);
                        FakeIoOptions options = reader_options();
                        options.overlapped_pending = pending;
                        // One poll before a pending read completes. A divisor of 3 turns on the
                        // seam's short reads, and 0 turns them off.
                        options.polls_before_done = pending ? 1 : 0;
                        options.short_read_divisor = short_reads ? 3 : 0;
                        FakeIoScope fake(options);
                        FileReader reader;
                        file_reader_open(&reader, path.c_str(), mode, config.buffer_size, config.buffer_count);
                        ASSERT_TRUE(file_reader_is_open(&reader));
                        ASSERT_EQ(file_reader_get_size(&reader), sizes[s]);
                        // Direct reads hand the caller what one ReadFile gives.
                        bool exact = !(short_reads && config.buffer_count == 0);
                        if (pattern < 3)
                            check_sequential(&reader, content, chunks[pattern], exact);
                        else
                            check_random(&reader, content, (uint32_t)(s * 31 + mode + 5), exact);
                        file_reader_close(&reader);
                        expect_clean(fake.state());
                        // An ASSERT failure inside a helper returns only from that helper. This
                        // check stops the whole matrix at the first fatal failure instead of
                        // running on into more.
                        if (HasFatalFailure())
                            return;
                    }
                }
            }
        }
    }
}

// The first refill reads a whole, half, quarter or eighth buffer; without the
// system cache the shortened size is rounded up to whole 8192-byte blocks.
struct FirstFillCase {
    const char *name;
    int mode;
    int block_count;
    // The value g_first_fill_counter holds before the open; it picks how far the first refill is
    // shortened.
    int counter;
    DWORD expected_bytes;
};

// Buffers are 8192 bytes, so 9 blocks are 73728. With counter 1 that halves to 36864, which mode
// -1 rounds up to 5 blocks, 40960. With counter 3, an eighth gives 9216, which cached mode 0 reads
// as is and mode -1 rounds to 16384. For 7 and 4 blocks only the counter's low bit shifts: 7
// blocks with counter 3 halve 57344 to 28672, rounded to 32768, and 4 blocks with counter 2 read
// all 32768.
TEST(FileReader, FirstFillSize) {
    FileioTempFolder temp;
    std::string path = temp.file("fill.bin");
    std::vector<unsigned char> content = fileio_pattern(8192 * 20 + 77, 4);
    ASSERT_TRUE(fileio_write_whole_file(path, content));
    const FirstFillCase cases[] = {
        {"9 blocks, counter 0", -1, 9, 0, 73728},
        {"9 blocks shifted by 1", -1, 9, 1, 40960},
        {"9 blocks shifted by 2", -1, 9, 2, 24576},
        {"9 blocks shifted by 3", -1, 9, 3, 16384},
        {"3 blocks shifted by 1", -1, 3, 1, 16384},
        {"7 blocks use only the low bit", -1, 7, 3, 32768},
        {"8 blocks shifted by 3", -1, 8, 3, 8192},
        {"1 block never shifts", -1, 1, 1, 8192},
        {"cached: 9 blocks shifted by 3", 0, 9, 3, 9216},
        {"cached: 3 blocks shifted by 1", 0, 3, 1, 12288},
        {"cached: 4 blocks shifted by 2 (low bit)", 0, 4, 2, 32768},
    };
    for (const FirstFillCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeIoScope fake(reader_options());
        // The global is set before the open. Each first refill advances it by one, as the checks
        // below count.
        g_first_fill_counter = c.counter;
        FileReader reader;
        file_reader_open(&reader, path.c_str(), c.mode, 8192, c.block_count);
        unsigned char byte = 0;
        // A one-byte read starts exactly one refill, and the single io record shows its size.
        ASSERT_EQ(file_reader_read(&reader, &byte, 1), 1);
        EXPECT_EQ(byte, content[0]);
        EXPECT_EQ(g_first_fill_counter, c.counter + 1);
        ASSERT_EQ(fake.state().io.size(), 1u);
        EXPECT_EQ(fake.state().io[0].byte_count, c.expected_bytes);
        // A move out of the buffer to an odd offset: the next refill is a
        // first one again, from the 8192 boundary below it without the cache.
        ASSERT_TRUE(file_reader_set_position(&reader, 8192 * 15 + 5));
        std::vector<unsigned char> rest(content.size());
        int n = file_reader_read(&reader, rest.data(), (int)rest.size());
        // The file holds 8192 * 20 + 77 = 163917 bytes; from 122885, that leaves 41032.
        ASSERT_EQ(n, (int)content.size() - (8192 * 15 + 5));
        EXPECT_EQ(memcmp(rest.data(), content.data() + 8192 * 15 + 5, (size_t)n), 0);
        // The move out of the buffer made the second refill a first one again, so the counter
        // advanced twice in all.
        EXPECT_EQ(g_first_fill_counter, c.counter + 2);
        file_reader_close(&reader);
        expect_clean(fake.state());
    }
}

// ----------------------------------------------------------- positions

TEST(FileReader, SetPositionClamps) {
    // After a 100-byte read, each target is clamped into [0, 50000] and set_position still returns
    // true. The next 1000-byte read returns min(1000, 50000 - position): 0 from the end, 1000 from
    // 12345.
    FileioTempFolder temp;
    std::string path = temp.file("clamp.bin");
    std::vector<unsigned char> content = fileio_pattern(50000, 5);
    ASSERT_TRUE(fileio_write_whole_file(path, content));
    struct Move {
        const char *name;
        int64_t target;
        int64_t expected;
    };
    const Move moves[] = {
        {"beyond the end", 50001, 50000},
        {"far beyond", (int64_t)1 << 40, 50000},
        {"negative", -1, 0},
        {"very negative", -((int64_t)1 << 40), 0},
        {"the end", 50000, 50000},
        {"inside", 12345, 12345},
    };
    for (int mode : {-1, 0, 1, 2}) {
        for (const Move &move : moves) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << move.name);
            FakeIoScope fake(reader_options());
            FileReader reader;
            file_reader_open(&reader, path.c_str(), mode, 16384, 2);
            unsigned char head[100];
            ASSERT_EQ(file_reader_read(&reader, head, 100), 100);
            EXPECT_TRUE(file_reader_set_position(&reader, move.target));
            EXPECT_EQ(file_reader_get_position(&reader), move.expected);
            unsigned char bytes[1000];
            int n = file_reader_read(&reader, bytes, 1000);
            int64_t expected_n = 50000 - move.expected < 1000 ? 50000 - move.expected : 1000;
            ASSERT_EQ(n, expected_n);
            EXPECT_EQ(memcmp(bytes, content.data() + move.expected, (size_t)n), 0);
            file_reader_close(&reader);
            expect_clean(fake.state());
        }
    }
}

// Moving to the same position, or inside what the synchronous buffer holds,
// touches the file not at all.
TEST(FileReader, SetPositionInsideBufferCostsNoFileAccess) {
    // Only the synchronous modes -1 and 0: a 65536-byte buffer filled from offset 0 holds
    // everything read up to 100000.
    FileioTempFolder temp;
    std::string path = temp.file("keep.bin");
    std::vector<unsigned char> content = fileio_pattern(200000, 6);
    ASSERT_TRUE(fileio_write_whole_file(path, content));
    for (int mode : {-1, 0}) {
        SCOPED_TRACE(mode);
        FakeIoScope fake(reader_options());
        g_first_fill_counter = 0; // whole first refill: 65536 bytes
        FileReader reader;
        file_reader_open(&reader, path.c_str(), mode, 65536, 1);
        unsigned char bytes[1000];
        ASSERT_EQ(file_reader_read(&reader, bytes, 1000), 1000);
        // Counts taken after the first refill; moves and reads inside the buffer must leave both
        // unchanged.
        int reads = fake.state().read_calls, seeks = fake.state().seek_calls;
        EXPECT_TRUE(file_reader_set_position(&reader, 1000));
        // 40000 lies inside the 65536 bytes buffered from offset 0, and so does 3 below.
        EXPECT_TRUE(file_reader_set_position(&reader, 40000));
        ASSERT_EQ(file_reader_read(&reader, bytes, 1000), 1000);
        EXPECT_EQ(memcmp(bytes, content.data() + 40000, 1000), 0);
        EXPECT_TRUE(file_reader_set_position(&reader, 3));
        ASSERT_EQ(file_reader_read(&reader, bytes, 1000), 1000);
        EXPECT_EQ(memcmp(bytes, content.data() + 3, 1000), 0);
        EXPECT_EQ(fake.state().read_calls, reads);
        EXPECT_EQ(fake.state().seek_calls, seeks);
        // Outside the buffer: one move and a new refill.
        EXPECT_TRUE(file_reader_set_position(&reader, 100000));
        ASSERT_EQ(file_reader_read(&reader, bytes, 1000), 1000);
        EXPECT_EQ(memcmp(bytes, content.data() + 100000, 1000), 0);
        // Exactly one new read call for the refill at 100000.
        EXPECT_EQ(fake.state().read_calls, reads + 1);
        file_reader_close(&reader);
        expect_clean(fake.state());
    }
}

// For an empty file in each mode: reads return 0, a move to 10 succeeds but clamps to 0, and
// counts of 0 and -5 also return 0.
TEST(FileReader, EmptyFile) {
    FileioTempFolder temp;
    std::string path = temp.file("empty.bin");
    ASSERT_TRUE(fileio_write_whole_file(path, {}));
    for (int mode : {-1, 0, 1, 2}) {
        for (int count : {0, 4}) {
            // The overlapped modes need buffers, as in the matrix above.
            if (mode >= 1 && count == 0)
                continue;
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", buffers " << count);
            FakeIoScope fake(reader_options());
            FileReader reader;
            file_reader_open(&reader, path.c_str(), mode, 8192, count);
            ASSERT_TRUE(file_reader_is_open(&reader));
            EXPECT_EQ(file_reader_get_size(&reader), 0);
            unsigned char bytes[100];
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(file_reader_read(&reader, bytes, 100), 0);
            EXPECT_TRUE(file_reader_set_position(&reader, 10));
            EXPECT_EQ(file_reader_get_position(&reader), 0);
            EXPECT_EQ(file_reader_read(&reader, bytes, 100), 0);
            EXPECT_EQ(file_reader_read(&reader, bytes, 0), 0);
            EXPECT_EQ(file_reader_read(&reader, bytes, -5), 0);
            file_reader_close(&reader);
            expect_clean(fake.state());
        }
    }
}

// ------------------------------------------------------ shared write

TEST(FileReader, FileHeldOpenForWritingGrows) {
    // A writer holds the file with GENERIC_WRITE. The reader's first create, with read-only
    // sharing, is expected to fail against it, and the second one, which adds FILE_SHARE_WRITE,
    // must succeed and set shared_write. The size must then follow each append.
    FileioTempFolder temp;
    std::vector<unsigned char> content = fileio_pattern(90000, 8);
    for (int mode : {-1, 0, 1, 2}) {
        SCOPED_TRACE(mode);
        std::string path = temp.file("growing" + std::to_string(mode) + ".bin");
        // Opened directly with CreateFileW, not through the seam and before the fake scope exists,
        // so it is not among the recorded creates.
        HANDLE writer = CreateFileW(fileio_widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(writer, content.data(), 10000, &written, nullptr));

        FakeIoScope fake(reader_options());
        FileReader reader;
        file_reader_open(&reader, path.c_str(), mode, 8192, 3);
        ASSERT_TRUE(file_reader_is_open(&reader));
        EXPECT_TRUE(reader.shared_write);
        ASSERT_EQ(fake.state().creates.size(), 2u);
        EXPECT_FALSE(fake.state().creates[0].succeeded);
        EXPECT_EQ(fake.state().creates[1].share, (DWORD)(FILE_SHARE_READ | FILE_SHARE_WRITE));
        EXPECT_EQ(file_reader_get_size(&reader), 10000);

        std::vector<unsigned char> got(content.size());
        ASSERT_EQ(file_reader_read(&reader, got.data(), 20000), 10000);
        // At the 10000 bytes seen so far, a read returns 0.
        EXPECT_EQ(file_reader_read(&reader, got.data() + 10000, 20000), 0);

        ASSERT_TRUE(WriteFile(writer, content.data() + 10000, 50000, &written, nullptr));
        // The reported size follows the writer: 10000 plus 50000 written since.
        EXPECT_EQ(file_reader_get_size(&reader), 60000);
        ASSERT_EQ(file_reader_read(&reader, got.data() + 10000, 80000), 50000);

        ASSERT_TRUE(WriteFile(writer, content.data() + 60000, 30000, &written, nullptr));
        // The new end is reachable by a move too.
        EXPECT_TRUE(file_reader_set_position(&reader, 85000));
        EXPECT_EQ(file_reader_get_position(&reader), 85000);
        EXPECT_TRUE(file_reader_set_position(&reader, 60000));
        // 90000 - 60000 = 30000 bytes remain from the restored position.
        ASSERT_EQ(file_reader_read(&reader, got.data() + 60000, 80000), 30000);
        EXPECT_TRUE(got == content);
        file_reader_close(&reader);
        CloseHandle(writer);
        expect_clean(fake.state());
    }
}

// ------------------------------------------------- overlapped failure paths

TEST(FileReader, CloseWaitsForReadsInFlight) {
    // With a million polls needed, the pending reads complete only when waited on. After a
    // 100-byte read, pending_buffers.count must equal what the fake has in flight, and close must
    // wait on each one before it closes the file.
    FileioTempFolder temp;
    std::string path = temp.file("inflight.bin");
    std::vector<unsigned char> content = fileio_pattern(300000, 9);
    ASSERT_TRUE(fileio_write_whole_file(path, content));
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        FakeIoOptions options = reader_options();
        options.overlapped_pending = true;
        options.polls_before_done = 1000000; // finishes only when waited for
        FakeIoScope fake(options);
        FileReader reader;
        file_reader_open(&reader, path.c_str(), mode, 8192, 6);
        unsigned char bytes[100];
        ASSERT_EQ(file_reader_read(&reader, bytes, 100), 100);
        EXPECT_EQ(memcmp(bytes, content.data(), 100), 0);
        int in_flight = fake_io_in_flight();
        EXPECT_GE(in_flight, 1);
        EXPECT_EQ(reader.pending_buffers.count, in_flight);
        size_t first_call = fake.state().calls.size();
        file_reader_close(&reader);
        // Every read in flight was waited for, and only then was the file closed.
        const std::vector<FakeCallRecord> &calls = fake.state().calls;
        int waits = 0;
        bool file_closed = false;
        // Only calls made from close onward are scanned.
        for (size_t i = first_call; i < calls.size(); i++) {
            if (calls[i].kind == "wait") {
                EXPECT_FALSE(file_closed);
                waits++;
            }
            if (calls[i].kind == "close-file")
                file_closed = true;
        }
        // One wait per read that was in flight.
        EXPECT_EQ(waits, in_flight);
        EXPECT_TRUE(file_closed);
        expect_clean(fake.state());
    }
}

// A failed overlapped read: the reader returns only correct bytes, keeps
// read_error until a position change, then reads on to the end.
TEST(FileReader, FailedOverlappedReadFaultLoop) {
    // 100000 bytes span 13 blocks of 8192 (12 full blocks and 1696 bytes), so faults 1 to 13 can
    // land on each block's read, either at issue or at completion, in modes 1 and 2. The loop is
    // capped at 200 steps.
    FileioTempFolder temp;
    std::string path = temp.file("faults.bin");
    std::vector<unsigned char> content = fileio_pattern(100000, 10);
    ASSERT_TRUE(fileio_write_whole_file(path, content));
    for (int mode : {1, 2}) {
        for (bool at_issue : {false, true}) {
            for (int fault = 1; fault <= 13; fault++) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << (at_issue ? ", issue " : ", completion ") << fault << " fails");
                FakeIoOptions options = reader_options();
                options.overlapped_pending = true;
                options.polls_before_done = 1;
                (at_issue ? options.fail_read_issue : options.fail_read_completion) = {fault};
                FakeIoScope fake(options);
                FileReader reader;
                file_reader_open(&reader, path.c_str(), mode, 8192, 4);
                std::vector<unsigned char> bytes(5000);
                int64_t position = 0;
                bool error_seen = false;
                for (int step = 0; step < 200 && position < 100000; step++) {
                    int n = file_reader_read(&reader, bytes.data(), 5000);
                    ASSERT_GE(n, 0);
                    ASSERT_EQ(memcmp(bytes.data(), content.data() + position, (size_t)n), 0);
                    position += n;
                    ASSERT_EQ(file_reader_get_position(&reader), position);
                    if (reader.read_error) {
                        error_seen = true;
                        // Still set: the next read makes one pass only.
                        int again = file_reader_read(&reader, bytes.data(), 5000);
                        ASSERT_EQ(memcmp(bytes.data(), content.data() + position, (size_t)again), 0);
                        position += again;
                        EXPECT_TRUE(reader.read_error);
                        // Moving to the position the reader already has counts as a position
                        // change and clears read_error.
                        EXPECT_TRUE(file_reader_set_position(&reader, position));
                        EXPECT_FALSE(reader.read_error);
                    } else {
                        // position has already advanced, so 100000 - position + n is what remained
                        // before this read. Without an error, each read returns min(5000, that):
                        // 5000 until the last one.
                        ASSERT_EQ(n, 100000 - position + n < 5000 ? 100000 - position + n : 5000);
                    }
                }
                EXPECT_EQ(position, 100000);
                // A read that cannot be issued by the last pump of a read
                // call goes uncounted; its range is read again when the
                // position gets there. A failed completion is always seen.
                if (!at_issue) {
                    EXPECT_TRUE(error_seen);
                }
                file_reader_close(&reader);
                expect_clean(fake.state());
            }
        }
    }
}

// A synchronous read that fails hands back what it copied before.
TEST(FileReader, FailedSynchronousRead) {
    // With one 8192-byte buffer, the second refill's issue fails, so the 20000-byte read returns
    // the 8192 bytes already copied. The next read issues again and gets the remaining 21808
    // bytes.
    FileioTempFolder temp;
    std::string path = temp.file("syncfail.bin");
    std::vector<unsigned char> content = fileio_pattern(30000, 11);
    ASSERT_TRUE(fileio_write_whole_file(path, content));
    for (int mode : {-1, 0}) {
        SCOPED_TRACE(mode);
        FakeIoOptions options = reader_options();
        options.fail_read_issue = {2};
        FakeIoScope fake(options);
        FileReader reader;
        file_reader_open(&reader, path.c_str(), mode, 8192, 1);
        std::vector<unsigned char> bytes(30000);
        ASSERT_EQ(file_reader_read(&reader, bytes.data(), 20000), 8192);
        ASSERT_EQ(file_reader_read(&reader, bytes.data() + 8192, 30000), 30000 - 8192);
        EXPECT_TRUE(bytes == content);
        file_reader_close(&reader);
        expect_clean(fake.state());
    }
    // With no buffer, the very first issue fails. The read returns 0 and the position stays at 0;
    // the next read succeeds.
    FakeIoOptions options = reader_options();
    options.fail_read_issue = {1};
    FakeIoScope fake(options);
    FileReader reader;
    file_reader_open(&reader, path.c_str(), 0, 0, 0);
    unsigned char bytes[100];
    EXPECT_EQ(file_reader_read(&reader, bytes, 100), 0);
    EXPECT_EQ(file_reader_get_position(&reader), 0);
    EXPECT_EQ(file_reader_read(&reader, bytes, 100), 100);
    EXPECT_EQ(memcmp(bytes, content.data(), 100), 0);
    file_reader_close(&reader);
    expect_clean(fake.state());
}

// Mode 1 on a size that is not a multiple of 8192: the last read is issued
// for a whole buffer at a boundary and delivers the remainder.
TEST(FileReader, UnbufferedOverlappedTail) {
    // The file holds 8192 * 3 + 1000 = 25576 bytes. From 24586 a read of 2000 returns the 990
    // bytes left, and the first I/O must still start at the boundary 24576 and ask for a full
    // 8192.
    FileioTempFolder temp;
    std::string path = temp.file("tail.bin");
    std::vector<unsigned char> content = fileio_pattern(8192 * 3 + 1000, 12);
    ASSERT_TRUE(fileio_write_whole_file(path, content));
    FakeIoScope fake(reader_options());
    FileReader reader;
    file_reader_open(&reader, path.c_str(), 1, 8192, 2);
    ASSERT_TRUE(file_reader_set_position(&reader, 8192 * 3 + 10));
    unsigned char bytes[2000];
    ASSERT_EQ(file_reader_read(&reader, bytes, 2000), 990);
    EXPECT_EQ(memcmp(bytes, content.data() + 8192 * 3 + 10, 990), 0);
    ASSERT_FALSE(fake.state().io.empty());
    EXPECT_EQ(fake.state().io[0].offset, 8192 * 3);
    EXPECT_EQ(fake.state().io[0].byte_count, 8192u);
    file_reader_close(&reader);
    expect_clean(fake.state());
}

// A file that shrank after the reader last read its size (a writer truncated
// it under shared write): every read call ends, handing over what the file
// still holds, and none loops re-reading the same block. The seam reports
// the old, larger size; reads past the real end stop the test if they run away.
const int64_t k_shrunk_reported_size = 30000;
// Above this many reads, shrunk_read_file fails every call, so a reader that keeps re-reading ends
// with an error instead of hanging the test.
const int k_runaway_reads = 200;
// Holds the seam table as it was before the two wrappers replaced entries; the wrappers forward to
// it.
FileSyscalls g_shrunk_inner;
// Reads seen through shrunk_read_file since the case began.
int g_shrunk_reads = 0;

// Calls the inner function and discards its result, then always reports 30000 with a high part of
// 0, while the real file holds 25000.
DWORD WINAPI shrunk_get_file_size(HANDLE file, LPDWORD size_high) {
    g_shrunk_inner.get_file_size(file, size_high);
    if (size_high)
        *size_high = 0;
    return (DWORD)k_shrunk_reported_size;
}

BOOL WINAPI shrunk_read_file(HANDLE file, LPVOID data, DWORD byte_count, LPDWORD bytes_read, LPOVERLAPPED overlapped) {
    // From the 201st call on, each read reports 0 bytes with ERROR_READ_FAULT.
    if (++g_shrunk_reads > k_runaway_reads) {
        if (bytes_read)
            *bytes_read = 0;
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    return g_shrunk_inner.read_file(file, data, byte_count, bytes_read, overlapped);
}

struct ShrunkCase {
    const char *name;
    int mode;
    bool pending;
    int64_t start;          // position set before reading
    int64_t expected_bytes; // what the first read hands over
};

// The real file holds 25000 bytes against a reported size of 30000. Starting at or past 25000 must
// hand over 0 bytes. Starting at 24000 must hand over the 1000 real bytes, even though 3000 were
// asked for and the size suggests 6000 remain.
TEST(FileReader, FileShorterThanItsSizeEveryReadEnds) {
    FileioTempFolder temp;
    std::string path = temp.file("shrunk.bin");
    std::vector<unsigned char> content = fileio_pattern(25000, 13);
    ASSERT_TRUE(fileio_write_whole_file(path, content));
    const ShrunkCase cases[] = {
        {"mode 1 at the real end", 1, false, 25000, 0},
        {"mode 1 past the real end", 1, false, 26000, 0},
        {"mode 1 reading up to the real end", 1, false, 24000, 1000},
        {"mode 1 pending at the real end", 1, true, 25000, 0},
        {"mode 1 pending reading up to the real end", 1, true, 24000, 1000},
        {"mode 2 at the real end", 2, false, 25000, 0},
        {"mode 2 reading up to the real end", 2, false, 24000, 1000},
    };
    for (const ShrunkCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeIoOptions options = reader_options();
        options.overlapped_pending = c.pending;
        FakeIoScope fake(options);
        // Copied after the scope is made, so the wrappers forward to whatever table the scope set
        // up.
        g_shrunk_inner = g_file_syscalls;
        g_shrunk_reads = 0;
        g_file_syscalls.get_file_size = shrunk_get_file_size;
        g_file_syscalls.read_file = shrunk_read_file;
        FileReader reader;
        file_reader_open(&reader, path.c_str(), c.mode, 8192, 4);
        ASSERT_TRUE(file_reader_is_open(&reader));
        ASSERT_EQ(file_reader_get_size(&reader), k_shrunk_reported_size);
        ASSERT_TRUE(file_reader_set_position(&reader, c.start));
        std::vector<unsigned char> bytes(3000);
        int n = file_reader_read(&reader, bytes.data(), 3000);
        // At most 8 underlying reads for this call; more counts as re-reading.
        EXPECT_LE(g_shrunk_reads, 8) << "the read kept re-reading";
        ASSERT_EQ(n, c.expected_bytes);
        EXPECT_EQ(memcmp(bytes.data(), content.data() + c.start, (size_t)n), 0);
        EXPECT_EQ(file_reader_get_position(&reader), c.start + n);
        // Later calls end as well, and a move back reads the real bytes.
        int reads_before = g_shrunk_reads;
        file_reader_read(&reader, bytes.data(), 3000);
        EXPECT_LE(g_shrunk_reads - reads_before, 8) << "the second read kept re-reading";
        // 20000 to 23000 lies inside the real content, so a move back must read true bytes again.
        ASSERT_TRUE(file_reader_set_position(&reader, 20000));
        ASSERT_EQ(file_reader_read(&reader, bytes.data(), 3000), 3000);
        EXPECT_EQ(memcmp(bytes.data(), content.data() + 20000, 3000), 0);
        file_reader_close(&reader);
        expect_clean(fake.state());
    }
}

} // namespace
