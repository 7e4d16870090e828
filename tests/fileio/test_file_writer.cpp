// Tests of the file writer on real files under Wine, with the recording seam
// in between (tests/fileio_fake_syscalls.h).
#include <gtest/gtest.h>

#include <string.h>

#include "fileio/file_reader.h"
#include "fileio/file_writer.h"
#include "tests/fileio/fileio_fake_syscalls.h"
#include "tests/fileio/fileio_test_files.h"

namespace {

// Called after file_writer_close in each case: fails for every rule break the fake recorded, and
// for any event, file handle or overlapped I/O that is still open.
void expect_clean(const FakeIoState &state) {
    for (const std::string &text : state.violations)
        ADD_FAILURE() << text;
    EXPECT_EQ(state.events_open, 0) << "events left open";
    EXPECT_EQ(state.files_open, 0) << "file handles left open";
    EXPECT_EQ(fake_io_in_flight(), 0) << "I/O left in flight";
}

// What the file must hold after `data` went through a writer of this mode:
// without the system cache it ends with zeros on a 4096 boundary.
std::vector<unsigned char> expected_file(const std::vector<unsigned char> &data, int stored_mode) {
    // Only stored mode 3 pads. It rounds up to the next multiple of 4096, so 10000 bytes become
    // (10000 + 4095) / 4096 * 4096 = 12288, 4096 stays 4096, and an empty input stays empty. Modes
    // stored as 0 or 1 must hold exactly the bytes given.
    std::vector<unsigned char> expected = data;
    if (stored_mode == 3)
        expected.resize((data.size() + 4095) / 4096 * 4096, 0);
    return expected;
}

// Feeds the data in pieces of at most `chunk` bytes and returns the sum of what each call reports
// taken, for comparison with the full size. For example, 10000 bytes in chunks of 999 make ten
// calls of 999 and one of 10. Empty data makes no call and returns 0.
int write_in_chunks(FileWriter *writer, const std::vector<unsigned char> &data, size_t chunk) {
    int taken = 0;
    for (size_t at = 0; at < data.size(); at += chunk) {
        size_t n = data.size() - at < chunk ? data.size() - at : chunk;
        taken += file_writer_write(writer, data.data() + at, (int)n);
    }
    return taken;
}

// Keeps the write records in issue order, as pointers into state.io. They stay valid only while
// that state lives and its vector is not grown.
std::vector<const FakeIoRecord *> writes_of(const FakeIoState &state) {
    std::vector<const FakeIoRecord *> writes;
    for (const FakeIoRecord &record : state.io)
        if (record.is_write)
            writes.push_back(&record);
    return writes;
}

// ------------------------------------------------------------ open

struct ModeCase {
    // Holds the requested mode and buffer size, then the stored mode, CreateFile access and flags,
    // and per-buffer size the writer should end up with.
    const char *name;
    int mode;
    int buffer_size;
    int expected_mode;
    DWORD expected_access;
    DWORD expected_flags;
    int expected_buffer_size;
};

// The table fixes the mapping. Mode 0 opens for write only, with no overlapped flag and no
// buffers. Negative modes become 1. Mode 2, and any mode above it other than 3, is stored as 1
// with write-through. Mode 3 also adds no-buffering and rounds the buffer size up to a multiple of
// 4096, with a floor of 4096. Mode 1 keeps a size such as 10000 unrounded, but a size of 0 becomes
// one sector.
TEST(FileWriter, ModeMapping) {
    FileioTempFolder temp;
    const DWORD overlapped = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED;
    const DWORD read_write = GENERIC_READ | GENERIC_WRITE;
    const ModeCase cases[] = {
        {"0 direct", 0, 8192, 0, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, 0},
        {"1 overlapped", 1, 8192, 1, read_write, overlapped, 8192},
        {"-1 as 1", -1, 8192, 1, read_write, overlapped, 8192},
        {"-100 as 1", -100, 10000, 1, read_write, overlapped, 10000},
        {"2 write-through", 2, 8192, 1, read_write, overlapped | FILE_FLAG_WRITE_THROUGH, 8192},
        {"4 as 2", 4, 8192, 1, read_write, overlapped | FILE_FLAG_WRITE_THROUGH, 8192},
        {"100 as 2", 100, 8192, 1, read_write, overlapped | FILE_FLAG_WRITE_THROUGH, 8192},
        {"3 unbuffered", 3, 8192, 3, read_write, overlapped | FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH, 8192},
        {"3 rounds 5000 to 8192", 3, 5000, 3, read_write, overlapped | FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH,
         8192},
        {"3 rounds 0 to 4096", 3, 0, 3, read_write, overlapped | FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH,
         4096},
        {"3 rounds -5 to 4096", 3, -5, 3, read_write, overlapped | FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH,
         4096},
        {"3 keeps 4096", 3, 4096, 3, read_write, overlapped | FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH, 4096},
        {"3 rounds 4097 to 8192", 3, 4097, 3, read_write, overlapped | FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH,
         8192},
        {"1 with size 0 gets a sector", 1, 0, 1, read_write, overlapped, 4096},
    };
    // Each case gets its own FakeIoScope, so the create list holds only this case's single open.
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeIoScope fake;
        FileWriter writer;
        // min_buffers is 3 and max_buffers is 5, and the pool is expected to start with exactly
        // the minimum of 3 free buffers.
        file_writer_open(&writer, temp.file("mode.bin").c_str(), c.mode, c.buffer_size, 3, 5);
        ASSERT_NE(writer.handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(writer.mode, c.expected_mode);
        EXPECT_EQ(writer.buffer_size, c.expected_buffer_size);
        EXPECT_EQ(writer.free_buffers.count, c.expected_mode == 0 ? 0 : 3);
        for (WriteBuffer *buffer = writer.free_buffers.first; buffer; buffer = buffer->next) {
            EXPECT_EQ(buffer->size, c.expected_buffer_size);
            // Every buffer starts on a 4096 boundary in every buffered mode, which
            // FILE_FLAG_NO_BUFFERING requires of the memory passed to WriteFile.
            EXPECT_EQ((uintptr_t)buffer->data % 4096, 0u);
        }
        ASSERT_EQ(fake.state().creates.size(), 1u);
        const FakeCreateRecord &create = fake.state().creates[0];
        EXPECT_EQ(create.access, c.expected_access);
        EXPECT_EQ(create.flags, c.expected_flags);
        // Other handles may read the file while it is written, but may not write or delete it.
        EXPECT_EQ(create.share, (DWORD)FILE_SHARE_READ);
        // The writer is closed before expect_clean, so its handle and events are counted as
        // released.
        file_writer_close(&writer);
        expect_clean(fake.state());
    }
}

TEST(FileWriter, NoFile) {
    FileioTempFolder temp;
    {
        FakeIoScope fake;
        FileWriter writer;
        // A null path makes no CreateFile call at all. The writer ends with an invalid handle and
        // mode 0, so write, drain and close must all tolerate that state.
        file_writer_open(&writer, nullptr, 1, 8192, 4, 4);
        EXPECT_EQ(writer.handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(writer.mode, 0);
        EXPECT_EQ(file_writer_write(&writer, "abc", 3), 0);
        file_writer_drain(&writer, true);
        file_writer_close(&writer);
        EXPECT_TRUE(fake.state().creates.empty());
        expect_clean(fake.state());
    }
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE(mode);
        FakeIoScope fake;
        FileWriter writer;
        // The folder does not exist, so CreateFile fails. The pool must then stay empty, even
        // after a write attempt, in every mode.
        file_writer_open(&writer, temp.file("no-such-folder\\x.bin").c_str(), mode, 8192, 4, 4);
        EXPECT_EQ(writer.handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(writer.free_buffers.count, 0);
        EXPECT_EQ(file_writer_write(&writer, "abc", 3), 0);
        EXPECT_EQ(writer.free_buffers.count, 0);
        file_writer_close(&writer);
        expect_clean(fake.state());
    }
}

// The path decides between the ANSI and the wide CreateFile. Plain ASCII goes through ANSI. Any
// multibyte UTF-8 goes wide, as does ASCII too long for the ANSI path limit. A path that is not
// valid UTF-8 goes through ANSI even at over 300 bytes.
TEST(FileWriter, ChoosesApi) {
    FileioTempFolder temp;
    struct RouteCase {
        const char *name;
        std::string path;
        bool expect_wide;
    };
    const RouteCase cases[] = {
        {"ascii", temp.file("missing\\plain.bin"), false},
        {"multibyte", temp.file("missing\\caf\xC3\xA9.bin"), true},
        {"long ascii", temp.file("missing\\" + std::string(260, 'a')), true},
        {"invalid utf-8 of 300 bytes", temp.file("missing\\" + std::string(300, 'q') + "\xFF"), false},
    };
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeIoScope fake;
        FileWriter writer;
        file_writer_open(&writer, c.path.c_str(), 1, 8192, 1, 1);
        EXPECT_EQ(writer.handle, INVALID_HANDLE_VALUE);
        file_writer_close(&writer);
        // A wide open that fails is not tried again through the ANSI API.
        ASSERT_EQ(fake.state().creates.size(), 1u);
        EXPECT_EQ(fake.state().creates[0].wide, c.expect_wide);
        if (!c.expect_wide) {
            // The ANSI route must pass the bytes unchanged, including the invalid one.
            EXPECT_EQ(fake.state().creates[0].ansi_path, c.path);
        }
        expect_clean(fake.state());
    }
}

TEST(FileWriter, LongUnicodePathRealFile) {
    FileioTempFolder temp;
    const char *const components[3] = {"Cach\xC3\xA9-\xE2\x82\xAC-",
                                       "\xC3\x9C"
                                       "bers\xC3\xA4tze-",
                                       "\xF0\x9F\x8E\xB5-Daten-"};
    // The path is built from the multibyte components until its UTF-16 form reaches at least 300
    // units, more than a plain Windows path may hold.
    std::string path = fileio_make_long_unicode_path(temp.path(), components, "spur-\xF0\x9F\x98\x80");
    ASSERT_FALSE(path.empty());
    ASSERT_GE(fileio_widen(path).size(), 300u);
    std::vector<unsigned char> data = fileio_pattern(70000, 21);
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE(mode);
        FakeIoScope fake;
        FileWriter writer;
        file_writer_open(&writer, path.c_str(), mode, 16384, 2, 4);
        ASSERT_NE(writer.handle, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(fake.state().creates[0].wide);
        // `\\?\` is the Win32 extended-length prefix, which lets the wide API accept paths past
        // the usual length limit.
        EXPECT_EQ(fake.state().creates[0].wide_path.compare(0, 4, L"\\\\?\\"), 0);
        EXPECT_EQ(file_writer_write(&writer, data.data(), (int)data.size()), (int)data.size());
        file_writer_close(&writer);

        FileReader reader;
        // The file is read back through FileReader, so both sides of the fileio code handle the
        // same long path.
        file_reader_open(&reader, path.c_str(), 2, 8192, 4);
        ASSERT_TRUE(file_reader_is_open(&reader));
        // In mode 3, 70000 bytes are padded up to 73728, which is 18 sectors.
        std::vector<unsigned char> expected = expected_file(data, mode);
        ASSERT_EQ(file_reader_get_size(&reader), (int64_t)expected.size());
        std::vector<unsigned char> got(expected.size());
        EXPECT_EQ(file_reader_read(&reader, got.data(), (int)got.size()), (int)got.size());
        EXPECT_TRUE(got == expected);
        file_reader_close(&reader);
        expect_clean(fake.state());
    }
}

// ------------------------------------------------------------ contents

TEST(FileWriter, Mode3TenThousandBytes) {
    // Covers buffers smaller than, close to and larger than the 10000 bytes, fed either whole or
    // in pieces of 999, and with writes that finish either at once or after one poll.
    FileioTempFolder temp;
    std::vector<unsigned char> data = fileio_pattern(10000, 22);
    for (int buffer_size : {4096, 8192, 65536}) {
        for (size_t chunk : {(size_t)10000, (size_t)999}) {
            for (bool pending : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "buffer " << buffer_size << ", chunk " << chunk << (pending ? ", pending" : ""));
                FakeIoOptions options;
                options.overlapped_pending = pending;
                // With pending set, each overlapped call returns as pending and is seen as done
                // only on the next poll.
                options.polls_before_done = pending ? 1 : 0;
                FakeIoScope fake(options);
                std::string path = temp.file("ten-thousand.bin");
                FileWriter writer;
                file_writer_open(&writer, path.c_str(), 3, buffer_size, 2, 4);
                ASSERT_NE(writer.handle, INVALID_HANDLE_VALUE);
                EXPECT_EQ(write_in_chunks(&writer, data, chunk), 10000);
                file_writer_close(&writer);
                // max_position is the logical end the caller wrote, 10000, not the padded length
                // on disk.
                EXPECT_EQ(writer.max_position, 10000);
                std::vector<unsigned char> file = fileio_read_whole_file(path);
                // 12288 is three sectors: the data plus 2288 zero bytes.
                ASSERT_EQ(file.size(), 12288u);
                EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin()));
                EXPECT_TRUE(std::all_of(file.begin() + 10000, file.end(), [](unsigned char b) { return b == 0; }));
                // The last sector was read first (past the end: nothing) to pad it.
                bool pad_read = false;
                // Whatever the buffer size, the sector holding the end of data starts at 8192, so
                // the pad read must be one full sector at that offset.
                for (const FakeIoRecord &record : fake.state().io)
                    pad_read |= !record.is_write && record.offset == 8192 && record.byte_count == 4096;
                EXPECT_TRUE(pad_read);
                expect_clean(fake.state());
            }
        }
    }
}

