// Moving a FileWriter back to patch bytes it has written, in every stored mode.
#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include <vector>

#include "fileio/file_syscalls.h"
#include "fileio/file_writer.h"
#include "tests/fileio/fileio_test_files.h"
#include "fileio/file_writer_position.h"

namespace {

// One row of the patch test: mode and buffer_size go to file_writer_open, written_bytes is the
// pattern length, and file_bytes is the size the file must have once closed.
struct PatchCase {
    const char *name;
    int mode;
    int buffer_size;
    size_t written_bytes;
    size_t file_bytes; // after close (mode 3 ends on a whole sector)
};

TEST(FileWriterPosition, PatchesFourBytesInsideWhatWasWritten) {
    // Modes 0 to 2 keep the written length; in mode 3 a length that is not a multiple of 4096
    // grows to the next multiple on close, so 6144 and 5000 both give 8192 while 4096 stays 4096.
    const PatchCase cases[] = {
        {"direct", 0, 0, 100, 100},
        {"overlapped, several buffers", 1, 8192, 20000, 20000},
        {"overlapped write-through", 2, 8192, 300, 300},
        {"unbuffered, one whole sector", 3, 4096, 4096, 4096},
        {"unbuffered, sector and a half", 3, 4096, 6144, 8192},
        {"unbuffered, big buffer", 3, 16384, 5000, 8192},
    };
    FileioTempFolder folder;
    for (const PatchCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row reuses one name in one folder, so the final compare passes only if each open
        // starts the file empty; otherwise the 20000-byte file would leave a tail behind the
        // 300-byte one.
        std::string path = folder.file("patched.bin");
        std::vector<unsigned char> pattern = fileio_pattern(c.written_bytes, 7);
        FileWriter writer;
        file_writer_open(&writer, path.c_str(), c.mode, c.buffer_size, 4, 4);
        ASSERT_NE(writer.handle, INVALID_HANDLE_VALUE);
        ASSERT_EQ(file_writer_write(&writer, pattern.data(), (int)pattern.size()), (int)pattern.size());
        ASSERT_TRUE(file_writer_set_position(&writer, 12));
        if (c.mode == 3) {
            // The sector is back in the buffer being filled, 12 bytes of it kept.
            ASSERT_NE(writer.free_buffers.first, nullptr);
            EXPECT_EQ(writer.free_buffers.first->used, 12);
            // 12 lies in the first 4096-byte sector, so the file position is that sector's start,
            // 0, and the offset within the sector is carried by the buffer's used count instead.
            EXPECT_EQ(writer.position, 0);
            EXPECT_EQ(memcmp(writer.free_buffers.first->data, pattern.data(), 12), 0);
        } else {
            EXPECT_EQ(writer.position, 12);
        }
        // max_position keeps the furthest byte written, so moving back does not shorten what close
        // keeps.
        EXPECT_EQ(writer.max_position, (int64_t)c.written_bytes);
        const unsigned char patch[4] = {0xDE, 0xAD, 0xBE, 0xEF};
        // Overwrites bytes 12 to 15; in mode 3 the bytes land in the buffer right after the 12
        // kept ones.
        ASSERT_EQ(file_writer_write(&writer, patch, 4), 4);
        file_writer_close(&writer);

        std::vector<unsigned char> expected = pattern;
        memcpy(expected.data() + 12, patch, 4);
        // The expected file is the pattern with bytes 12 to 15 replaced and zeros added up to
        // file_bytes: for 6144 written bytes in mode 3 that is 2048 zero bytes at the end.
        expected.resize(c.file_bytes, 0);
        EXPECT_EQ(fileio_read_whole_file(path), expected);
    }
}

TEST(FileWriterPosition, FailsWithoutAFile) {
    FileWriter writer;
    // A null path gives a writer with no file: moving must report failure, and close must still
    // accept the writer.
    file_writer_open(&writer, nullptr, 1, 4096, 1, 1);
    EXPECT_FALSE(file_writer_set_position(&writer, 0));
    file_writer_close(&writer);
}

DWORD g_fake_error = 0;
// Installed through g_file_syscalls, it always returns INVALID_SET_FILE_POINTER and sets the last
// error to g_fake_error, so only GetLastError tells success from failure.
DWORD WINAPI fake_set_file_pointer(HANDLE, LONG, PLONG, DWORD) {
    SetLastError(g_fake_error);
    return INVALID_SET_FILE_POINTER;
}

TEST(FileWriterPosition, DirectModeTellsAFailureFromAnOffsetOfAllOnes) {
    struct Case {
        const char *name;
        DWORD error;
        bool moved;
    };
    const Case cases[] = {
        {"SetFilePointer failed", ERROR_NEGATIVE_SEEK, false},
        // 0xFFFFFFFF is the low half of a valid 64-bit offset too.
        {"offset 0xFFFFFFFF", NO_ERROR, true},
    };
    FileioTempFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FileWriter writer;
        file_writer_open(&writer, folder.file("direct.bin").c_str(), 0, 0, 0, 0);
        ASSERT_NE(writer.handle, INVALID_HANDLE_VALUE);
        // The writer must clear or ignore this stale error: with NO_ERROR set by the fake, the
        // all-ones return means the offset itself and not a failure.
        SetLastError(ERROR_ACCESS_DENIED); // stale error left by an earlier call
        g_fake_error = c.error;
        g_file_syscalls.set_file_pointer = fake_set_file_pointer;
        // As a 64-bit offset 0xFFFFFFFF has a high half of 0 and a low half of all ones, exactly
        // what SetFilePointer returns for it when it succeeds.
        EXPECT_EQ(file_writer_set_position(&writer, 0xFFFFFFFFll), c.moved);
        // Put back before close, so close runs on the real calls.
        file_syscalls_restore();
        file_writer_close(&writer);
    }
}

} // namespace
