/*
 * Checks the UTF-8 wrappers over Win32 calls against real files, folders, a DLL and a window,
 * mostly under a temporary folder whose name holds non-ASCII characters, and compares what they
 * report with the wide API. Each TempFolder gets a fresh name and deletes its whole tree when it
 * goes out of scope, so files a test makes are gone after it. The load_library_utf8,
 * message_box_utf8 and shell_execute_utf8 tests swap a global function pointer for a recorder and
 * put the saved pointer back afterwards, so later tests reach the real calls. Strings from the
 * conversion helpers are released with free.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "toolkit/base/utf8.h"
#include "toolkit/base/win32_utf8.h"

namespace {

// A failed conversion gives a null pointer, which becomes an empty string; free does nothing with
// a null pointer, so it is called either way.
std::wstring widen(const std::string &utf8) {
    wchar_t *wide = utf8_to_wide_alloc(utf8.c_str());
    std::wstring result = wide ? wide : L"";
    free(wide);
    return result;
}

std::string text_of(const Utf8String &s) {
    return utf8_string_get(&s);
}

// Empties a folder depth first, because RemoveDirectoryW removes only an empty folder. The "." and
// ".." entries are skipped, or the walk would recurse into the folder itself and its parent.
// Failures are not reported.
void delete_tree(const std::wstring &path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                delete_tree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

// A unique folder under the temporary folder; its name holds non-ASCII
// characters unless the test asks for a plain one.
class TempFolder {
public:
    // The process id and a per-process counter keep names apart, both for folders within one run
    // and across test processes running at once.
    explicit TempFolder(bool unicode = true) {
        wchar_t temp[MAX_PATH];
        // GetTempPathW ends its result with a backslash, so the name is appended directly.
        GetTempPathW(MAX_PATH, temp);
        wide_ = std::wstring(temp) + L"vorn-toolkit-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter_++) + (unicode ? L"-\u00C5ngstr\u00F6m \u97F3\u697D" : L"-plain");
        CreateDirectoryW(wide_.c_str(), nullptr);
        // The UTF-8 spelling is what the wrappers under test receive; the wide spelling is used to
        // set things up and to check them.
        char *utf8 = wide_to_utf8_alloc(wide_.c_str());
        utf8_ = utf8;
        free(utf8);
    }
    ~TempFolder() {
        delete_tree(wide_);
    }
    const std::string &utf8() const {
        return utf8_;
    }
    const std::wstring &wide() const {
        return wide_;
    }

private:
    // Shared by all instances; each constructor takes the next value.
    static int counter_;
    std::wstring wide_;
    std::string utf8_;
};
int TempFolder::counter_ = 0;

void make_file(const std::wstring &path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

// Gathers every name the scan returns, and also collects folder names into directories when that
// pointer is not null.
std::set<std::string> scan_names(const char *folder, std::set<std::string> *directories) {
    std::set<std::string> names;
    DirectoryScan scan;
    if (directory_scan_first(&scan, folder)) {
        do {
            names.insert(directory_scan_name(&scan));
            if (directories && directory_scan_is_directory(&scan))
                directories->insert(directory_scan_name(&scan));
        } while (directory_scan_next(&scan));
    }
    // Closing after a failed first call is allowed; MissingFolderFailsAndCloseIsSafe even closes
    // twice.
    directory_scan_close(&scan);
    return names;
}

// Stored as UTF-8 bytes. It is passed through widen to create the file, and used as it is in the
// paths given to the wrappers.
const char kUnicodeFile[] = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5.txt";

TEST(DirectoryScan, FindsNonAsciiNamesAndTellsFoldersApart) {
    TempFolder folder;
    make_file(folder.wide() + L"\\plain.txt");
    make_file(folder.wide() + L"\\" + widen(kUnicodeFile));
    // A folder with a file-like extension, so the scan must tell it apart by its attributes, not
    // by its name.
    ASSERT_TRUE(CreateDirectoryW((folder.wide() + L"\\sub.dll").c_str(), nullptr));
    const std::set<std::string> expected = {".", "..", "plain.txt", kUnicodeFile, "sub.dll"};
    const std::set<std::string> expected_directories = {".", "..", "sub.dll"};
    // The bare folder, the folder with a trailing backslash and the folder with a trailing slash
    // must all list the same entries, "." and ".." included.
    const std::string spellings[] = {folder.utf8(), folder.utf8() + "\\", folder.utf8() + "/"};
    for (const std::string &spelling : spellings) {
        SCOPED_TRACE(spelling);
        std::set<std::string> directories;
        EXPECT_EQ(scan_names(spelling.c_str(), &directories), expected);
        EXPECT_EQ(directories, expected_directories);
    }
}

TEST(DirectoryScan, MissingFolderFailsAndCloseIsSafe) {
    TempFolder folder;
    DirectoryScan scan;
    // After a failed first call the scan reports no further entries and an empty name, and close
    // may run twice. A null folder and invalid UTF-8 fail the same way.
    EXPECT_FALSE(directory_scan_first(&scan, (folder.utf8() + "\\missing").c_str()));
    EXPECT_FALSE(directory_scan_next(&scan));
    EXPECT_STREQ(directory_scan_name(&scan), "");
    directory_scan_close(&scan);
    directory_scan_close(&scan);
    EXPECT_FALSE(directory_scan_first(&scan, nullptr));
    directory_scan_close(&scan);
    EXPECT_FALSE(directory_scan_first(&scan, "\xC3(invalid"));
    directory_scan_close(&scan);
}

// Size and write time by a non-ASCII path, as the handle reports them; a
// folder, a missing file and no path give false and leave the outputs alone.
TEST(FileStamp, SizeAndWriteTimeOfAFileOnly) {
    TempFolder folder;
    std::wstring wide = folder.wide() + L"\\" + widen(kUnicodeFile);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "twelve bytes", 12, &written, nullptr));
    // A write time set by hand, so the value read back is known. The wrapper returns it as one
    // 64-bit number with the high half shifted up by 32.
    FILETIME stamp = {0x12345678, 0x01D9ABCD};
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &stamp));
    CloseHandle(file);

    int64_t byte_count = 0;
    uint64_t write_time = 0;
    ASSERT_TRUE(get_file_stamp_utf8((folder.utf8() + "\\" + kUnicodeFile).c_str(), &byte_count, &write_time));
    EXPECT_EQ(12, byte_count);
    EXPECT_EQ(((uint64_t)stamp.dwHighDateTime << 32) | stamp.dwLowDateTime, write_time);
    const std::string refused[] = {folder.utf8(), folder.utf8() + "\\missing.txt"};
    for (const std::string &path : refused) {
        SCOPED_TRACE(path);
        // Set to 7 before each call, so an output left untouched still reads 7 afterwards.
        byte_count = 7;
        EXPECT_FALSE(get_file_stamp_utf8(path.c_str(), &byte_count, &write_time));
        EXPECT_EQ(7, byte_count);
    }
    EXPECT_FALSE(get_file_stamp_utf8(nullptr, &byte_count, &write_time));
}

// Nested folders under base until the path is at least unit_count units long.
std::wstring make_deep_folder(const std::wstring &base, size_t unit_count) {
    std::wstring deep = base;
    while (deep.size() < unit_count) {
        deep += L"\\" + std::wstring(60, L'd');
        EXPECT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
    }
    return deep;
}

// On Windows a folder path beyond MAX_PATH opens only with the long-path
// prefix (Wine is lenient; the prefix itself is checked through the seam).
TEST(DirectoryScan, FolderPathLongerThanMaxPath) {
    TempFolder folder;
    // At 300 units the path is past MAX_PATH, yet scan_names gets it as plain UTF-8 with no
    // prefix.
    std::wstring deep = make_deep_folder(folder.wide(), 300);
    make_file(L"\\\\?\\" + deep + L"\\inside.txt");
    char *utf8 = wide_to_utf8_alloc(deep.c_str());
    std::set<std::string> names = scan_names(utf8, nullptr);
    free(utf8);
    EXPECT_EQ(names.count("inside.txt"), 1u);
}

struct IniCase {
    const char *name;
    bool unicode_folder;
    const char *file_name;
};

// Three placements of non-ASCII text: none, in the folder name, and in the file name.
TEST(PrivateProfile, RoundTripThroughPlainAndUnicodePaths) {
    const IniCase cases[] = {
        {"ascii path", false, "vorn.ini"},
        {"unicode folder", true, "vorn.ini"},
        {"unicode file name", false, "vorn-\xC3\xBC\xE2\x82\xAC.ini"},
    };
    for (const IniCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder(c.unicode_folder);
        std::string path = folder.utf8() + "\\" + c.file_name;
        // The file does not exist yet, so the default comes back.
        EXPECT_EQ(get_private_profile_int_utf8("vorn", "main_wnd_x", 50, path.c_str()), 50);
        ASSERT_TRUE(write_private_profile_string_utf8("vorn", "main_wnd_x", "123", path.c_str()));
        ASSERT_TRUE(write_private_profile_string_utf8("vorn", "main_wnd_y", "-7", path.c_str()));
        // The file exists under its real name, not under the UTF-8 bytes
        // read as the ANSI code page.
        EXPECT_NE(GetFileAttributesW(widen(path).c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(get_private_profile_int_utf8("vorn", "main_wnd_x", 50, path.c_str()), 123);
        EXPECT_EQ(get_private_profile_int_utf8("vorn", "main_wnd_y", 50, path.c_str()), -7);
        // A missing key in a present section, and a present key in a missing section, both give
        // the default.
        EXPECT_EQ(get_private_profile_int_utf8("vorn", "main_wnd_w", 1120, path.c_str()), 1120);
        EXPECT_EQ(get_private_profile_int_utf8("other", "main_wnd_x", 9, path.c_str()), 9);

        // Reused for every read; each get replaces its content.
        Utf8String value;
        utf8_string_construct(&value);
        get_private_profile_string_utf8("vorn", "main_wnd_x", "none", &value, path.c_str());
        EXPECT_EQ(text_of(value), "123");
        get_private_profile_string_utf8("vorn", "absent", "none", &value, path.c_str());
        EXPECT_EQ(text_of(value), "none");
        // Longer than the first read buffer.
        std::string long_value(1500, 'v');
        ASSERT_TRUE(write_private_profile_string_utf8("vorn", "long", long_value.c_str(), path.c_str()));
        get_private_profile_string_utf8("vorn", "long", "", &value, path.c_str());
        EXPECT_EQ(text_of(value), long_value);
        utf8_string_destroy(&value);
    }
}

TEST(PrivateProfile, NullPathReadsDefaultsAndWritesNothing) {
    // With no path no file is touched: reads give the default and the write reports failure.
    EXPECT_EQ(get_private_profile_int_utf8("vorn", "main_wnd_x", 50, nullptr), 50);
    EXPECT_FALSE(write_private_profile_string_utf8("vorn", "main_wnd_x", "1", nullptr));
    Utf8String value;
    utf8_string_construct(&value);
    get_private_profile_string_utf8("vorn", "main_wnd_x", "d", &value, nullptr);
    EXPECT_EQ(text_of(value), "d");
    utf8_string_destroy(&value);
}

// The helper DLL sits beside the test program and is found from the program's own path, cut after
// its last slash or backslash. Without a separator, find_last_of gives npos, npos + 1 wraps to 0,
// and only the DLL name is left.
std::string test_dll_path() {
    Utf8String exe;
    utf8_string_construct(&exe);
    EXPECT_TRUE(get_module_file_name_utf8(nullptr, &exe));
    std::string path = text_of(exe);
    utf8_string_destroy(&exe);
    return path.substr(0, path.find_last_of("\\/") + 1) + "test_win32_utf8_dll.dll";
}

void expect_loads_from(const std::string &folder_utf8, const std::wstring &folder_wide, const std::string &name) {
    std::string path = folder_utf8 + "\\" + name;
    ASSERT_TRUE(
        CopyFileW(widen(test_dll_path()).c_str(), (L"\\\\?\\" + folder_wide + L"\\" + widen(name)).c_str(), FALSE));
    HMODULE module = load_library_utf8(path.c_str());
    ASSERT_NE(module, nullptr);
    typedef int (*Answer)(void);
    Answer answer = (Answer)(void *)GetProcAddress(module, "toolkit_test_answer");
    ASSERT_NE(answer, nullptr);
    // The export returns 42, which shows the loaded file is the copied helper DLL.
    EXPECT_EQ(answer(), 42);
    Utf8String loaded;
    utf8_string_construct(&loaded);
    ASSERT_TRUE(get_module_file_name_utf8(module, &loaded));
    // Compared by code units with letter case ignored, so the reported path must name the
    // requested file, spelled the same apart from case.
    EXPECT_EQ(CompareStringOrdinal(widen(text_of(loaded)).c_str(), -1, widen(path).c_str(), -1, TRUE), CSTR_EQUAL)
        << text_of(loaded);
    utf8_string_destroy(&loaded);
    FreeLibrary(module);
}

TEST(LoadLibraryUtf8, RealDllFromNonAsciiFolder) {
    TempFolder folder;
    expect_loads_from(folder.utf8(), folder.wide(), "plugin \xC3\xA9\xE2\x82\xAC.dll");
    // A missing file and a null path both give a null module.
    EXPECT_EQ(load_library_utf8((folder.utf8() + "\\absent.dll").c_str()), nullptr);
    EXPECT_EQ(load_library_utf8(nullptr), nullptr);
}

TEST(LoadLibraryUtf8, RealDllBeyondMaxPath) {
    TempFolder folder;
    // 280 units puts the copied DLL's path past MAX_PATH.
    std::wstring deep = make_deep_folder(folder.wide(), 280);
    char *utf8 = wide_to_utf8_alloc(deep.c_str());
    expect_loads_from(utf8, deep, "long.dll");
    free(utf8);
}

// The calls load_library_utf8 makes, recorded; both fail so that every
// fallback shows.
std::vector<std::wstring> g_wide_calls;
std::vector<std::string> g_ansi_calls;
HMODULE WINAPI record_w(LPCWSTR path) {
    g_wide_calls.push_back(path);
    return nullptr;
}
HMODULE WINAPI record_a(LPCSTR path) {
    g_ansi_calls.push_back(path);
    return nullptr;
}

struct LoadCase {
    const char *name;
    std::string path;
    const wchar_t *wide_call; // null: no wide call expected
};

TEST(LoadLibraryUtf8, ChoosesTheCallAndPrefix) {
    const std::string long_drive = "C:/" + std::string(250, 'a') + "/x.dll"; // 259 bytes
    // The expected wide path gets the prefix, and every slash becomes a backslash.
    const std::wstring long_drive_wide = L"\\\\?\\C:\\" + std::wstring(250, L'a') + L"\\x.dll";
    const std::string long_unc = "\\\\server\\share\\" + std::string(250, 'u') + ".dll";
    const std::wstring long_unc_wide = L"\\\\?\\UNC\\server\\share\\" + std::wstring(250, L'u') + L".dll";
    const std::string long_relative = "ext/" + std::string(260, 'r') + ".dll";
    // A relative path gets no prefix and keeps its forward slash.
    const std::wstring long_relative_wide = L"ext/" + std::wstring(260, L'r') + L".dll";
    const std::string max_ascii = "C:\\" + std::string(248, 'm') + ".dll"; // 255 bytes
    const std::string prefixed = "\\\\?\\C:\\" + std::string(250, 'p') + ".dll";
    const std::wstring prefixed_wide = L"\\\\?\\C:\\" + std::wstring(250, L'p') + L".dll";
    // An ASCII path of 255 bytes goes only to the ANSI call. Non-ASCII text, and the ASCII paths
    // of 256 bytes and more, go to the wide call first. Bytes that are not UTF-8 skip the wide
    // call, and the ANSI call gets them unchanged.
    const LoadCase cases[] = {
        {"short ascii", "C:\\ext\\a.dll", nullptr},
        {"255 ascii bytes", max_ascii, nullptr},
        {"short unicode, no prefix", "C:\\\xC3\xA9xt\\a.dll", L"C:\\\u00E9xt\\a.dll"},
        {"256+ drive path with slashes", long_drive, long_drive_wide.c_str()},
        {"256+ network path", long_unc, long_unc_wide.c_str()},
        {"256+ relative path unchanged", long_relative, long_relative_wide.c_str()},
        {"256+ already prefixed path unchanged", prefixed, prefixed_wide.c_str()},
        {"256+ invalid bytes: conversion fails", std::string(256, '\xFF'), nullptr},
    };
    // The real pair is saved and put back after the loop.
    LoadLibraryCalls saved = g_load_library_calls;
    g_load_library_calls = {record_w, record_a};
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        g_wide_calls.clear();
        g_ansi_calls.clear();
        // Both recorders return null, so the wrapper returns null in every case.
        EXPECT_EQ(load_library_utf8(c.path.c_str()), nullptr);
        if (c.wide_call) {
            ASSERT_EQ(g_wide_calls.size(), 1u);
            EXPECT_TRUE(g_wide_calls[0] == c.wide_call);
        } else {
            EXPECT_TRUE(g_wide_calls.empty());
        }
        // The ANSI call always follows a failed or skipped wide call.
        ASSERT_EQ(g_ansi_calls.size(), 1u);
        EXPECT_EQ(g_ansi_calls[0], c.path);
    }
    g_load_library_calls = saved;
}

struct RecordedBox {
    HWND owner;
    std::string text, caption;
    UINT type;
};
std::vector<RecordedBox> g_boxes;
// Returns IDOK so the test can check that message_box_utf8 hands the result back.
int record_box(HWND owner, const char *text, const char *caption, UINT type) {
    g_boxes.push_back({owner, text, caption, type});
    return IDOK;
}

struct RecordedShell {
    std::string verb, file, parameters;
    bool directory_null;
    int show;
};
std::vector<RecordedShell> g_shells;
HINSTANCE record_shell(HWND owner, const char *verb, const char *file, const char *parameters, const char *directory,
                       int show) {
    // A std::string cannot hold null, so a null parameters pointer is stored as "(null)" and a
    // null directory is kept as a flag.
    g_shells.push_back({verb, file, parameters ? parameters : "(null)", directory == nullptr, show});
    // The value the test expects shell_execute_utf8 to return unchanged.
    return (HINSTANCE)(INT_PTR)33;
}

// Gives each test a STATIC window that owns message boxes and holds text, and destroys it after
// the test.
class WindowTest : public ::testing::Test {
protected:
    HWND window = nullptr;
    void SetUp() override {
        window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        DestroyWindow(window);
    }
};

TEST_F(WindowTest, MessageBoxGoesThroughTheReplacedFunction) {
    MessageBoxFunction saved = g_message_box_function;
    g_message_box_function = record_box;
    g_boxes.clear();
    const std::string text = "Vorn could not load the following library:\n\nC:\\ext\\\xC3\xA9.dll";
    // The recorder must see the same UTF-8 bytes, caption, owner and flags that were passed in.
    EXPECT_EQ(message_box_utf8(window, text.c_str(), "Library error", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(message_box_utf8(nullptr, "plain", "Plugin error", MB_OK), IDOK);
    g_message_box_function = saved;
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0].owner, window);
    EXPECT_EQ(g_boxes[0].text, text);
    EXPECT_EQ(g_boxes[0].caption, "Library error");
    EXPECT_EQ(g_boxes[0].type, (UINT)(MB_OK | MB_ICONERROR));
    EXPECT_EQ(g_boxes[1].owner, nullptr);
    EXPECT_EQ(g_boxes[1].caption, "Plugin error");
    // The saved default, now restored, is message_box_utf8_real.
    EXPECT_EQ(g_message_box_function, &message_box_utf8_real);
}

TEST_F(WindowTest, ShellExecuteGoesThroughTheReplacedFunction) {
    ShellExecuteFunction saved = g_shell_execute_function;
    g_shell_execute_function = record_shell;
    g_shells.clear();
    EXPECT_EQ(shell_execute_utf8(window, "open", "C:\\\xC3\xA9\\documentation.txt", nullptr, nullptr, SW_SHOW),
              (HINSTANCE)(INT_PTR)33);
    g_shell_execute_function = saved;
    ASSERT_EQ(g_shells.size(), 1u);
    EXPECT_EQ(g_shells[0].verb, "open");
    EXPECT_EQ(g_shells[0].file, "C:\\\xC3\xA9\\documentation.txt");
    EXPECT_EQ(g_shells[0].parameters, "(null)");
    EXPECT_TRUE(g_shells[0].directory_null);
    EXPECT_EQ(g_shells[0].show, SW_SHOW);
}

struct TextCase {
    const char *name;
    std::string text;
};

// Each text is set through the UTF-8 wrapper and checked with GetWindowTextW against its wide
// form. It is then read back with get_window_text_utf8, which must return the same bytes. The
// 700-unit case fits the 1024-unit buffer used here.
TEST_F(WindowTest, WindowTextRoundTrip) {
    const TextCase cases[] = {
        {"ascii", "Vorn"},
        {"empty", ""},
        {"unicode", "Deck 1 \xE2\x80\x94 caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
        {"long ascii", std::string(700, 't')},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(set_window_text_utf8(window, c.text.c_str()));
        wchar_t wide[1024];
        GetWindowTextW(window, wide, 1024);
        EXPECT_TRUE(std::wstring(wide) == widen(c.text));
        Utf8String read;
        utf8_string_construct(&read);
        ASSERT_TRUE(get_window_text_utf8(window, &read));
        EXPECT_EQ(text_of(read), c.text);
        utf8_string_destroy(&read);
    }
    Utf8String read;
    utf8_string_construct(&read);
    EXPECT_FALSE(get_window_text_utf8(nullptr, &read));
    utf8_string_destroy(&read);
}

TEST(CurrentDirectory, SetAndGetANonAsciiFolder) {
    Utf8String saved, now;
    utf8_string_construct(&saved);
    utf8_string_construct(&now);
    // The starting folder is saved so it can be made current again before the temporary folder
    // goes away.
    ASSERT_TRUE(get_current_directory_utf8(&saved));
    {
        // The scope ends after the saved folder is restored, so the temporary folder is no longer
        // the current directory when delete_tree removes it.
        TempFolder folder;
        ASSERT_TRUE(set_current_directory_utf8(folder.utf8().c_str()));
        ASSERT_TRUE(get_current_directory_utf8(&now));
        // get returns the folder spelled exactly as it was set, with no trailing separator.
        EXPECT_EQ(text_of(now), folder.utf8());
        EXPECT_FALSE(set_current_directory_utf8((folder.utf8() + "\\missing \xC3\xA9").c_str()));
        EXPECT_FALSE(set_current_directory_utf8(nullptr));
        ASSERT_TRUE(set_current_directory_utf8(utf8_string_get(&saved)));
    }
    utf8_string_destroy(&saved);
    utf8_string_destroy(&now);
}

} // namespace