struct PoolConfig {
    int buffer_size;
    int min_buffers;
    int max_buffers;
};

TEST(FileWriter, EveryModeWritesTheBytes) {
    FileioTempFolder temp;
    const int modes[] = {0, 1, 2, 3, -1, 5};
    // The pools include a size that is not a sector multiple, an empty minimum and a minimum equal
    // to the maximum.
    const PoolConfig pools[] = {{4096, 1, 1}, {10000, 2, 8}, {65536, 16, 16}, {65536, 0, 3}};
    const size_t sizes[] = {0, 1, 4096, 300001};
    const size_t chunks[] = {777, 65536, 300001};
    for (int mode : modes) {
        // The same mapping as ModeMapping: -1 and 5 are both stored as 1.
        int stored_mode = mode == 0 ? 0 : (mode == 3 ? 3 : 1);
        for (const PoolConfig &pool : pools) {
            for (size_t size : sizes) {
                std::vector<unsigned char> data = fileio_pattern(size, (uint32_t)(size + 3));
                for (size_t chunk : chunks) {
                    for (bool pending : {false, true}) {
                        // Mode 0 issues no overlapped I/O, so the pending option has nothing to
                        // act on there.
                        if (pending && stored_mode == 0)
                            continue;
                        SCOPED_TRACE(testing::Message() << "mode " << mode << ", buffer " << pool.buffer_size << " x "
                                                        << pool.min_buffers << ".." << pool.max_buffers << ", size "
                                                        << size << ", chunk " << chunk << (pending ? ", pending" : ""));
                        FakeIoOptions options;
                        options.overlapped_pending = pending;
                        options.polls_before_done = pending ? 1 : 0;
                        FakeIoScope fake(options);
                        std::string path = temp.file("contents.bin");
                        FileWriter writer;
                        file_writer_open(&writer, path.c_str(), mode, pool.buffer_size, pool.min_buffers,
                                         pool.max_buffers);
                        ASSERT_NE(writer.handle, INVALID_HANDLE_VALUE);
                        EXPECT_EQ(write_in_chunks(&writer, data, chunk), (int)size);
                        // Events track buffers, so the bound is the larger of min and max, but at
                        // least 1. Mode 0 must make no events.
                        int most = pool.min_buffers > pool.max_buffers ? pool.min_buffers : pool.max_buffers;
                        EXPECT_LE(fake.state().event_calls, stored_mode == 0 ? 0 : (most > 1 ? most : 1));
                        file_writer_close(&writer);
                        EXPECT_EQ(writer.max_position, (int64_t)size);
                        std::vector<unsigned char> file = fileio_read_whole_file(path);
                        EXPECT_TRUE(file == expected_file(data, stored_mode));
                        expect_clean(fake.state());
                        // Ends the test at the first failing combination, so one fault produces
                        // one report rather than hundreds of cases' worth.
                        if (HasFailure())
                            return;
                    }
                }
            }
        }
    }
}

