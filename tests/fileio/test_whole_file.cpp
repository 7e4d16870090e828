/*
 * Checks the whole-file helpers in both directions: reading a file into one zero-terminated heap
 * buffer with its byte count and open error, and replacing a file's contents through steps that
 * flush and then move. The read tests cover files that are there, missing and held open, and check
 * that a missing file still reads as an empty string that must be freed. The replace tests create
 * an old file, make one thing fail, and check that the old bytes remain and that no file with
 * ".new" appended is left. Failures are injected through g_whole_file_calls and undone with
 * whole_file_calls_restore before any checks.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fileio/file_reader.h"
#include "fileio/whole_file.h"
#include "tests/fileio/fileio_test_files.h"

namespace {

// The bytes of s without a terminator, for the file-writing helpers.
std::vector<unsigned char> bytes_of(const std::string &s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}

std::string read_text(const std::string &path) {
    std::vector<unsigned char> b = fileio_read_whole_file(path);
    return std::string(b.begin(), b.end());
}

TEST(WholeFile, ReadsWholeTextsAndMissingFilesAsEmpty) {
    FileioTempFolder folder;
    // The second name is made of bytes outside ASCII, so the read is exercised on a non-ASCII name
    // too.
    const std::string names[] = {"plain.txt", "\xCE\xB1\xCE\xB2\xCE\xB3.txt"};
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        // 100000 bytes is far more than the 8192-byte buffer size passed, so the read spans many
        // buffers.
        std::vector<unsigned char> pattern = fileio_pattern(100000, 7);
        ASSERT_TRUE(fileio_write_whole_file(folder.file(name), pattern));
        int64_t count = -1;
        char *text = file_read_whole_text(folder.file(name).c_str(), 1, 8192, 4, &count);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(count, 100000);
        EXPECT_EQ(memcmp(text, pattern.data(), pattern.size()), 0);
        // One byte past count is a terminating zero, so the result also works as a C string.
        EXPECT_EQ(text[100000], '\0');
        free(text);
    }
    int64_t count = -1;
    // A missing file is not a failure of this call: it gives a heap string of length zero with
    // count 0, and that string must still be freed.
    char *text = file_read_whole_text(folder.file("missing.txt").c_str(), 1, 8192, 4, &count);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(text, "");
    free(text);
    // The read did not create the missing file; -1 is the size helper's answer for no file.
    EXPECT_EQ(fileio_file_size(folder.file("missing.txt")), -1);
}

// Why a read gave no text: a file that is not there (nor its folder) is told
// apart from one that is there and cannot be opened, so that a caller can
// create the one without ever replacing the other.
TEST(WholeFile, TellsAMissingFileFromAnUnreadableOne) {
    FileioTempFolder folder;
    ASSERT_TRUE(fileio_write_whole_file(folder.file("held.txt"), bytes_of("kept")));
    // Share mode 0 keeps every other open out, so the reads below meet a sharing violation on a
    // file that exists.
    HANDLE holder = CreateFileA(folder.file("held.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    struct Row {
        const char *name;
        std::string path;
        uint32_t error;
        bool missing;
    } rows[] = {
        {"missing file", folder.file("missing.txt"), ERROR_FILE_NOT_FOUND, true},
        {"missing folder", folder.file("none\\missing.txt"), ERROR_PATH_NOT_FOUND, true},
        {"held without sharing", folder.file("held.txt"), ERROR_SHARING_VIOLATION, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        uint32_t error = 0;
        // The count pointer may be null when only the error is wanted.
        char *text = file_read_whole_text(row.path.c_str(), 1, 8192, 4, nullptr, &error);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(error, row.error);
        free(text);
        FileReader reader;
        file_reader_open(&reader, row.path.c_str(), 1, 8192, 4);
        // The reader sorts the same errors: both not-found errors count as missing, the sharing
        // violation does not.
        EXPECT_EQ(file_reader_file_missing(&reader), row.missing);
        EXPECT_EQ(reader.open_error, row.error);
        file_reader_close(&reader);
    }
    CloseHandle(holder);
    // Starts at 1, so the check below shows that a successful read writes 0 into error.
    uint32_t error = 1;
    char *text = file_read_whole_text(folder.file("held.txt").c_str(), 1, 8192, 4, nullptr, &error);
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(error, 0u);
    free(text);
}

TEST(WholeFile, ReplaceWritesTheNewContentAndLeavesNoSideFile) {
    FileioTempFolder folder;
    // A 240-character name takes the full path, and that path with ".new" added, close to or past
    // the 260 characters of MAX_PATH.
    std::string long_name(240, 'n');
    const std::string paths[] = {folder.file("prefs.txt"), folder.file("\xE6\x97\xA5\xE6\x9C\xAC.txt"),
                                 folder.file(long_name + ".txt")};
    for (const std::string &path : paths) {
        SCOPED_TRACE(path.size());
        // The old content is longer than the new, so a replace that did not cut the file would
        // leave a tail after "new".
        ASSERT_TRUE(fileio_write_whole_file(path, bytes_of("old content that is longer")));
        ASSERT_TRUE(file_replace_contents(path.c_str(), "new", 3));
        EXPECT_EQ(read_text(path), "new");
        EXPECT_EQ(fileio_file_size(path + ".new"), -1);
    }
    // A file that did not exist is created.
    ASSERT_TRUE(file_replace_contents(folder.file("fresh.txt").c_str(), "x\n", 2));
    EXPECT_EQ(read_text(folder.file("fresh.txt")), "x\n");
}

TEST(WholeFile, ReadOnlyFileIsLeftWholeAndTheFailureReported) {
    FileioTempFolder folder;
    std::string path = folder.file("locked.txt");
    ASSERT_TRUE(fileio_write_whole_file(path, bytes_of("keep me")));
    // The read-only attribute makes the replace fail; it is reset at the end so the temp folder
    // can be removed.
    ASSERT_TRUE(SetFileAttributesW(fileio_widen(path).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(file_replace_contents(path.c_str(), "lost", 4));
    EXPECT_EQ(read_text(path), "keep me");
    EXPECT_EQ(fileio_file_size(path + ".new"), -1);
    SetFileAttributesW(fileio_widen(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WholeFile, FileOpenWithoutDeleteSharingIsLeftWhole) {
    FileioTempFolder folder;
    std::string path = folder.file("open.txt");
    ASSERT_TRUE(fileio_write_whole_file(path, bytes_of("in use")));
    HANDLE other =
        CreateFileW(fileio_widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(file_replace_contents(path.c_str(), "lost", 4));
    CloseHandle(other);
    EXPECT_EQ(read_text(path), "in use");
    EXPECT_EQ(fileio_file_size(path + ".new"), -1);
}

// Each later step failing in turn: the old file stays, nothing is left beside it.
int s_fail_step = 0;
// Like the real calls, both fakes fail with a last error set; a failed flush is step 1 and a
// failed move is step 2.
BOOL WINAPI failing_flush(HANDLE) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}
BOOL WINAPI failing_move(LPCWSTR, LPCWSTR, DWORD) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST(WholeFile, EveryFailedStepLeavesTheOldFile) {
    FileioTempFolder folder;
    std::string path = folder.file("steps.txt");
    // A fresh "old" file each round, since the failed step must leave exactly this content in
    // place.
    for (s_fail_step = 1; s_fail_step <= 2; s_fail_step++) {
        SCOPED_TRACE(s_fail_step);
        ASSERT_TRUE(fileio_write_whole_file(path, bytes_of("old")));
        if (s_fail_step == 1)
            g_whole_file_calls.flush_file_buffers = failing_flush;
        else
            g_whole_file_calls.move_file_ex_w = failing_move;
        EXPECT_FALSE(file_replace_contents(path.c_str(), "new", 3));
        // Restored before reading back, so the next round and later tests run on the real calls.
        whole_file_calls_restore();
        EXPECT_EQ(read_text(path), "old");
        EXPECT_EQ(fileio_file_size(path + ".new"), -1);
    }
    // A folder that does not exist: nothing can be written.
    EXPECT_FALSE(file_replace_contents(folder.file("no such folder\\x.txt").c_str(), "new", 3));
}

} // namespace
