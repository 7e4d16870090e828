// The media library against a real vorn.db in a temporary user folder and a
// real folder tree of WAV files read through the real vorn-waveform.dll:
// what a scan stores, which files it skips, rescans, awkward texts, a
// database that cannot be opened, and the scan thread's start and stop.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "tests/plugins/input_plugin_env.h"
#include "tests/plugins/input_plugin_test.h"
#include "library/debug_log.h"
#include "library/library_search.h"
#include "library/media_library.h"
#include "library/short_term_index.h"
#include "prefs/app_folders.h"
#include "toolkit/base/utf8.h"
#include "tests/plugins/wav_writer.h"

static ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new InputPluginTestEnvironment({"vorn-waveform.dll"}, true));

static void scan_child_main(const std::string &data_folder, const std::string &folder, int kill_at_row);

// Started with "--scan-child <data folder> <library folder> <row>" this
// program is the scanning child of the kill test: it runs a scan, then waits
// to be killed, or ends itself once it stored <row> rows (when not 0).
class ScanChildEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        int count = 0;
        wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
        for (int i = 1; i + 3 < count; i++) {
            if (wcscmp(arguments[i], L"--scan-child") != 0)
                continue;
            char *data_folder = wide_to_utf8_alloc(arguments[i + 1]);
            char *folder = wide_to_utf8_alloc(arguments[i + 2]);
            scan_child_main(data_folder, folder, _wtoi(arguments[i + 3]));
            ExitProcess(0);
        }
        LocalFree(arguments);
    }
};
static ::testing::Environment *const g_child_environment =
    ::testing::AddGlobalTestEnvironment(new ScanChildEnvironment);

static std::vector<std::string> g_log;
static void record_log(const char *text) {
    g_log.push_back(text);
}

static std::wstring wide(const std::string &utf8) {
    wchar_t *converted = utf8_to_wide_alloc(utf8.c_str(), 0);
    std::wstring result = converted ? converted : L"";
    free(converted);
    return result;
}