// Bytes wait in the buffer being filled until it is full, a drain with
// flush, or close.
TEST(FileWriter, DataReachesTheFileWhenABufferIsDone) {
    FileioTempFolder temp;
    std::vector<unsigned char> data = fileio_pattern(20000, 23);
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        std::string path = temp.file("late.bin");
        FakeIoScope fake;
        FileWriter writer;
        file_writer_open(&writer, path.c_str(), mode, 8192, 2, 2);
        // 100 bytes fit in the first 8192-byte buffer, so nothing reaches the file yet.
        ASSERT_EQ(file_writer_write(&writer, data.data(), 100), 100);
        EXPECT_EQ(fileio_file_size(path), 0);
        // 100 + 8092 fills the first buffer exactly, so it is issued. Writes here finish at once,
        // so the file already holds 8192 bytes.
        ASSERT_EQ(file_writer_write(&writer, data.data() + 100, 8092), 8092);
        EXPECT_EQ(fileio_file_size(path), 8192);
        // These 50 bytes start the second buffer and stay in memory.
        ASSERT_EQ(file_writer_write(&writer, data.data() + 8192, 50), 50);
        EXPECT_EQ(fileio_file_size(path), 8192);
        file_writer_drain(&writer, true);
        // A drain with flush writes the partial buffer. Mode 1 writes exactly 8242 bytes, while
        // mode 3 pads to (8242 + 4095) / 4096 * 4096 = 12288.
        EXPECT_EQ(fileio_file_size(path), mode == 3 ? 12288 : 8242);
        EXPECT_EQ(writer.max_position, 8242);
        file_writer_close(&writer);
        std::vector<unsigned char> file = fileio_read_whole_file(path);
        // Only the first 8242 bytes are compared, since the length on disk differs between the
        // modes.
        ASSERT_GE(file.size(), 8242u);
        EXPECT_EQ(memcmp(file.data(), data.data(), 8242), 0);
        expect_clean(fake.state());
    }
}

