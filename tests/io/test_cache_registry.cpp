// Cache registry and cache-file naming: names checked against digests made
// outside the program, reference counts of shared files, deletion deferred
// while loads are pending, files that cannot be opened or deleted, the exit
// clean-up, and the clean-up at a real process exit (a child process).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/fileio/fileio_test_files.h"
#include "io/cache_completion.h"
#include "io/cache_registry.h"
#include "prefs/app_folders.h"
#include "tests/io/test_cache_support.h"

namespace {

// True for a file or a folder; any failure to read attributes, a missing path included, counts as
// absent.
bool exists(const std::string &utf8_path) {
    return GetFileAttributesW(fileio_widen(utf8_path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_folder(const std::string &utf8_path) {
    DWORD attributes = GetFileAttributesW(fileio_widen(utf8_path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Reads the count the registry keeps for path in its sorted array, where it is stored as a
// pointer-sized integer.
int ref_count(const std::string &path) {
    return (int)(intptr_t)sorted_array_get(&g_cache_registry.ref_counts, path.c_str(), nullptr);
}

// The pending list may not exist yet, and a null list gives an empty result.
std::vector<std::string> pending_deletes() {
    std::vector<std::string> paths;
    for (int i = 0; g_cache_registry.pending_deletes && i < g_cache_registry.pending_deletes->count; i++)
        paths.push_back(g_cache_registry.pending_deletes->items[i]);
    return paths;
}

bool g_loads_pending = false;
// Installed as g_cache_pending_loads_probe, so each test decides whether a release finds loads
// still pending.
bool probe_pending_loads() {
    return g_loads_pending;
}

class CacheRegistryTest : public ::testing::Test {
protected:
    // Every test starts with an empty registry and no pending loads, and the data folder set to
    // its temp folder, so cache paths are built under it.
    void SetUp() override {
        reset_cache_registry();
        g_loads_pending = false;
        g_cache_pending_loads_probe = probe_pending_loads;
        set_test_data_folder(folder_.path());
    }
    void TearDown() override {
        reset_cache_registry();
    }

    // A cache file of a few bytes at the cache path of source.
    std::string make_cache_file(const char *source) {
        Utf8String path;
        utf8_string_construct(&path);
        // build_cache_path makes the sub-folder but not the file, so the file is written here.
        EXPECT_TRUE(build_cache_path(source, &path));
        std::string result = utf8_string_get(&path);
        utf8_string_destroy(&path);
        EXPECT_TRUE(fileio_write_whole_file(result, {1, 2, 3, 4}));
        return result;
    }

    FileioTempFolder folder_;
};

TEST_F(CacheRegistryTest, NamesFilesBySha1OfTheUtf8Path) {
    // Digests from `printf '%s' PATH | sha1sum` on the UTF-8 bytes.
    struct NameCase {
        const char *name;
        const char *source;
        const char *digest;
    };
    const NameCase cases[] = {
        {"backslashes", "C:\\Music\\Track 01.flac", "6c7905b52906132d735d3834790aed7a350e7f75"},
        {"forward slashes name another file", "C:/Music/Track 01.flac", "57b42802e1aeaa3bea281fb73e4928410b4dcbb0"},
        {"lower case names another file", "c:\\music\\track 01.flac", "39cceea05f41b6f8f39550c5ae9faecf8b57fe39"},
        {"multibyte UTF-8",
         "D:\\M\xC3\xBCsik\\\xC3\x9Cn\xC3\xAF"
         "code \xE2\x80\x93 \xE2\x99\xAB.mp3",
         "152448836924dddb315d48242d93f8746644e2d2"},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.name);
        Utf8String path;
        utf8_string_construct(&path);
        ASSERT_TRUE(build_cache_path(c.source, &path));
        std::string digest = c.digest;
        // The digest's first two characters name the sub-folder, and the other 38 name the file.
        std::string sub_folder = folder_.path() + "cache\\" + digest.substr(0, 2);
        EXPECT_EQ(sub_folder + "\\" + digest.substr(2), utf8_string_get(&path));
        EXPECT_TRUE(is_folder(sub_folder)) << "the two-digit sub-folder is created";
        EXPECT_FALSE(exists(utf8_string_get(&path))) << "the file itself is not created";
        utf8_string_destroy(&path);
    }
}

TEST_F(CacheRegistryTest, CacheFolderOfAnEmptyUserFolderIsRelative) {
    Utf8String folder;
    utf8_string_construct(&folder);
    // An empty user folder gives the relative "cache\\"; otherwise "cache\\" is appended to the
    // folder, which ends in a backslash.
    ASSERT_TRUE(cache_folder_of("", &folder));
    EXPECT_STREQ("cache\\", utf8_string_get(&folder));
    ASSERT_TRUE(cache_folder_of("C:\\Users\\x\\AppData\\Vorn\\", &folder));
    EXPECT_STREQ("C:\\Users\\x\\AppData\\Vorn\\cache\\", utf8_string_get(&folder));
    utf8_string_destroy(&folder);
}

TEST_F(CacheRegistryTest, SharedFileStaysUntilTheLastRelease) {
    std::string path = make_cache_file("C:\\shared.mp3");
    ASSERT_TRUE(cache_file_acquire(path.c_str()));
    ASSERT_TRUE(cache_file_acquire(path.c_str()));
    // Two acquires of one path share one entry with a count of 2.
    EXPECT_EQ(2, ref_count(path));

    cache_file_release(path.c_str());
    EXPECT_EQ(1, ref_count(path));
    EXPECT_TRUE(exists(path));
    EXPECT_TRUE(pending_deletes().empty());

    // At zero the entry leaves the array, so find gives -1, and with no loads pending the file is
    // deleted at once.
    cache_file_release(path.c_str());
    EXPECT_EQ(-1, sorted_array_find(&g_cache_registry.ref_counts, path.c_str()));
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(pending_deletes().empty());
}

TEST_F(CacheRegistryTest, PendingLoadsDeferDeletion) {
    std::string a = make_cache_file("C:\\a.mp3");
    std::string b = make_cache_file("C:\\b.mp3");
    // While loads are pending, a release to zero queues the path instead of deleting the file.
    g_loads_pending = true;
    cache_file_acquire(a.c_str());
    cache_file_release(a.c_str());
    EXPECT_TRUE(exists(a));
    EXPECT_EQ(std::vector<std::string>{a}, pending_deletes());

    g_loads_pending = false;
    // The next release that finds no load pending works through the queue as well as deleting its
    // own file.
    cache_file_acquire(b.c_str());
    cache_file_release(b.c_str());
    EXPECT_FALSE(exists(a)) << "the next release that finds nothing pending deletes the waiting file";
    EXPECT_FALSE(exists(b));
    EXPECT_TRUE(pending_deletes().empty());
}

TEST_F(CacheRegistryTest, FileAcquiredAgainWhilePendingIsKept) {
    std::string a = make_cache_file("C:\\a.mp3");
    std::string b = make_cache_file("C:\\b.mp3");
    g_loads_pending = true;
    cache_file_acquire(a.c_str());
    cache_file_release(a.c_str());
    // Acquired again while queued, the count is back to 1, so working through the queue drops the
    // path without deleting the file.
    cache_file_acquire(a.c_str()); // the queued load reused the file
    g_loads_pending = false;
    cache_file_acquire(b.c_str());
    cache_file_release(b.c_str());
    EXPECT_TRUE(exists(a));
    EXPECT_EQ(1, ref_count(a));
    EXPECT_TRUE(pending_deletes().empty()) << "dropped from the pending list without being deleted";

    cache_file_release(a.c_str());
    EXPECT_FALSE(exists(a));
}

TEST_F(CacheRegistryTest, FileThatCannotBeOpenedStays) {
    std::string path = make_cache_file("C:\\locked.mp3");
    // No sharing, so the registry cannot open or delete the file while this handle is open; the
    // file stays and is not queued for another try.
    HANDLE locked = CreateFileW(fileio_widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, locked);
    cache_file_acquire(path.c_str());
    cache_file_release(path.c_str());
    CloseHandle(locked);
    EXPECT_TRUE(exists(path));
    EXPECT_TRUE(pending_deletes().empty());
}

int g_delete_calls = 0;
BOOL WINAPI failing_delete_a(LPCSTR) {
    g_delete_calls++;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}
BOOL WINAPI failing_delete_w(LPCWSTR) {
    g_delete_calls++;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST_F(CacheRegistryTest, FailedDeletionIsIgnored) {
    std::string path = make_cache_file("C:\\stuck.mp3");
    g_delete_calls = 0;
    // Both the narrow and the wide delete call are replaced, and together they must see exactly
    // one attempt.
    g_cache_registry_syscalls.delete_file_a = failing_delete_a;
    g_cache_registry_syscalls.delete_file_w = failing_delete_w;
    cache_file_acquire(path.c_str());
    cache_file_release(path.c_str());
    cache_registry_syscalls_restore();
    // One attempt only: after it fails, the path leaves the count array and is not queued.
    EXPECT_EQ(1, g_delete_calls);
    EXPECT_TRUE(exists(path));
    EXPECT_TRUE(pending_deletes().empty());
    EXPECT_EQ(-1, sorted_array_find(&g_cache_registry.ref_counts, path.c_str()));
}

TEST_F(CacheRegistryTest, ReleaseOfAPathNotHeldDoesNothing) {
    std::string path = make_cache_file("C:\\never.mp3");
    cache_file_release(path.c_str());
    // An empty path is ignored as well.
    cache_file_release("");
    EXPECT_TRUE(exists(path)) << "never acquired: not deleted";
    EXPECT_TRUE(pending_deletes().empty());

    std::string other = make_cache_file("C:\\twice.mp3");
    cache_file_acquire(other.c_str());
    cache_file_release(other.c_str());
    // The file is written again after its count reached zero, so a second release that deleted it
    // would show.
    ASSERT_TRUE(fileio_write_whole_file(other, {9}));
    cache_file_release(other.c_str());
    EXPECT_TRUE(exists(other)) << "a second release after zero does nothing";
    EXPECT_EQ(0, g_cache_registry.ref_counts.count);
}

// Decks, samplers and the disk I/O thread take and drop references at the
// same time; the base reference keeps the file throughout.
TEST_F(CacheRegistryTest, ThreadsShareOneCount) {
    std::string path = make_cache_file("C:\\busy.mp3");
    cache_file_acquire(path.c_str());
    // Three threads each run 2000 rounds of two acquires and two releases; the reference taken
    // above keeps the count above zero, so no release deletes the file while the threads run.
    struct Worker {
        static DWORD WINAPI run(void *argument) {
            const char *shared = (const char *)argument;
            for (int i = 0; i < 2000; i++) {
                cache_file_acquire(shared);
                cache_file_acquire(shared);
                cache_file_release(shared);
                cache_file_release(shared);
            }
            return 0;
        }
    };
    HANDLE threads[3];
    for (HANDLE &thread : threads)
        thread = CreateThread(nullptr, 0, Worker::run, (void *)path.c_str(), 0, nullptr);
    WaitForMultipleObjects(3, threads, TRUE, INFINITE);
    for (HANDLE thread : threads)
        CloseHandle(thread);
    EXPECT_EQ(1, ref_count(path));
    EXPECT_TRUE(exists(path));
    cache_file_release(path.c_str());
    EXPECT_FALSE(exists(path));
}

TEST_F(CacheRegistryTest, FirstAcquireFixesTheCacheFolder) {
    // cache_folder stays empty until the first acquire.
    EXPECT_EQ(0, g_cache_registry.cache_folder.length);
    cache_file_acquire("x");
    EXPECT_EQ(folder_.path() + "cache\\", utf8_string_get(&g_cache_registry.cache_folder));
    // Once fixed, the cache folder does not follow a later change of data folder.
    set_test_data_folder("C:\\elsewhere\\");
    cache_file_acquire("y");
    EXPECT_EQ(folder_.path() + "cache\\", utf8_string_get(&g_cache_registry.cache_folder));
    set_test_data_folder(folder_.path());
}

// Files and folders an earlier run left in the cache folder, nested.
std::vector<std::string> make_earlier_run(const std::string &cache) {
    // Files in nested sub-folders and one loose at the top, plus an empty folder made below, for
    // the clean-up to find.
    std::vector<std::string> files = {
        cache + "ab\\0123456789012345678901234567890123456",
        cache + "cd\\deeper\\deepest\\file",
        cache + "loose.bin",
        cache + "ef\\M\xC3\xBCsik \xE2\x99\xAB",
    };
    // Each parent folder is made before the folders inside it.
    fileio_make_folder(cache);
    fileio_make_folder(cache + "ab");
    fileio_make_folder(cache + "cd");
    fileio_make_folder(cache + "cd\\deeper");
    fileio_make_folder(cache + "cd\\deeper\\deepest");
    fileio_make_folder(cache + "ef");
    fileio_make_folder(cache + "empty");
    for (const std::string &file : files)
        EXPECT_TRUE(fileio_write_whole_file(file, {1, 2, 3}));
    return files;
}

std::vector<std::string> g_removed_folders;
// Records each removal before doing it, keeping the order, so the test can check that inner
// folders go before outer ones.
BOOL WINAPI recording_remove_a(LPCSTR path) {
    g_removed_folders.push_back(path);
    return RemoveDirectoryA(path);
}
BOOL WINAPI recording_remove_w(LPCWSTR path) {
    g_removed_folders.push_back(fileio_narrow(path));
    return RemoveDirectoryW(path);
}

TEST_F(CacheRegistryTest, CleanupEmptiesTheCacheFolderOfARunThatUsedIt) {
    std::string cache = folder_.path() + "cache\\";
    make_earlier_run(cache);
    // An acquire marks this run as one that used the cache, and that lets the clean-up empty the
    // cache folder.
    cache_file_acquire((cache + "ab\\0123456789012345678901234567890123456").c_str());
    g_removed_folders.clear();
    g_cache_registry_syscalls.remove_directory_a = recording_remove_a;
    g_cache_registry_syscalls.remove_directory_w = recording_remove_w;
    cache_registry_cleanup();
    cache_registry_syscalls_restore();

    EXPECT_FALSE(exists(cache)) << "files, sub-folders and the cache folder itself are gone";
    EXPECT_EQ(nullptr, g_cache_registry.found_folders);
    EXPECT_EQ(0, g_cache_registry.ref_counts.count);
    EXPECT_EQ(0, g_cache_registry.cache_folder.length);
    // Every folder is removed after the folders below it, the cache folder last.
    ASSERT_EQ(7u, g_removed_folders.size());
    EXPECT_EQ(cache, g_removed_folders.back());
    // Index of folder in the removal order, or -1 when it was never removed.
    auto position = [&](const std::string &folder) {
        for (size_t i = 0; i < g_removed_folders.size(); i++)
            if (g_removed_folders[i] == folder)
                return (int)i;
        return -1;
    };
    EXPECT_LT(position(cache + "cd\\deeper\\deepest"), position(cache + "cd\\deeper"));
    EXPECT_LT(position(cache + "cd\\deeper"), position(cache + "cd"));
    EXPECT_NE(-1, position(cache + "empty"));
}

TEST_F(CacheRegistryTest, CleanupLeavesTheCacheFolderOfARunThatNeverUsedIt) {
    std::string cache = folder_.path() + "cache\\";
    std::vector<std::string> files = make_earlier_run(cache);
    Utf8String path;
    utf8_string_construct(&path);
    // Only naming a path, with no acquire, does not count as using the cache, so the clean-up must
    // leave every earlier file.
    build_cache_path("C:\\named but never loaded.mp3", &path);
    utf8_string_destroy(&path);
    cache_registry_cleanup();
    for (const std::string &file : files)
        EXPECT_TRUE(exists(file)) << file;
}

// A completion record for a cache file of byte_count bytes, as a finished
// load writes it.
std::vector<unsigned char> good_record(const std::string &scratch, int64_t byte_count) {
    // The fields hold fixed values; only byte_count has to match the cache file's size for the
    // record to count as complete.
    CacheCompletion completion = {};
    completion.sample_format = 0;
    completion.rate = 48000;
    completion.channels = 2;
    completion.byte_count = byte_count;
    completion.source_bytes = 1234;
    completion.source_write_time = 5678;
    // The record is written beside the scratch path with kCacheCompletionSuffix, read back as
    // bytes and deleted, so the caller can place those bytes beside any cache file.
    EXPECT_TRUE(cache_completion_write(scratch.c_str(), &completion));
    std::vector<unsigned char> bytes = fileio_read_whole_file(scratch + kCacheCompletionSuffix);
    DeleteFileW(fileio_widen(scratch + kCacheCompletionSuffix).c_str());
    return bytes;
}

// Answers for the one cache path the context names: a queued load's file.
bool queued_is(const char *cache_path, void *context) {
    // context is the std::string of the one queued path, and only that path answers true.
    return *(const std::string *)context == cache_path;
}

// The start-up clean-up: a cache file without its record goes (a load cut
// short), a record without its file goes, a complete pair stays for reuse,
// a file a stream of this process holds or a queued load writes stays
// whatever it lacks, and the sub-folders left empty go; anything else in a
// sub-folder is judged the same way by its name.
TEST_F(CacheRegistryTest, StartUpCleanUpRemovesWhatHasNoCompletionRecord) {
    std::string cache = folder_.path() + "cache\\";
    struct Row {
        const char *name;
        const char *file; // under the cache folder
        bool kept;
    } rows[] = {
        {"a cache file cut short", "12\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"a complete cache file", "34\\bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", true},
        {"its record", "34\\bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.done", true},
        {"a variant cut short beside them", "34\\bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb-1", false},
        {"a record whose file is gone", "56\\cccccccccccccccccccccccccccccccccccccc-2.done", false},
        {"a held file being written", "78\\dddddddddddddddddddddddddddddddddddddd", true},
        {"a file a queued load writes", "9a\\eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee", true},
        {"a stray file at the top", "stray.txt", false},
    };
    for (const Row &row : rows) {
        std::string path = cache + row.file;
        // Folders that already exist make CreateDirectoryW fail harmlessly; only the file write is
        // checked.
        CreateDirectoryW(fileio_widen(cache).c_str(), nullptr);
        CreateDirectoryW(fileio_widen(path.substr(0, path.find_last_of('\\'))).c_str(), nullptr);
        ASSERT_TRUE(fileio_write_whole_file(path, {1, 2, 3})) << row.name;
    }
    // Only the "34" file gets a real record, with byte_count 3 to match its three bytes; every
    // other .done file keeps three bytes that are no valid record.
    ASSERT_TRUE(fileio_write_whole_file(cache + "34\\bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.done",
                                        good_record(cache + "scratch", 3)));
    // Held by this process through acquire, so it stays even though it has no record.
    ASSERT_TRUE(cache_file_acquire((cache + "78\\dddddddddddddddddddddddddddddddddddddd").c_str()));
    std::string queued = cache + "9a\\eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee";
    // queued_is with queued tells the clean-up which path a queued load writes.
    cache_folder_remove_incomplete(folder_.path().c_str(), queued_is, &queued);
    for (const Row &row : rows)
        EXPECT_EQ(row.kept, exists(cache + row.file)) << row.name;
    EXPECT_FALSE(exists(cache + "12")) << "a sub-folder left empty goes";
    EXPECT_FALSE(exists(cache + "56"));
    EXPECT_TRUE(is_folder(cache + "34"));
    // Drops the reference taken above; with no loads pending, this release also deletes the held
    // file.
    cache_file_release((cache + "78\\dddddddddddddddddddddddddddddddddddddd").c_str());
}

// A cache file stays only with a record that says it is complete: one that
// is empty, cut short, too long, of another tag or version, or of a size the
// file no longer has is taken as no record, and both go.
TEST_F(CacheRegistryTest, StartUpCleanUpKeepsOnlyARecordThatSaysTheFileIsComplete) {
    std::string cache = folder_.path() + "cache\\";
    ASSERT_TRUE(CreateDirectoryW(fileio_widen(cache).c_str(), nullptr));
    const std::vector<unsigned char> good = good_record(cache + "scratch", 4);
    // A good record is 45 bytes; each row below changes one byte of it or its length.
    ASSERT_EQ(45u, good.size());
    // A copy of the good record with one byte replaced.
    auto changed = [&](size_t at, unsigned char value) {
        std::vector<unsigned char> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    std::vector<unsigned char> longer = good;
    longer.push_back(0);
    // Byte 0 holds the tag, byte 4 the version, and byte 21 lies in the recorded size, so setting
    // it to 5 makes the record claim a size other than the file's 4 bytes.
    struct Row {
        const char *name;
        std::vector<unsigned char> record;
        bool kept;
    } rows[] = {
        {"an empty record", {}, false},
        {"a record cut short", std::vector<unsigned char>(good.begin(), good.begin() + 20), false},
        {"a record with a byte more", longer, false},
        {"another tag", changed(0, 'X'), false},
        {"another version", changed(4, 1), false},
        {"a size the file does not have", changed(21, 5), false},
        {"a good record", good, true},
    };
    int serial = 0;
    std::vector<std::string> files;
    for (const Row &row : rows) {
        // 37 'f' characters plus a one-digit serial give a 38-character name, one per row, in the
        // "ab" sub-folder.
        std::string file = cache + "ab\\" + std::string(37, 'f') + std::to_string(serial++);
        CreateDirectoryW(fileio_widen(cache + "ab").c_str(), nullptr);
        ASSERT_TRUE(fileio_write_whole_file(file, {1, 2, 3, 4})) << row.name;
        ASSERT_TRUE(fileio_write_whole_file(file + kCacheCompletionSuffix, row.record)) << row.name;
        files.push_back(file);
    }
    // No probe for queued loads is given, so only the records decide what stays.
    cache_folder_remove_incomplete(folder_.path().c_str(), nullptr, nullptr);
    for (size_t i = 0; i < files.size(); i++) {
        EXPECT_EQ(rows[i].kept, exists(files[i])) << rows[i].name << ": the cache file";
        EXPECT_EQ(rows[i].kept, exists(files[i] + kCacheCompletionSuffix)) << rows[i].name << ": the record";
    }
}

// ---- the clean-up at a real process exit ----

std::string child_program() {
    // The child program is looked for in the folder of this test program.
    wchar_t own[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring path(own, length);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"test_cache_registry_child.exe";
    return fileio_narrow(path);
}

// Runs the child on the user folder; its exit code, or -1 when it did not run.
int run_child(const std::string &data_folder, const char *what) {
    // The folder goes without its trailing backslash: before a closing quote
    // it would escape the quote.
    std::string folder = data_folder.substr(0, data_folder.size() - 1);
    // The command line is the quoted program, the quoted user folder, and then the action word.
    std::wstring command =
        L"\"" + fileio_widen(child_program()) + L"\" \"" + fileio_widen(folder) + L"\" " + fileio_widen(what);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    DWORD exit_code = (DWORD)-1;
    // Waits at most 60 seconds; on a timeout the exit code stays -1 and the child is not ended
    // here.
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)exit_code;
}

TEST_F(CacheRegistryTest, ProcessExitEmptiesTheCacheOnlyAfterAStreamWasBuilt) {
    ASSERT_TRUE(exists(child_program())) << child_program();
    struct ExitCase {
        const char *name;
        const char *child_does;
        bool cache_remains;
    };
    // Naming cache paths alone leaves the cache folder; building a stream empties it at exit, even
    // when the child exits early.
    const ExitCase cases[] = {
        {"a run that only names cache files", "name", true},
        {"a run that builds a stream", "stream", false},
        {"a run that builds a stream and exits early", "stream-exit", false},
    };
    for (const ExitCase &c : cases) {
        SCOPED_TRACE(c.name);
        FileioTempFolder data;
        std::string cache = data.path() + "cache\\";
        std::vector<std::string> files = make_earlier_run(cache);
        // 0 means the child ran its action; -1 means it did not start or did not finish within the
        // wait.
        ASSERT_EQ(0, run_child(data.path(), c.child_does));
        EXPECT_EQ(c.cache_remains, exists(cache));
        for (const std::string &file : files)
            EXPECT_EQ(c.cache_remains, exists(file)) << file;
    }
}

} // namespace

#ifndef NDEBUG
// The functions that need cache_registry_lock held check it in the Checked
// build: without the lock the process ends with the check's text.
TEST(CacheRegistryLockCheck, FunctionsThatNeedTheLockCheckItIsHeld) {
    // The threadsafe style runs each death test in a fresh run of the test program, so the child
    // does not inherit this process's lock state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cache_registry_lock();
    // With the lock held the check passes, and a path never acquired is reported as not held.
    EXPECT_FALSE(cache_file_held_locked("C:\\none"));
    cache_registry_unlock();
    // Without the lock, each call ends the process with exit code 3 and prints the check's text.
    EXPECT_EXIT(cache_file_held_locked("C:\\none"), testing::ExitedWithCode(3), "check failed: debug_lock_owner");
    EXPECT_EXIT(delete_files_recursive("C:\\none\\"), testing::ExitedWithCode(3), "check failed: debug_lock_owner");
}
#endif