static bool make_folder(const std::string &path) {
    return CreateDirectoryW(wide(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

static FixtureTags titled(const std::string &title) {
    FixtureTags tags;
    tags.title = title;
    return tags;
}

static bool read_whole_file(const std::string &path, std::vector<uint8_t> *bytes) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) != 0;
    bytes->assign(ok ? (size_t)size.QuadPart : 0, 0);
    DWORD read = 0;
    ok = ok && (bytes->empty() || ReadFile(file, bytes->data(), (DWORD)bytes->size(), &read, nullptr)) &&
         read == bytes->size();
    CloseHandle(file);
    return ok;
}

struct Row {
    std::string type, title, artist, album, genre, file_name, file_path, file_ext, comment;
    double length = 0, samplerate = 0;
    int64_t file_size = 0;
};

static std::string column_text(sqlite3_stmt *stmt, int column) {
    const unsigned char *text = sqlite3_column_text(stmt, column);
    return text ? (const char *)text : "";
}

// Every row through a connection of the test's own, in file_path order.
static std::vector<Row> read_rows() {
    std::vector<Row> rows;
    sqlite3 *db = nullptr;
    std::string path = g_env.data_folder + "vorn.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt *stmt = nullptr;
    const char *sql =
        "SELECT type,title,artist,album,length,genre,samplerate,file_name,file_path,file_ext,file_size,comment "
        "FROM metadata ORDER BY file_path, title;";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            Row row;
            row.type = column_text(stmt, 0);
            row.title = column_text(stmt, 1);
            row.artist = column_text(stmt, 2);
            row.album = column_text(stmt, 3);
            row.length = sqlite3_column_double(stmt, 4);
            row.genre = column_text(stmt, 5);
            row.samplerate = sqlite3_column_double(stmt, 6);
            row.file_name = column_text(stmt, 7);
            row.file_path = column_text(stmt, 8);
            row.file_ext = column_text(stmt, 9);
            row.file_size = sqlite3_column_int64(stmt, 10);
            row.comment = column_text(stmt, 11);
            rows.push_back(row);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

class MediaLibraryTest : public ::testing::Test {
protected:
    std::string root; // the library tree, under a non-ANSI name
    MediaLibrary *lib = nullptr;
    std::string told; // the last report media_library_poll handed over

    void SetUp() override {
        g_log.clear();
        g_debug_log_hook = record_log;
        root = g_env.root + "lib \xce\x9c\xce\xbf\xcf\x85\xcf\x83\xce\xb9\xce\xba\xce\xae\\";
        ASSERT_TRUE(make_folder(root));
    }
    void TearDown() override {
        close_library();
        g_debug_log_hook = nullptr;
        test_remove_tree(root);
        std::string db = g_env.data_folder + "vorn.db";
        test_delete_file(db);
        // A vorn.db that is a folder, as it stands or set aside.
        test_remove_tree(db);
        test_remove_tree(db + ".damaged");
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            test_delete_file(db + suffix);
        for (const char *kept : {".damaged", ".damaged-2"})
            for (const char *suffix : {"", "-journal", "-wal", "-shm"})
                test_delete_file(db + kept + suffix);
    }

    // Preferences naming the library folders (the device as the plug-in
    // tests have it), read by the next construction.
    void set_folders(const std::vector<std::string> &folders, const char *priority = "normal") {
        std::string json = "{\n  \"audio_device_samplerate\": 48000,\n  \"resample_mode\": 2,\n"
                           "  \"disk_io_sleepstep\": 5,\n  \"disk_io_priority\": \"" +
                           std::string(priority) + "\",\n  \"media_library_paths\": [";
        for (size_t i = 0; i < folders.size(); i++)
            json += (i ? ", " : "") + test_json_string(folders[i]);
        json += "]\n}\n";
        ASSERT_TRUE(input_plugin_env_set_preferences(&g_env, json.c_str()));
    }

    bool open_library() {
        lib = new MediaLibrary;
        media_library_construct(lib);
        g_media_library = lib;
        return media_library_open();
    }
    void close_library() {
        if (!lib)
            return;
        media_library_destroy(lib);
        delete lib;
        lib = nullptr;
        g_media_library = nullptr;
    }

    // Waits (up to 60 s) for the posted scan to end, polling the library as
    // the window's timer does (the report lands in `told`); the state it
    // ended in.
    int32_t wait_for_scan() {
        for (int i = 0; i < 6000; i++) {
            poll();
            int32_t state = lib->state;
            if ((state == MEDIA_LIBRARY_SCAN_DONE || state == MEDIA_LIBRARY_SCAN_FAILED) && !lib->scanning) {
                poll();
                return state;
            }
            Sleep(10);
        }
        ADD_FAILURE() << "scan did not finish";
        return lib->state;
    }
    void poll() {
        Utf8String text;
        utf8_string_construct(&text);
        if (media_library_poll(lib, &text))
            told = utf8_string_get(&text);
        utf8_string_destroy(&text);
    }
    // Requests a scan and waits for the thread to end it; the state it ended in.
    int32_t rescan_to_end() {
        // A file that opened without a current short-term index has the
        // thread build one first, shown as a scan.
        for (int i = 0; i < 6000 && lib->scanning; i++)
            Sleep(10);
        EXPECT_EQ(0, lib->scanning.load());
        EXPECT_TRUE(media_library_request_rescan());
        return wait_for_scan();
    }
    void rescan() {
        ASSERT_EQ(MEDIA_LIBRARY_SCAN_DONE, rescan_to_end());
    }

    std::string write_wav(const std::string &relative, const FixtureTags &tags, int rate = 44100,
                          int64_t frame_count = 4410) {
        std::string path = root + relative;
        FixtureAudio audio{kFixtureWav, kFixturePcm16, 2, rate, tags};
        EXPECT_TRUE(fixture_write_file(path, fixture_encode(audio, fixture_sine(2, rate, frame_count))));
        return path;
    }
    void write_bytes(const std::string &relative, const char *text) {
        EXPECT_TRUE(fixture_write_file(root + relative, std::vector<uint8_t>(text, text + strlen(text))));
    }
};

TEST_F(MediaLibraryTest, SqliteIsSerialized) {
    EXPECT_EQ(1, sqlite3_threadsafe());
}

// Nested and Unicode folders, supported files in several spellings, files
// the scan must skip, and a damaged WAV no plug-in accepts: one row per
// readable supported file, each column as the plug-in reports it.
TEST_F(MediaLibraryTest, ScanStoresOneRowPerSupportedFile) {
    ASSERT_TRUE(make_folder(root + "sub"));
    ASSERT_TRUE(make_folder(root + "sub\\\xe6\x97\xa5\xe6\x9c\xac"));
    ASSERT_TRUE(make_folder(root + "folder.wav"));
    FixtureTags full{"Song", "Singer", "Record", "2001", "Jazz", "A comment", "3"};
    write_wav("a.wav", full, 44100, 22050);
    write_wav("sub\\UPPER.WAV", {}, 48000, 4800);
    write_wav("sub\\\xe6\x97\xa5\xe6\x9c\xac\\\xce\xb1\xce\xb2.wav", {"\xe6\x9b\xb2", "", "", "", "", "", ""});
    write_wav("sub\\Artist - Song.remix.wav", {});
    write_wav(".wav", {});
    write_wav("track.wav.part", full);
    write_wav("noextension", full);
    write_wav("folder.wav\\plain", full);
    write_wav("notes.txt", full);
    write_bytes("damaged.wav", "not a wave file at all");
    set_folders({root});
    ASSERT_TRUE(open_library());
    rescan();

    struct Expected {
        const char *relative, *title, *artist, *file_ext;
    };
    const Expected expected[] = {
        {".wav", "", "", ".wav"},
        {"a.wav", "Song", "Singer", ".wav"},
        {"sub\\Artist - Song.remix.wav", "Artist - Song.remix", "", ".wav"},
        {"sub\\UPPER.WAV", "UPPER", "", ".WAV"},
        {"sub\\\xe6\x97\xa5\xe6\x9c\xac\\\xce\xb1\xce\xb2.wav", "\xe6\x9b\xb2", "", ".wav"},
    };
    std::vector<Row> rows = read_rows();
    std::map<std::string, Row> by_path;
    for (const Row &row : rows)
        by_path[row.file_path] = row;
    EXPECT_EQ(sizeof(expected) / sizeof(expected[0]), rows.size());
    for (const Expected &e : expected) {
        std::string path = root.substr(0, root.size() - 1) + "\\" + e.relative;
        SCOPED_TRACE(e.relative);
        auto found = by_path.find(path);
        ASSERT_TRUE(found != by_path.end()) << "no row for " << path;
        const Row &row = found->second;
        EXPECT_EQ(e.title, row.title);
        EXPECT_EQ(e.artist, row.artist);
        EXPECT_EQ(e.file_ext, row.file_ext);
        EXPECT_EQ(path.substr(path.rfind('\\') + 1), row.file_name);
        EXPECT_EQ(test_file_size(path), row.file_size);
        // The other columns as the plug-ins themselves give them.
        InputSource *input = open_input_for_file(path.c_str());
        TagSource *tag = open_tag_for_file(path.c_str());
        ASSERT_TRUE(input && tag);
        EXPECT_EQ(tag->GetType(), row.type);
        EXPECT_EQ(tag->GetAlbum(), row.album);
        EXPECT_EQ(tag->GetGenre(), row.genre);
        EXPECT_EQ(tag->GetComment(), row.comment);
        EXPECT_DOUBLE_EQ(input->GetLength(), row.length);
        EXPECT_DOUBLE_EQ(input->GetSampleRate(), row.samplerate);
        tag->Destroy(1);
        input->Destroy(1);
    }
    const Row &a = by_path[root + "a.wav"];
    EXPECT_EQ("WAV", a.type);
    EXPECT_EQ("Record", a.album);
    EXPECT_EQ("Jazz", a.genre);
    EXPECT_EQ("A comment", a.comment);
    EXPECT_DOUBLE_EQ(44100.0, a.samplerate);
    EXPECT_NEAR(0.5, a.length, 0.01);
    EXPECT_DOUBLE_EQ(48000.0, by_path[root + "sub\\UPPER.WAV"].samplerate);
    EXPECT_TRUE(g_log.empty()) << g_log[0];
}

// The folder list's odd entries: missing, empty, listed twice, written with a
// trailing separator or forward slashes, nested in another entry.
TEST_F(MediaLibraryTest, FolderEntriesAndPaths) {
    ASSERT_TRUE(make_folder(root + "inner"));
    write_wav("top.wav", {"Top", "", "", "", "", "", ""});
    write_wav("inner\\in.wav", {"In", "", "", "", "", "", ""});
    std::string base = root.substr(0, root.size() - 1); // without the separator
    std::string forward = base;
    for (char &c : forward)
        if (c == '\\')
            c = '/';
    struct Case {
        const char *name;
        std::vector<std::string> folders;
        std::vector<std::string> paths; // expected file_path values, sorted
    } cases[] = {
        {"none", {}, {}},
        {"missing and empty", {root + "missing", "", root + "missing\\"}, {}},
        {"trailing separator", {root}, {base + "\\inner\\in.wav", base + "\\top.wav"}},
        {"no separator", {base}, {base + "\\inner\\in.wav", base + "\\top.wav"}},
        {"forward slashes", {forward + "/inner"}, {forward + "/inner\\in.wav"}},
        {"missing then real", {root + "nothing here", root + "inner"}, {base + "\\inner\\in.wav"}},
        // The entry with the trailing separator goes last: cJSON_Minify takes
        // the \\" that ends it for an escaped quote and would strip the
        // spaces of every later string.
        {"twice and nested",
         {root + "inner", root + "inner", root},
         {base + "\\inner\\in.wav", base + "\\inner\\in.wav", base + "\\inner\\in.wav", base + "\\top.wav"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_folders(c.folders);
        ASSERT_TRUE(open_library());
        ASSERT_TRUE(lib->folders);
        ASSERT_EQ((int)c.folders.size(), lib->folders->count);
        for (int i = 0; i < lib->folders->count; i++)
            EXPECT_EQ(c.folders[i], lib->folders->items[i]);
        rescan();
        std::vector<std::string> paths;
        for (const Row &row : read_rows())
            paths.push_back(row.file_path);
        EXPECT_EQ(c.paths, paths);
        close_library();
    }
    EXPECT_TRUE(g_log.empty()) << g_log[0];
}

// Quotes, semicolons, comment markers and printf directives in tags and file
// names reach the table byte for byte.
TEST_F(MediaLibraryTest, AwkwardTextsAreStoredVerbatim) {
    const std::string title = "it's \"x\"; DROP TABLE metadata; -- %s %n '); DELETE FROM metadata; --";
    const std::string artist = "O'Brien \\ \"%d\" ?1 :name @p $v";
    write_wav("O'Neil; DROP TABLE metadata; --.wav", {title, artist, "a'b", "", "g\"h", "c;--", ""});
    write_wav("100% 'quoted'.wav", {});
    set_folders({root});
    ASSERT_TRUE(open_library());
    rescan();
    std::vector<Row> rows = read_rows();
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ("100% 'quoted'", rows[0].title);
    EXPECT_EQ("100% 'quoted'.wav", rows[0].file_name);
    EXPECT_EQ(title, rows[1].title);
    EXPECT_EQ(artist, rows[1].artist);
    EXPECT_EQ("a'b", rows[1].album);
    EXPECT_EQ("g\"h", rows[1].genre);
    EXPECT_EQ("c;--", rows[1].comment);
    EXPECT_EQ("O'Neil; DROP TABLE metadata; --.wav", rows[1].file_name);
    EXPECT_TRUE(g_log.empty()) << g_log[0];
}

// A rescan rebuilds the table from scratch; a new run does not scan and keeps
// the rows of the last committed scan.
TEST_F(MediaLibraryTest, RescanReplacesRowsAndRowsSurviveARestart) {
    write_wav("one.wav", {"One", "", "", "", "", "", ""});
    write_wav("two.wav", {"Two", "", "", "", "", "", ""});
    set_folders({root});
    ASSERT_TRUE(open_library());
    rescan();
    ASSERT_EQ(2u, read_rows().size());

    ASSERT_TRUE(test_delete_file(root + "one.wav"));
    write_wav("three.wav", {"Three", "", "", "", "", "", ""});
    rescan();
    std::vector<Row> rows = read_rows();
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ("Three", rows[0].title);
    EXPECT_EQ("Two", rows[1].title);

    close_library();
    write_wav("four.wav", {"Four", "", "", "", "", "", ""});
    ASSERT_TRUE(open_library());
    // One whole pass that began after the open: the second to end from now.
    uint32_t passes = lib->pass_count.load();
    for (int i = 0; i < 3000 && lib->pass_count.load() < passes + 2; i++)
        Sleep(10);
    ASSERT_GE(lib->pass_count.load(), passes + 2) << "the thread runs its passes";
    EXPECT_EQ(MEDIA_LIBRARY_IDLE, lib->state.load());
    EXPECT_EQ(2u, read_rows().size());
}

// A user folder that does not exist, so vorn.db cannot be made: open fails
// with the connection closed and no thread; a rescan then says why, requests
// nothing and never scans.
TEST_F(MediaLibraryTest, DatabaseThatCannotBeOpened) {
    write_wav("a.wav", {});
    set_folders({root});
    utf8_string_set(&g_data_folder, (g_env.data_folder + "missing\\").c_str());
    EXPECT_FALSE(open_library());
    utf8_string_set(&g_data_folder, g_env.data_folder.c_str());
    EXPECT_EQ(nullptr, lib->db);
    EXPECT_EQ(0, lib->open);
    EXPECT_FALSE(lib->worker.running);
    EXPECT_TRUE(g_log.empty());
    // Said once, at the open, with the file's path.
    EXPECT_NE(std::string::npos, std::string(utf8_string_get(&lib->user_message)).find("vorn.db"));
    EXPECT_FALSE(media_library_request_rescan());
    EXPECT_NE(std::string::npos,
              std::string(utf8_string_get(&lib->user_message)).find("The media library is off for this run."));
    // The command runs no statement of its own.
    EXPECT_TRUE(g_log.empty());
    // No thread runs (checked above), and the failed rescan requested nothing.
    EXPECT_EQ(MEDIA_LIBRARY_IDLE, lib->state.load());
    EXPECT_EQ(0, lib->scanning.load());
}

// The scan runs on the library's own thread (the test thread only polls),
// the thread runs at the preference's priority, and destroy ends it.
TEST_F(MediaLibraryTest, ScanRunsOnItsOwnThreadAndDestroyStopsIt) {
    write_wav("a.wav", {});
    set_folders({root}, "below_normal");
    ASSERT_TRUE(open_library());
    ASSERT_TRUE(lib->worker.running);
    EXPECT_EQ(THREAD_PRIORITY_BELOW_NORMAL, GetThreadPriority(lib->worker.thread_list.entries[0].handle));
    ASSERT_EQ(1, lib->worker.thread_list.count);
    EXPECT_NE(GetCurrentThreadId(), lib->worker.thread_list.entries[0].thread_id);
    HANDLE thread = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), lib->worker.thread_list.entries[0].handle, GetCurrentProcess(),
                                &thread, SYNCHRONIZE, FALSE, 0));
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(thread, 50));
    rescan();
    EXPECT_EQ(1u, read_rows().size());
    close_library();
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
    CloseHandle(thread);
}