// --------------------------------------------------- overlapped behaviour

TEST(FileWriter, MaxBuffersReachedWaitsForOldest) {
    FileioTempFolder temp;
    std::string path = temp.file("pool.bin");
    std::vector<unsigned char> data = fileio_pattern(5 * 4096, 24);
    FakeIoOptions options;
    options.overlapped_pending = true;
    options.polls_before_done = 1000000; // writes finish only when waited for
    FakeIoScope fake(options);
    FileWriter writer;
    // One buffer to start and two at most, each of one sector. The five sectors of data therefore
    // need five writes, at offsets 0 through 16384.
    file_writer_open(&writer, path.c_str(), 1, 4096, 1, 2);
    EXPECT_EQ(file_writer_write(&writer, data.data(), (int)data.size()), (int)data.size());
    // Never more buffers than max_buffers, so never more events.
    EXPECT_EQ(fake.state().event_calls, 2);
    std::vector<const FakeIoRecord *> writes = writes_of(fake.state());
    ASSERT_EQ(writes.size(), 5u);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(writes[i]->offset, 4096 * i);
    // The third write reuses the first buffer, after waiting for it.
    EXPECT_EQ(writes[2]->data, writes[0]->data);
    EXPECT_EQ(writes[3]->data, writes[1]->data);
    const std::vector<FakeCallRecord> &calls = fake.state().calls;
    // Both indices start at calls.size() as "not found", so a missing wait or a missing third
    // write fails the EXPECT_LT below.
    size_t wait_for_first = calls.size(), third_write = calls.size();
    for (size_t i = 0; i < calls.size(); i++) {
        // Only the first wait on offset 0 counts: the wait that frees the first buffer for reuse.
        if (calls[i].kind == "wait" && calls[i].offset == 0 && wait_for_first == calls.size())
            wait_for_first = i;
        if (calls[i].kind == "write" && calls[i].offset == 8192)
            third_write = i;
    }
    EXPECT_LT(wait_for_first, third_write);
    // The writes at 12288 and 16384 are still in flight when write returns, since nothing has
    // waited for them.
    EXPECT_EQ(fake_io_in_flight(), 2);
    // Close must wait for both writes before the contents are checked; mode 1 has no padding, so
    // the file must equal the data exactly.
    file_writer_close(&writer);
    EXPECT_TRUE(fileio_read_whole_file(path) == data);
    expect_clean(fake.state());
}