// Destroying the library while a rescan runs rolls it back: the table keeps
// the rows of the last committed scan, and the next run searches them.
TEST_F(MediaLibraryTest, DestroyDuringARescanKeepsTheOldRows) {
    for (int i = 0; i < 300; i++)
        write_wav("f" + std::to_string(i) + ".wav", {}, 44100, 441);
    set_folders({root});
    ASSERT_TRUE(open_library());
    rescan();
    for (int i = 300; i < 400; i++)
        write_wav("f" + std::to_string(i) + ".wav", {}, 44100, 441);
    ASSERT_TRUE(media_library_request_rescan());
    for (int i = 0; i < 6000 && lib->stored_row_count.load() < 50; i++)
        Sleep(1);
    ASSERT_GE(lib->stored_row_count.load(), 50u);
    close_library();
    EXPECT_EQ(300u, read_rows().size());
}

// The rescan command only posts: it returns at once while the thread is busy
// (here held off by its own lock), a second command before the pass begins is
// refused, and the thread runs exactly one pass for the two.
TEST_F(MediaLibraryTest, RescanIsPostedToTheLibraryThread) {
    write_wav("one.wav", titled("One"));
    set_folders({root});
    ASSERT_TRUE(open_library());
    EnterCriticalSection(&lib->worker.lock);
    EXPECT_TRUE(media_library_request_rescan());
    EXPECT_EQ(1, lib->scanning.load());
    EXPECT_FALSE(media_library_request_rescan());
    EXPECT_EQ(MEDIA_LIBRARY_SCAN_REQUESTED, lib->state.load());
    LeaveCriticalSection(&lib->worker.lock);
    EXPECT_EQ(MEDIA_LIBRARY_SCAN_DONE, wait_for_scan());
    uint32_t passes = lib->pass_count.load();
    for (int i = 0; i < 3000 && lib->pass_count.load() < passes + 2; i++)
        Sleep(10);
    EXPECT_EQ(MEDIA_LIBRARY_SCAN_DONE, lib->state.load());
    EXPECT_EQ(0, lib->scanning.load());
    EXPECT_EQ(1u, read_rows().size());
    EXPECT_TRUE(told.empty()) << told;
}

static uintptr_t failing_begin_thread(unsigned(__stdcall *)(void *), void *, unsigned *) {
    return 0;
}

// A thread that cannot start: open fails with the connection closed, and the
// library is destroyed cleanly.
TEST_F(MediaLibraryTest, ThreadThatCannotStart) {
    set_folders({root});
    g_worker_threads_syscalls.begin_thread = failing_begin_thread;
    bool opened = open_library();
    worker_threads_syscalls_restore();
    EXPECT_FALSE(opened);
    EXPECT_EQ(nullptr, lib->db);
    EXPECT_EQ(0, lib->open);
    EXPECT_EQ(0, lib->worker.thread_list.count);
}

// ---------------------------------------------------------------- two connections, links, deep trees, kills

// The Linux path of a Windows path, through Wine's own export.
static std::string unix_path(const std::string &path);

// A Linux shell command run from inside Wine, which starts Unix programs
// directly but hands back no process to wait on: the command leaves its exit
// code in a marker file, which this waits for (up to 60 s). -1 when it did
// not run.
static int run_unix_command(const std::string &command) {
    std::string marker = g_env.root + "unix-command-done";
    test_delete_file(marker);
    std::string marker_unix = unix_path(marker);
    std::wstring line = wide("/bin/sh -c \"" + command + "; echo $? > '" + marker_unix + ".tmp'; mv '" + marker_unix +
                             ".tmp' '" + marker_unix + "'\"");
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "cannot start " << command;
        return -1;
    }
    for (int i = 0; i < 6000 && !test_file_exists(marker); i++)
        Sleep(10);
    int code = -1;
    FILE *file = _wfopen(wide(marker).c_str(), L"rb");
    if (file) {
        if (fscanf(file, "%d", &code) != 1)
            code = -1;
        fclose(file);
    }
    test_delete_file(marker);
    return code;
}