TEST(FileWriter, DrainOldestOrAll) {
    FileioTempFolder temp;
    std::string path = temp.file("drain.bin");
    std::vector<unsigned char> data = fileio_pattern(3 * 8192 + 10, 25);
    FakeIoOptions options;
    options.overlapped_pending = true;
    options.polls_before_done = 1000000;
    FakeIoScope fake(options);
    FileWriter writer;
    // Four buffers of 8192. The data fills three, which are issued, and its last 10 bytes stay in
    // the fourth.
    file_writer_open(&writer, path.c_str(), 1, 8192, 4, 4);
    file_writer_write(&writer, data.data(), (int)data.size());
    EXPECT_EQ(fake_io_in_flight(), 3);
    // A drain without flush waits for the oldest write only.
    file_writer_drain(&writer, false);
    EXPECT_EQ(fake_io_in_flight(), 2);
    // A drain with flush waits for every write and also writes the partial buffer. All four
    // buffers then return to the free list, and the file is whole before close.
    file_writer_drain(&writer, true);
    EXPECT_EQ(fake_io_in_flight(), 0);
    EXPECT_EQ(writer.pending_buffers.count, 0);
    EXPECT_EQ(writer.free_buffers.count, 4);
    EXPECT_TRUE(fileio_read_whole_file(path) == data);
    file_writer_close(&writer);
    expect_clean(fake.state());
}