static std::string unix_path(const std::string &path) {
    typedef char *(__cdecl * UnixFileName)(const wchar_t *);
    UnixFileName convert =
        (UnixFileName)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (!convert)
        return "";
    char *name = convert(wide(path).c_str());
    std::string result = name ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Checks through a connection of the test's own: the file passes SQLite's
// integrity check and the index's own; the row count (-1 when unreadable).
static int64_t checked_row_count() {
    sqlite3 *db = nullptr;
    std::string path = g_env.data_folder + "vorn.db";
    int64_t count = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            EXPECT_STREQ("ok", (const char *)sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
        char *error = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, "INSERT INTO metadata_fts(metadata_fts) VALUES ('integrity-check');",
                                          nullptr, nullptr, &error))
            << (error ? error : "");
        sqlite3_free(error);
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM metadata;", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

// Shorter waits, so a test that holds a lock through every attempt ends soon.
class ShortWaits {
public:
    ShortWaits() : saved_(g_library_database_waits) {
        g_library_database_waits = {100, 3, 100};
    }
    ~ShortWaits() {
        g_library_database_waits = saved_;
    }

private:
    LibraryDatabaseWaits saved_;
};

// A connection that holds a read transaction open (as a search stepping its
// rows does) until released.
struct HeldReader {
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    void hold() {
        std::string path = g_env.data_folder + "vorn.db";
        ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
        ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT * FROM sqlite_master;", -1, &stmt, nullptr));
        ASSERT_EQ(SQLITE_ROW, sqlite3_step(stmt));
    }
    void release() {
        sqlite3_finalize(stmt);
        stmt = nullptr;
        sqlite3_close(db);
        db = nullptr;
    }
    ~HeldReader() {
        release();
    }
};

// A few thousand files rescanned while another thread searches without
// pause: the scan is shown done only with every row committed, and every
// search during the rescan still finds the rows of the scan before; the file
// is kept for Debian's own sqlite3 (test_media_library_native), which must
// find every row in a sound file.
TEST_F(MediaLibraryTest, ScanWhileSearchingInATightLoopKeepsEveryRow) {
    const int kFileCount = 3000;
    for (int i = 0; i < kFileCount; i++)
        write_wav("t" + std::to_string(i) + ".wav", {}, 8000, 8);
    set_folders({root});
    ASSERT_TRUE(open_library());
    rescan();
    LibrarySearch search;
    library_search_construct(&search);
    g_library_search = &search;
    ASSERT_TRUE(library_search_open());

    ASSERT_TRUE(media_library_request_rescan());
    const std::string last = "t" + std::to_string(kFileCount - 1);
    int query_count = 0, queries_with_rows = 0;
    while (lib->state == MEDIA_LIBRARY_SCAN_REQUESTED || lib->scanning) {
        library_search_query(query_count % 2 ? "t1" : last.c_str());
        queries_with_rows += g_library_search->results.count > 0;
        query_count++;
    }
    EXPECT_EQ(MEDIA_LIBRARY_SCAN_DONE, lib->state.load());
    EXPECT_GT(query_count, 10);
    EXPECT_EQ(query_count, queries_with_rows);
    // After the commit every search finds its rows.
    library_search_query(last.c_str());
    ASSERT_EQ(1, g_library_search->results.count);
    EXPECT_EQ(last, g_library_search->results.items[0]->title);
    library_search_destroy(&search);
    g_library_search = nullptr;
    close_library();

    EXPECT_EQ(kFileCount, checked_row_count());
    // Kept for the next test entry, which checks it with Debian's sqlite3.
    std::string kept = input_plugin_executable_folder() + "library_scanned.db";
    EXPECT_TRUE(CopyFileW(wide(g_env.data_folder + "vorn.db").c_str(), wide(kept).c_str(), FALSE));
}

// Another connection that writes vorn.db, as another program might, holding
// its write transaction until released.
struct HeldWriter {
    sqlite3 *db = nullptr;
    void hold() {
        std::string path = g_env.data_folder + "vorn.db";
        ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr));
    }
    void release() {
        if (db)
            sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        db = nullptr;
    }
    ~HeldWriter() {
        release();
    }
};

// A rescan while another connection reads goes ahead at once (the write-ahead
// journal keeps readers and the writer apart) and the table holds each file
// once. Another writer holding the file makes the rescan give up, saying why,
// with the old rows whole and no scan after it.
TEST_F(MediaLibraryTest, RescanWhileAnotherConnectionReadsOrWrites) {
    ShortWaits waits;
    for (int i = 0; i < 20; i++)
        write_wav("r" + std::to_string(i) + ".wav", {}, 8000, 8);
    set_folders({root});
    ASSERT_TRUE(open_library());
    rescan();
    ASSERT_EQ(20u, read_rows().size());

    {
        HeldReader reader;
        reader.hold();
        rescan();
        EXPECT_EQ(20u, read_rows().size());
        EXPECT_EQ(0u, lib->user_message.length);
    }
    {
        HeldWriter writer;
        writer.hold();
        g_log.clear();
        EXPECT_EQ(MEDIA_LIBRARY_SCAN_FAILED, rescan_to_end());
        EXPECT_FALSE(g_log.empty());
        EXPECT_NE(std::string::npos, told.find("Another program is writing")) << told;
        EXPECT_EQ(20u, read_rows().size());
        writer.release();
        // One whole pass of the thread after the writer let go: no scan.
        uint32_t passes = lib->pass_count.load();
        for (int i = 0; i < 3000 && lib->pass_count.load() < passes + 2; i++)
            Sleep(10);
        ASSERT_GE(lib->pass_count.load(), passes + 2) << "the thread runs its passes";
        EXPECT_EQ(0, lib->scanning.load());
        EXPECT_EQ(20u, read_rows().size());
    }
}

// A reader holding its snapshot across the scan's COMMIT does not stop it.
// A writer that holds the file when the scan begins: the scan waits for it
// and goes on once it lets go; when it never does, the scan ends without
// new rows, logged, and the old ones are kept.
TEST_F(MediaLibraryTest, ScanBesideAReaderAndAWriter) {
    ShortWaits waits;
    for (int i = 0; i < 50; i++)
        write_wav("c" + std::to_string(i) + ".wav", {}, 8000, 8);
    set_folders({root});
    ASSERT_TRUE(open_library());
    {
        SCOPED_TRACE("reader across the commit");
        EXPECT_TRUE(media_library_request_rescan());
        HeldReader reader;
        for (int i = 0; i < 1000 && !lib->scanning; i++)
            Sleep(1);
        reader.hold();
        for (int i = 0; i < 3000 && (lib->scanning || lib->state == MEDIA_LIBRARY_SCAN_REQUESTED); i++)
            Sleep(5);
        EXPECT_EQ(MEDIA_LIBRARY_SCAN_DONE, lib->state.load());
        reader.release();
        EXPECT_EQ(50u, read_rows().size());
    }
    struct Case {
        const char *name;
        int hold_ms; // how long the writer holds the file after the rescan command
        int32_t state;
        size_t row_count;
    } cases[] = {
        {"writer lets go during the retries", 150, MEDIA_LIBRARY_SCAN_DONE, 50},
        {"writer never lets go", 5000, MEDIA_LIBRARY_SCAN_FAILED, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        // The thread is held off while the writer takes the file, so the
        // scan's BEGIN meets it.
        EnterCriticalSection(&lib->worker.lock);
        EXPECT_TRUE(media_library_request_rescan());
        HeldWriter writer;
        writer.hold();
        LeaveCriticalSection(&lib->worker.lock);
        DWORD start = GetTickCount();
        while ((lib->scanning || lib->state == MEDIA_LIBRARY_SCAN_REQUESTED) &&
               GetTickCount() - start < (DWORD)c.hold_ms)
            Sleep(5);
        writer.release();
        for (int i = 0; i < 3000 && (lib->scanning || lib->state == MEDIA_LIBRARY_SCAN_REQUESTED); i++)
            Sleep(5);
        EXPECT_EQ(c.state, lib->state.load());
        EXPECT_EQ(c.row_count, read_rows().size());
        if (c.state == MEDIA_LIBRARY_SCAN_FAILED) {
            ASSERT_FALSE(g_log.empty());
            EXPECT_EQ(0u, g_log.back().find("cannot execute sql command (")) << g_log.back();
        }
    }
    close_library();
    EXPECT_EQ(50, checked_row_count());
}

// One row that cannot be stored (here: an artist longer than the connection
// allows) is skipped and logged; the scan commits every other row.
TEST_F(MediaLibraryTest, RowThatCannotBeStoredIsSkipped) {
    for (int i = 0; i < 5; i++)
        write_wav("s" + std::to_string(i) + ".wav", titled("Song " + std::to_string(i)), 8000, 8);
    FixtureTags long_artist = titled("Too long");
    long_artist.artist = std::string(400, 'a');
    write_wav("long.wav", long_artist, 8000, 8);
    set_folders({root});
    ASSERT_TRUE(open_library());
    // Between the longest text of the schema, which the pass writes again,
    // and the long row. The pass is held off by the lock meanwhile.
    EnterCriticalSection(&lib->worker.lock);
    ASSERT_TRUE(media_library_request_rescan());
    sqlite3_limit(lib->db, SQLITE_LIMIT_LENGTH, 450);
    LeaveCriticalSection(&lib->worker.lock);
    for (int i = 0; i < 3000 && (lib->scanning || lib->state == MEDIA_LIBRARY_SCAN_REQUESTED); i++)
        Sleep(5);
    ASSERT_EQ(MEDIA_LIBRARY_SCAN_DONE, lib->state.load());
    std::vector<Row> rows = read_rows();
    ASSERT_EQ(5u, rows.size());
    for (const Row &row : rows)
        EXPECT_NE("Too long", row.title);
    EXPECT_EQ(1u, lib->skipped_row_count.load());
    bool logged = false;
    for (const std::string &text : g_log)
        logged = logged || (text.find("skipped ") == 0 && text.find("long.wav") != std::string::npos);
    EXPECT_TRUE(logged);
}

// vorn.db whose first page is sound but whose later pages are damaged: the
// search finds nothing and says the file is damaged; the rescan moves the
// file aside whole (nothing deleted) and scans into a fresh one, which both
// connections then use.
TEST_F(MediaLibraryTest, DamagedDatabaseIsSetAsideByTheRescan) {
    for (int i = 0; i < 200; i++)
        write_wav("d" + std::to_string(i) + ".wav", titled("Damaged " + std::to_string(i)), 8000, 8);
    set_folders({root});
    ASSERT_TRUE(open_library());
    rescan();
    close_library();
    std::string db = g_env.data_folder + "vorn.db";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read_whole_file(db, &bytes));
    ASSERT_GT(bytes.size(), 8192u);
    for (size_t i = 4096; i < bytes.size(); i++)
        bytes[i] = (uint8_t)(i * 7919);
    ASSERT_TRUE(fixture_write_file(db, bytes));

    ASSERT_TRUE(open_library());
    LibrarySearch search;
    library_search_construct(&search);
    g_library_search = &search;
    library_search_open();
    EXPECT_FALSE(library_search_query("Damaged"));
    EXPECT_EQ(1, search.damaged);

    // The search let go of the file it found damaged and opens again by itself.
    EXPECT_EQ(nullptr, search.db);
    rescan();
    EXPECT_NE(std::string::npos, told.find("vorn.db.damaged")) << told;
    std::vector<uint8_t> kept;
    ASSERT_TRUE(read_whole_file(db + ".damaged", &kept));
    EXPECT_EQ(bytes, kept);
    EXPECT_TRUE(library_search_query("Damaged 199"));
    EXPECT_EQ(0, search.damaged);
    EXPECT_EQ(200u, read_rows().size());
    library_search_destroy(&search);
    g_library_search = nullptr;
}

// A vorn.db that is no database at all, a folder among them: the open says
// so and keeps the thread, the search finds nothing, and a rescan moves the
// file aside unchanged (nothing deleted) and scans into a fresh one, which
// the search then opens by itself.
TEST_F(MediaLibraryTest, FileThatIsNotADatabaseIsSetAsideByTheRescan) {
    write_wav("n.wav", titled("Fresh row"), 8000, 8);
    set_folders({root});
    std::vector<uint8_t> noise(20000);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = (uint8_t)((i * 2654435761u) >> 13);
    const char text[] = "These are notes, not a database.\r\nSecond line.\r\n";
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool folder; // vorn.db is a folder holding one file of the bytes
    } cases[] = {
        {"random bytes", noise, false},
        {"a text file", std::vector<uint8_t>(text, text + sizeof text - 1), false},
        {"a folder", std::vector<uint8_t>(text, text + sizeof text - 1), true},
    };
    std::string db = g_env.data_folder + "vorn.db";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fresh file the case before made goes first.
        std::string file = c.folder ? db + "\\notes.txt" : db;
        ASSERT_TRUE(!c.folder || (test_delete_file(db) && make_folder(db)));
        ASSERT_TRUE(fixture_write_file(file, c.bytes));
        EXPECT_FALSE(open_library());
        EXPECT_EQ(1, lib->open);
        std::string at_open = utf8_string_get(&lib->user_message);
        EXPECT_NE(std::string::npos, at_open.find("is not a database")) << at_open;
        LibrarySearch search;
        library_search_construct(&search);
        g_library_search = &search;
        EXPECT_FALSE(library_search_open());
        EXPECT_FALSE(library_search_query("Fresh"));
        EXPECT_EQ(1, search.damaged);

        told.clear();
        ASSERT_EQ(MEDIA_LIBRARY_SCAN_DONE, rescan_to_end());
        EXPECT_NE(std::string::npos, told.find("vorn.db.damaged")) << told;
        std::vector<uint8_t> kept;
        ASSERT_TRUE(read_whole_file(c.folder ? db + ".damaged\\notes.txt" : db + ".damaged", &kept));
        EXPECT_EQ(c.bytes, kept);
        EXPECT_TRUE(library_search_query("fresh row"));
        EXPECT_EQ(0, search.damaged);
        library_search_destroy(&search);
        g_library_search = nullptr;
        close_library();
        EXPECT_EQ(1, checked_row_count());
        if (c.folder)
            test_remove_tree(db + ".damaged\\");
        else
            ASSERT_TRUE(test_delete_file(db + ".damaged"));
    }
}