TEST(FileWriter, CloseWaitsForWritesInFlight) {
    FileioTempFolder temp;
    std::vector<unsigned char> data = fileio_pattern(3 * 8192 + 100, 26);
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        std::string path = temp.file("close.bin");
        FakeIoOptions options;
        options.overlapped_pending = true;
        options.polls_before_done = 1000000;
        FakeIoScope fake(options);
        FileWriter writer;
        // min_buffers is 4 and max_buffers is 8, so the three full buffers are issued with no
        // wait, and close alone must finish them.
        file_writer_open(&writer, path.c_str(), mode, 8192, 4, 8);
        file_writer_write(&writer, data.data(), (int)data.size());
        EXPECT_EQ(fake_io_in_flight(), 3);
        // Marks where close begins, so only the calls made by close are examined.
        size_t first_call = fake.state().calls.size();
        file_writer_close(&writer);
        int waits = 0;
        bool file_closed = false;
        for (size_t i = first_call; i < fake.state().calls.size(); i++) {
            const FakeCallRecord &call = fake.state().calls[i];
            if (call.kind == "wait") {
                // A wait after the file handle is closed would mean close released the file with
                // I/O still running.
                EXPECT_FALSE(file_closed);
                waits++;
            }
            file_closed |= call.kind == "close-file";
        }
        // Three full buffers, the partial last one, and in mode 3 its pad read.
        EXPECT_EQ(waits, mode == 3 ? 5 : 4);
        EXPECT_TRUE(file_closed);
        EXPECT_TRUE(fileio_read_whole_file(path) == expected_file(data, mode));
        expect_clean(fake.state());
    }
}

// An aborted write is issued again at the same offset with the same data, as
// often as it is aborted, whether found by a poll or by a wait.
TEST(FileWriter, AbortedWriteReissuedFaultLoop) {
    FileioTempFolder temp;
    std::vector<unsigned char> data = fileio_pattern(5 * 4096 + 100, 27);
    for (int mode : {1, 3}) {
        for (int polls : {0, 1000000}) {
            for (int fault = 1; fault <= 6; fault++) {
                for (bool twice : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "mode " << mode << ", polls " << polls << ", write " << fault
                                                    << " aborted" << (twice ? " twice" : ""));
                    // The same path is reused in every case; each case writes 5 * 4096 + 100
                    // bytes, which fill six buffers in turn.
                    std::string path = temp.file("abort.bin");
                    FakeIoOptions options;
                    // With 0 polls a write completes at once; with 1000000 polls it is seen only
                    // by a wait.
                    options.overlapped_pending = polls != 0;
                    options.polls_before_done = polls;
                    // Write numbers count from 1 in issue order, so a fault of 1 through 6 covers
                    // every write of the six buffers, including the partial last one. The twice
                    // option also aborts write number fault + 1.
                    options.abort_write = {fault};
                    if (twice)
                        options.abort_write.insert(fault + 1);
                    FakeIoScope fake(options);
                    FileWriter writer;
                    // Only two buffers alternate, so the search below must skip writes made from
                    // the other buffer.
                    file_writer_open(&writer, path.c_str(), mode, 4096, 1, 2);
                    EXPECT_EQ(file_writer_write(&writer, data.data(), (int)data.size()), (int)data.size());
                    file_writer_close(&writer);
                    std::vector<const FakeIoRecord *> writes = writes_of(fake.state());
                    ASSERT_GE(writes.size(), (size_t)fault + (twice ? 2 : 1));
                    const FakeIoRecord *aborted = writes[fault - 1];
                    // The next write of that buffer repeats it.
                    const FakeIoRecord *again = nullptr;
                    // The repeat is the first later write from the same buffer memory. It must
                    // target the same offset with the same byte count.
                    for (size_t i = fault; i < writes.size() && !again; i++)
                        if (writes[i]->data == aborted->data)
                            again = writes[i];
                    ASSERT_NE(again, nullptr);
                    EXPECT_EQ(again->offset, aborted->offset);
                    EXPECT_EQ(again->byte_count, aborted->byte_count);
                    EXPECT_TRUE(fileio_read_whole_file(path) == expected_file(data, mode));
                    EXPECT_EQ(writer.max_position, (int64_t)data.size());
                    expect_clean(fake.state());
                }
            }
        }
    }
}