// A user folder far longer than MAX_PATH: the damaged file and its journal
// move to the whole name + ".damaged" (then ".damaged-2"), never to a cut one.
TEST_F(MediaLibraryTest, SetAsideKeepsTheWholeNameOfALongFolder) {
    std::string folder = g_env.root;
    std::vector<std::string> made;
    // 10 levels of 60 Greek letters: 1,200 bytes of names, 610 characters.
    for (int level = 0; level < 10; level++) {
        std::string name;
        for (int i = 0; i < 60; i++)
            name += "\xce\xb1";
        folder += name + "\\";
        ASSERT_TRUE(CreateDirectoryW(wide("\\\\?\\" + folder).c_str(), nullptr)) << level;
        made.push_back(folder);
    }
    std::string path = folder + "vorn.db";
    ASSERT_GT(path.size(), (size_t)MAX_PATH * 4);
    const std::vector<uint8_t> bytes = {'n', 'o', 't', ' ', 'a', ' ', 'd', 'b'};
    const std::vector<uint8_t> wal = {'w', 'a', 'l'};
    for (const char *expected : {".damaged", ".damaged-2"}) {
        SCOPED_TRACE(expected);
        ASSERT_TRUE(fixture_write_file("\\\\?\\" + path, bytes));
        ASSERT_TRUE(fixture_write_file("\\\\?\\" + path + "-wal", wal));
        Utf8String kept;
        utf8_string_construct(&kept);
        EXPECT_TRUE(library_database_set_aside(path.c_str(), &kept));
        EXPECT_EQ(path + expected, utf8_string_get(&kept));
        utf8_string_destroy(&kept);
        std::vector<uint8_t> moved;
        EXPECT_TRUE(read_whole_file("\\\\?\\" + path + expected, &moved));
        EXPECT_EQ(bytes, moved);
        EXPECT_TRUE(read_whole_file("\\\\?\\" + path + expected + "-wal", &moved));
        EXPECT_EQ(wal, moved);
        EXPECT_FALSE(test_file_exists("\\\\?\\" + path));
        EXPECT_FALSE(test_file_exists("\\\\?\\" + path + "-wal"));
    }
    for (const char *name : {"vorn.db.damaged", "vorn.db.damaged-wal", "vorn.db.damaged-2", "vorn.db.damaged-2-wal"})
        DeleteFileW(wide("\\\\?\\" + folder + name).c_str());
    for (size_t i = made.size(); i-- > 0;)
        EXPECT_TRUE(RemoveDirectoryW(wide("\\\\?\\" + made[i]).c_str()));
}

// A file whose short-term index was made with an older folding (ASCII
// letters only, or a table that left some capitals out) gets it rebuilt by
// the thread at open, so short texts in other scripts find their rows from
// the index.
TEST_F(MediaLibraryTest, ShortTermIndexOfAnOlderFoldingIsRebuilt) {
    // Theta and Vietnamese o with horn: the index of format 1 folded
    // neither, the one of format 2 folded theta only.
    write_wav("g.wav", titled("\xce\x98\xce\xac\xce\xbb\xce\xb1\xcf\x83\xcf\x83\xce\xb1 \xc6\xa0n"), 8000, 8);
    set_folders({root});
    ASSERT_TRUE(open_library());
    rescan();
    close_library();
    for (const char *format : {"1", "2"}) {
        SCOPED_TRACE(std::string("format ") + format);
        sqlite3 *db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open((g_env.data_folder + "vorn.db").c_str(), &db));
        std::string stale = std::string("UPDATE metadata_grams_state SET current = ") + format + ";";
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, stale.c_str(), nullptr, nullptr, nullptr));
        EXPECT_FALSE(short_term_index_is_current(db));
        sqlite3_close(db);

        ASSERT_TRUE(open_library());
        EXPECT_EQ(1, lib->scanning.load());
        for (int i = 0; i < 6000 && lib->scanning; i++)
            Sleep(10);
        ASSERT_EQ(0, lib->scanning.load());
        ASSERT_EQ(SQLITE_OK, sqlite3_open((g_env.data_folder + "vorn.db").c_str(), &db));
        EXPECT_TRUE(short_term_index_is_current(db));
        // Small theta and small o with horn: rows an old index kept only
        // under the capital.
        for (const char *small : {"\xce\xb8", "\xc6\xa1"}) {
            RowIdList rows = {nullptr, 0, 0};
            EXPECT_TRUE(short_term_index_candidates(db, small, &rows)) << small;
            EXPECT_EQ(1, rows.count) << small;
            row_id_list_destroy(&rows);
        }
        sqlite3_close(db);
        close_library();
    }
}

// Links to folders are not entered: a link back to the parent and two links
// to each other's folders each leave one row per file.
TEST_F(MediaLibraryTest, FolderLinksAreNotFollowed) {
    ASSERT_TRUE(make_folder(root + "a"));
    ASSERT_TRUE(make_folder(root + "b"));
    write_wav("a\\one.wav", {});
    write_wav("b\\two.wav", {});
    std::string base = unix_path(root);
    ASSERT_FALSE(base.empty());
    ASSERT_EQ(0, run_unix_command("ln -s .. '" + base + "a/up'"));
    ASSERT_EQ(0, run_unix_command("ln -s '" + base + "b' '" + base + "a/to_b'"));
    ASSERT_EQ(0, run_unix_command("ln -s '" + base + "a' '" + base + "b/to_a'"));
    set_folders({root});
    ASSERT_TRUE(open_library());
    rescan();
    std::vector<std::string> paths;
    for (const Row &row : read_rows())
        paths.push_back(row.file_path);
    std::string folder = root.substr(0, root.size() - 1);
    EXPECT_EQ((std::vector<std::string>{folder + "\\a\\one.wav", folder + "\\b\\two.wav"}), paths);
    for (const char *link : {"a/up", "a/to_b", "b/to_a"})
        run_unix_command("rm -f '" + base + link + "'");
}