// A write that fails is not repeated and the positions count it, but the
// writer's sticky error tells the caller, also after the close.
TEST(FileWriter, FailedWriteIsDroppedAndLeavesTheStickyError) {
    FileioTempFolder temp;
    std::vector<unsigned char> data = fileio_pattern(4 * 8192, 28);
    for (bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "pending" : "at once");
        std::string path = temp.file("dropped.bin");
        FakeIoOptions options;
        options.overlapped_pending = pending;
        options.polls_before_done = pending ? 1 : 0;
        // The second write of 8192 bytes fails. The other three still land, and the region it
        // would have filled must not match the data.
        options.fail_write = {2};
        FakeIoScope fake(options);
        FileWriter writer;
        file_writer_open(&writer, path.c_str(), 1, 8192, 2, 2);
        EXPECT_FALSE(file_writer_failed(&writer));
        EXPECT_EQ(file_writer_write(&writer, data.data(), (int)data.size()), (int)data.size());
        file_writer_close(&writer);
        EXPECT_TRUE(file_writer_failed(&writer)) << "the failure is reported";
        // The positions still count the dropped 8192 bytes, so the end stays at 4 * 8192.
        EXPECT_EQ(writer.max_position, 4 * 8192);
        EXPECT_EQ(writes_of(fake.state()).size(), 4u);
        std::vector<unsigned char> file = fileio_read_whole_file(path);
        ASSERT_EQ(file.size(), 4u * 8192);
        EXPECT_EQ(memcmp(file.data(), data.data(), 8192), 0);
        EXPECT_NE(memcmp(file.data() + 8192, data.data() + 8192, 8192), 0);
        EXPECT_EQ(memcmp(file.data() + 16384, data.data() + 16384, 16384), 0);
        expect_clean(fake.state());
    }
    // Mode 0 reports what WriteFile wrote.
    FakeIoOptions options;
    options.fail_write = {1};
    FakeIoScope fake(options);
    FileWriter writer;
    // Mode 0 with zero sizes and counts: a direct writer with no pool.
    file_writer_open(&writer, temp.file("direct.bin").c_str(), 0, 0, 0, 0);
    // In mode 0 a failed WriteFile returns what was written, 0 here, and leaves the position where
    // it was.
    EXPECT_EQ(file_writer_write(&writer, data.data(), 100), 0);
    EXPECT_TRUE(file_writer_failed(&writer));
    EXPECT_EQ(writer.position, 0);
    // The second write also starts at position 0, so max_position ends at 100.
    EXPECT_EQ(file_writer_write(&writer, data.data(), 100), 100);
    EXPECT_TRUE(file_writer_failed(&writer)) << "sticky: a later success does not clear it";
    EXPECT_EQ(writer.max_position, 100);
    file_writer_close(&writer);
    expect_clean(fake.state());

    // Writes that all succeed leave no error, in every mode, after the close too;
    // a writer whose file could not be created counts as failed.
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        // These writers run with no FakeIoScope of their own, so no fault is set up and
        // expect_clean is not checked.
        FileWriter clean;
        file_writer_open(&clean, temp.file("clean.bin").c_str(), mode, 8192, 2, 2);
        EXPECT_EQ(file_writer_write(&clean, data.data(), 10000), 10000);
        file_writer_close(&clean);
        EXPECT_FALSE(file_writer_failed(&clean));
    }
    FileWriter missing;
    // The failure flag is already set after a create that failed, before any write.
    file_writer_open(&missing, temp.file("no\\such\\folder\\x.bin").c_str(), 1, 8192, 2, 2);
    EXPECT_TRUE(file_writer_failed(&missing));
    file_writer_close(&missing);
}

// A buffer whose event cannot be made is not made: the pool is smaller, the
// file is still whole and nothing leaks.
TEST(FileWriter, EventFaultLoop) {
    FileioTempFolder temp;
    std::vector<unsigned char> data = fileio_pattern(10 * 4096 + 5, 29);
    for (int mode : {1, 3}) {
        // Each case makes a different event creation fail, in the order the writer asks for
        // events. With two buffers to start and up to five, the fault falls either at open or
        // while the pool grows.
        for (int fault = 1; fault <= 7; fault++) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", event " << fault << " fails");
            std::string path = temp.file("events.bin");
            FakeIoOptions options;
            options.overlapped_pending = true;
            // Writes stay pending for one poll, so the writer keeps needing buffers, and so
            // events, while earlier writes are still in flight.
            options.polls_before_done = 1;
            options.fail_event = {fault};
            FakeIoScope fake(options);
            FileWriter writer;
            file_writer_open(&writer, path.c_str(), mode, 4096, 2, 5);
            EXPECT_EQ(file_writer_write(&writer, data.data(), (int)data.size()), (int)data.size());
            file_writer_close(&writer);
            EXPECT_TRUE(fileio_read_whole_file(path) == expected_file(data, mode));
            expect_clean(fake.state());
        }
    }
}

} // namespace