// A deep tree is walked whole, depth first. (Wine turns every path into a
// Linux one, which may not exceed 4096 bytes, and its cost grows with the
// depth, so the tree here stays far shallower than a recursive walk would
// need to overflow its stack on Windows.)
TEST_F(MediaLibraryTest, DeepTreeIsWalkedWhole) {
    const int kDepth = 120;
    std::string folder = root + "d";
    // Removed deepest first, also when an assertion ends the test early (the
    // fixture's recursive clean-up would not survive this depth).
    struct Levels : std::vector<std::string> {
        std::string file;
        ~Levels() {
            if (!file.empty())
                DeleteFileW(wide("\\\\?\\" + file).c_str());
            for (size_t i = size(); i-- > 0;)
                RemoveDirectoryW(wide("\\\\?\\" + (*this)[i]).c_str());
        }
    } levels;
    for (int i = 0; i < kDepth; i++) {
        ASSERT_TRUE(CreateDirectoryW(wide("\\\\?\\" + folder).c_str(), nullptr)) << i;
        levels.push_back(folder);
        folder += "\\d";
    }
    std::string deepest = levels.back() + "\\deep.wav";
    levels.file = deepest;
    FixtureAudio audio{kFixtureWav, kFixturePcm16, 1, 8000, {"Deep", "", "", "", "", "", ""}};
    ASSERT_TRUE(fixture_write_file("\\\\?\\" + deepest, fixture_encode(audio, fixture_sine(1, 8000, 8))));
    write_wav("top.wav", {"Top", "", "", "", "", "", ""});
    set_folders({root});
    ASSERT_TRUE(open_library());
    rescan();
    std::vector<Row> rows = read_rows();
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ("Deep", rows[0].title);
    EXPECT_EQ(deepest, rows[0].file_path);
}

static void scan_child_main(const std::string &data_folder, const std::string &folder, int kill_at_row) {
    std::string json =
        "{\n  \"disk_io_sleepstep\": 1,\n  \"media_library_paths\": [" + test_json_string(folder) + "]\n}\n";
    input_plugin_env_set_preferences(&g_env, json.c_str());
    utf8_string_set(&g_data_folder, (data_folder + "\\").c_str());
    static FILE *s_child_log = _wfopen(wide(data_folder + "\\child.log").c_str(), L"ab");
    if (!s_child_log)
        ExitProcess(4);
    g_debug_log_hook = [](const char *text) {
        fputs(text, s_child_log);
        fflush(s_child_log);
    };
    MediaLibrary *lib = new MediaLibrary;
    media_library_construct(lib);
    g_media_library = lib;
    if (!media_library_open()) {
        fprintf(s_child_log, "cannot open %s\n", utf8_string_get(&lib->db_path));
        fflush(s_child_log);
        ExitProcess(2);
    }
    if (!media_library_request_rescan())
        ExitProcess(3);
    // Killed once the rescan is posted, whatever the library thread did of it.
    if (kill_at_row < 0)
        TerminateProcess(GetCurrentProcess(), 9);
    while (lib->state == MEDIA_LIBRARY_SCAN_REQUESTED || lib->scanning) {
        // Killed half-way through the scan's transaction, from the inside:
        // no wake-up of another process stands between the count and the end.
        if (kill_at_row > 0 && lib->stored_row_count.load() >= (uint32_t)kill_at_row)
            TerminateProcess(GetCurrentProcess(), 9);
        Sleep(0);
    }
    HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"vorn-scan-child-done");
    SetEvent(done);
    Sleep(INFINITE);
}

// A scanning process killed at several points (before its rescan, half-way
// through the scan's transaction, after the commit): the database opens,
// passes the integrity checks and holds the rows of the scan before, every
// one of them, until the new scan has committed; then it holds the new rows.
TEST_F(MediaLibraryTest, KilledRescanLeavesTheOldRows) {
    const int kOldCount = 300, kNewCount = 100;
    for (int i = 0; i < kOldCount; i++)
        write_wav("k" + std::to_string(i) + ".wav", titled("Old " + std::to_string(i)), 8000, 8);
    set_folders({root});
    ASSERT_TRUE(open_library());
    rescan();
    close_library();
    for (int i = 0; i < kNewCount; i++)
        write_wav("n" + std::to_string(i) + ".wav", titled("New " + std::to_string(i)), 8000, 8);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, L"vorn-scan-child-done");
    wchar_t module[32768];
    GetModuleFileNameW(nullptr, module, 32768);
    struct Point {
        const char *name;
        int kill_at_row; // the child ends itself once it stored this many rows (-1: once posted)
        bool after_done; // once the child reports its scan committed
    } points[] = {
        {"at once", 0, false},    {"once posted", -1, false},    {"at the first row", 1, false},
        {"half-way", 150, false}, {"after the commit", 0, true},
    };
    for (const Point &point : points) {
        SCOPED_TRACE(point.name);
        ResetEvent(done);
        // The folders without their final backslash, which would escape the
        // closing quote.
        std::string data = g_env.data_folder.substr(0, g_env.data_folder.size() - 1);
        std::string folder = root.substr(0, root.size() - 1);
        std::wstring line = L"\"" + std::wstring(module) + L"\" --scan-child \"" + wide(data) + L"\" \"" +
                            wide(folder) + L"\" " + std::to_wstring(point.kill_at_row);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(
            CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
        if (point.kill_at_row != 0) {
            EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 60000));
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            EXPECT_EQ(9u, code) << "the child did not reach its row";
        }
        if (point.after_done) {
            HANDLE either[2] = {done, process.hProcess};
            DWORD waited = WaitForMultipleObjects(2, either, FALSE, 60000);
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            std::string child_log;
            FILE *file = _wfopen(wide(g_env.data_folder + "child.log").c_str(), L"rb");
            if (file) {
                char buffer[4096];
                child_log.assign(buffer, fread(buffer, 1, sizeof(buffer), file));
                fclose(file);
            }
            EXPECT_EQ((DWORD)WAIT_OBJECT_0, waited) << "child exit code " << code << ": " << child_log;
        }
        TerminateProcess(process.hProcess, 9);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        int64_t count = checked_row_count();
        if (point.after_done) {
            EXPECT_EQ(kOldCount + kNewCount, count);
            continue;
        }
        // Killed before any commit: the rows of the scan before, all of them.
        ASSERT_EQ(kOldCount, count);
        std::vector<Row> rows = read_rows();
        for (const Row &row : rows)
            EXPECT_EQ(0u, row.title.find("Old ")) << row.title;
    }
    CloseHandle(done);
}
