// Preference files on disk: the default file written byte for byte, the stub
// user file only when the user file is missing, parse errors with their exact
// text and the fallback to the default file, and the file released after a
// failed parse so an editor can save the fix.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cjson/cJSON.h"
#include "fileio/file_syscalls.h"
#include "prefs/app_folders.h"
#include "prefs/default_preferences_text.h"
#include "prefs/json_minify.h"
#include "prefs/preference_getters.h"
#include "prefs/preference_store.h"
#include "toolkit/base/win32_utf8.h"

namespace {

const char k_stub[] = "{\n  // Add your personal preferences here.\n}\n";

std::string to_utf8(const std::wstring &wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &out[0], n, nullptr, nullptr);
    out.resize(n - 1);
    return out;
}

std::string repeated(const char *piece, int count) {
    std::string out;
    while (count-- > 0)
        out += piece;
    return out;
}

bool read_file(HANDLE file, std::string *out) {
    if (file == INVALID_HANDLE_VALUE)
        return false;
    out->clear();
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        out->append(buffer, got);
    CloseHandle(file);
    return true;
}

class PreferenceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        static int s_counter = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // A non-ASCII folder name, as a user name in the roaming folder may be.
        folder_ = std::wstring(temp) + L"vorn prefs \u00e9 " + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(++s_counter) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
        utf8_string_set(&g_data_folder, to_utf8(folder_).c_str());
        preference_store_construct(&store_);
        g_preferences = &store_;
    }
    void TearDown() override {
        g_preferences = nullptr;
        preference_store_destroy(&store_);
        utf8_string_set(&g_data_folder, "");
        DeleteFileW(path(L"preferences.txt").c_str());
        DeleteFileW(path(L"preferences-default.txt").c_str());
        EXPECT_TRUE(RemoveDirectoryW(folder_.c_str()));
    }
    std::wstring path(const wchar_t *name) const {
        return folder_ + name;
    }
    void put(const wchar_t *name, const std::string &bytes) {
        HANDLE file = CreateFileW(path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr));
        CloseHandle(file);
    }
    bool get(const wchar_t *name, std::string *bytes) {
        return read_file(
            CreateFileW(path(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr), bytes);
    }
    // The loader must not keep the file open: an editor has to be able to
    // open it exclusively for writing, and it can be deleted.
    void expect_released(const wchar_t *name) {
        HANDLE file = CreateFileW(path(name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, file) << "error " << GetLastError();
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        EXPECT_TRUE(DeleteFileW(path(name).c_str())) << "error " << GetLastError();
    }
    std::wstring folder_;
    PreferenceStore store_;
};

TEST_F(PreferenceFiles, DefaultFileIsTheResourceByteForByte) {
    std::string resource;
    ASSERT_TRUE(read_file(CreateFileA(VORN_DEFAULT_PREFERENCES_RESOURCE, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr),
                          &resource))
        << VORN_DEFAULT_PREFERENCES_RESOURCE;
    EXPECT_EQ(140, (int)std::count(resource.begin(), resource.end(), '\n'));
    EXPECT_EQ(std::string::npos, resource.find('\r'));
    EXPECT_EQ('\n', resource.back());
    EXPECT_EQ(resource, std::string(g_default_preferences_text, g_default_preferences_text_byte_count));

    // A longer file edited by the user is truncated and rewritten.
    put(L"preferences-default.txt", std::string(10000, 'x'));
    write_preference_files();
    std::string written;
    ASSERT_TRUE(get(L"preferences-default.txt", &written));
    EXPECT_EQ(resource, written);
}

// How the user file fails to open in a row of the stub table.
enum class OpenFault {
    kNone,
    kLocked,   // another program holds it open without sharing
    kDenied,   // the open is refused (ERROR_ACCESS_DENIED)
    kNoEvents, // it opens, but the reader cannot make its events
};

HANDLE WINAPI create_file_denied(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE template_file) {
    size_t length = wcslen(path);
    if (length >= 15 && wcscmp(path + length - 15, L"preferences.txt") == 0 && disposition == OPEN_EXISTING) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(path, access, share, security, disposition, flags, template_file);
}

HANDLE WINAPI create_event_fails(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// The stub is written only where no file is: a user file that exists but
// cannot be read now keeps every byte, and loading it says why it failed
// instead of calling it a parse error.
TEST_F(PreferenceFiles, StubOnlyWhenUserFileIsMissing) {
    struct Row {
        const char *name;
        bool exists;
        std::string before;
        OpenFault fault;
        std::string after;
        std::string load_error; // after write_preference_files
    };
    const Row rows[] = {
        {"missing file gets the stub", false, "", OpenFault::kNone, k_stub, ""},
        {"empty file stays empty", true, "", OpenFault::kNone, "", "Parse error before: line 1, column 1\n"},
        {"user text stays", true, "{\"shift\": 2}", OpenFault::kNone, "{\"shift\": 2}", ""},
        {"broken user text stays", true, "{,", OpenFault::kNone, "{,", "Parse error before: line 1, column 2: ,\n"},
        {"locked file stays", true, "{\"shift\": 2}", OpenFault::kLocked, "{\"shift\": 2}",
         "Vorn cannot read this file (error 32).\n"},
        {"denied file stays", true, "{\"shift\": 2}", OpenFault::kDenied, "{\"shift\": 2}",
         "Vorn cannot read this file (error 5).\n"},
        {"file without reader events stays", true, "{\"shift\": 2}", OpenFault::kNoEvents, "{\"shift\": 2}",
         "Vorn cannot read this file (error 8).\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        DeleteFileW(path(L"preferences.txt").c_str());
        if (row.exists)
            put(L"preferences.txt", row.before);
        HANDLE lock = INVALID_HANDLE_VALUE;
        if (row.fault == OpenFault::kLocked)
            lock = CreateFileW(path(L"preferences.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (row.fault == OpenFault::kDenied)
            g_file_syscalls.create_file_w = create_file_denied;
        if (row.fault == OpenFault::kNoEvents)
            g_file_syscalls.create_event_a = create_event_fails;
        write_preference_files();
        bool loaded = load_preferences(false);
        file_syscalls_restore();
        if (lock != INVALID_HANDLE_VALUE)
            CloseHandle(lock);
        EXPECT_EQ(row.load_error.empty(), loaded);
        EXPECT_EQ(row.load_error, utf8_string_get(&store_.parse_error));
        utf8_string_set(&store_.parse_error, "");
        cJSON_Delete(store_.root);
        store_.root = nullptr;
        std::string after;
        ASSERT_TRUE(get(L"preferences.txt", &after));
        EXPECT_EQ(row.after, after);
    }
}

// A folder standing where the user file belongs is not a missing file: no
// stub is written over it (the writer could not anyway), and loading it
// tells that it cannot be read.
TEST_F(PreferenceFiles, FolderInPlaceOfTheUserFile) {
    ASSERT_TRUE(CreateDirectoryW(path(L"preferences.txt").c_str(), nullptr));
    write_preference_files();
    EXPECT_FALSE(load_preferences(false));
    std::string error = utf8_string_get(&store_.parse_error);
    EXPECT_EQ(0u, error.find("Vorn cannot read this file (error ")) << error;
    DWORD attributes = GetFileAttributesW(path(L"preferences.txt").c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_TRUE(RemoveDirectoryW(path(L"preferences.txt").c_str()));
}

TEST_F(PreferenceFiles, StubGivesCodedDefaultsDefaultFileItsOwnValues) {
    write_preference_files();
    ASSERT_TRUE(load_preferences(false));
    EXPECT_STREQ("", utf8_string_get(&store_.parse_error));
    // The coded defaults differ from what the default text writes.
    EXPECT_EQ(0, get_pref_render_system_priority());
    EXPECT_EQ(5, get_pref_ebur128_mode());

    ASSERT_TRUE(load_preferences(true));
    EXPECT_EQ(2, get_pref_render_system_priority());
    EXPECT_EQ(0, get_pref_disk_io_priority());
    EXPECT_EQ(7, get_pref_ebur128_mode());
    EXPECT_TRUE(get_pref_curses_preferences());
    EXPECT_EQ(44100.0, get_pref_audio_device_samplerate());
    EXPECT_EQ(-23.0, get_pref_ebur128_reference());
    EXPECT_EQ(0.5, get_pref_alt_tempo());
    EXPECT_EQ(300, cJSON_GetObjectItem(store_.root, "database_search_query_limit")->valueint);
    int mode, buffer_size, min_buffers, max_buffers;
    get_pref_disk_write_mode(&mode, &buffer_size, &min_buffers, &max_buffers);
    EXPECT_EQ(1, mode);
    EXPECT_EQ(65536, buffer_size);
    EXPECT_EQ(16, min_buffers);
    EXPECT_EQ(128, max_buffers);
}

// Each bad user file fails with its exact text (the line and column where
// the parser stopped, counted in the file as written), is released, and the default
// file then loads in its place.
TEST_F(PreferenceFiles, ParseErrorsAndFallback) {
    // The text as Notepad saves it "in Unicode": a byte-order mark, then
    // two bytes a character.
    auto utf16_file = [](const std::string &ascii) {
        std::string bytes = "\xFF\xFE";
        for (char c : ascii)
            bytes += std::string(1, c) + '\0';
        return bytes;
    };
    const std::string not_utf8 = "The file is not UTF-8 text: the bytes that are not are shown as \\xNN.\n";
    struct Row {
        const char *name;
        bool exists;
        std::string text;
        std::string expected_error;
    };
    const Row rows[] = {
        {"missing and not recreated", false, "", "Parse error before: line 1, column 1\n"},
        {"empty file", true, "", "Parse error before: line 1, column 1\n"},
        {"comments only", true, "// just a comment\n/* block */\n", "Parse error before: line 1, column 1\n"},
        {"double comma", true, "{\n  \"audio_system\": 1,,\n  \"shift\": 2\n}\n",
         "Parse error before: line 2, column 21: ,\"shift\":2}\n"},
        // The stray comma itself, not the brace after it.
        {"double comma before the brace", true, "{\n  \"tempo\": 4.0,\n  \"shift\": 4.0,,\n}\n",
         "Parse error before: line 3, column 16: ,}\n"},
        {"double comma in an array", true, "[1,,2]", "Parse error before: line 1, column 4: ,2]\n"},
        {"unclosed string", true, "{\"a\": \"abc}", "Parse error before: line 1, column 7: \"abc}\n"},
        {"unclosed object", true, "{\"audio_system\": 1", "Parse error before: line 1, column 19\n"},
        {"trailing comma", true, "{\"a\": 1,}\n", "Parse error before: line 1, column 9: }\n"},
        {"unclosed block comment", true, "{\"a\": 1 /* never closed", "Parse error before: line 1, column 8\n"},
        {"single quotes", true, "{'a': 1}", "Parse error before: line 1, column 2: 'a':1}\n"},
        {"bad literal", true, "{\"a\": tru}", "Parse error before: line 1, column 7: tru}\n"},
        // Bytes that are not UTF-8 are shown escaped, and the file is said
        // not to be UTF-8: as they are, they would turn the box to the ANSI call.
        {"invalid UTF-8 outside strings", true, "{\xff: 1}",
         "Parse error before: line 1, column 2: \\xFF:1}\n" + not_utf8},
        {"UTF-16 file", true, utf16_file("{\n\"a\": 1}"),
         "Parse error before: line 1, column 1: \\xFF\\xFE{\n" + not_utf8},
        {"code page text in a string", true, "{\"a\": \"caf\xe9\",,}", "Parse error before: line 1, column 14: ,}\n"},
        {"code page text after the error", true, "{\"a\": 1,, \"caf\xe9\": 2}",
         "Parse error before: line 1, column 9: ,\"caf\\xE9\":2}\n" + not_utf8},
        {"overlong and surrogate forms", true, "{,\"\xC0\xAF\xED\xA0\x80\xCE\xB8\"}",
         "Parse error before: line 1, column 2: ,\"\\xC0\\xAF\\xED\\xA0\\x80\xCE\xB8\"}\n" + not_utf8},
        {"leading NUL byte", true, std::string("\0{\"a\": 1}", 9), "Parse error before: line 1, column 1\n"},
        // cJSON stops at its nesting limit; the rest of the file is cut to
        // the message maximum of 2048 bytes.
        {"huge nested file", true, std::string(16 << 20, '['),
         "Parse error before: line 1, column 1001: " + std::string(2048 - 41, '[')},
        // The 2048-byte cut never splits a character: 41 bytes, then Greek
        // letters of two bytes each, the last whole one ending at byte 2047.
        {"long Greek rest", true, "{\"a\":1,,\"x" + repeated("\xCE\xB8", 1100) + "\"}",
         "Parse error before: line 1, column 8: ,\"x" + repeated("\xCE\xB8", 1003)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        write_preference_files();
        DeleteFileW(path(L"preferences.txt").c_str());
        if (row.exists)
            put(L"preferences.txt", row.text);
        EXPECT_FALSE(load_preferences(false));
        EXPECT_EQ(nullptr, store_.root);
        EXPECT_EQ(row.expected_error, utf8_string_get(&store_.parse_error));
        if (row.exists)
            expect_released(L"preferences.txt");

        ASSERT_TRUE(load_preferences(true));
        EXPECT_EQ(2, get_pref_render_system_priority());
        cJSON_Delete(store_.root);
        store_.root = nullptr;
    }
}

TEST_F(PreferenceFiles, OddButParsableUserFiles) {
    struct Row {
        const char *name;
        std::string text;
        int audio_system;
    };
    const Row rows[] = {
        {"text after the object is ignored", "{\"audio_system\": 1} garbage {,", 1},
        {"second object is ignored", "{\"audio_system\": 1}\n{\"audio_system\": 2}", 1},
        {"invalid UTF-8 inside a string", "{\"disk_io_priority\": \"\xc3\x28\", \"audio_system\": 2}", 2},
        {"empty array", "[]", 0},
        {"bare number", "7", 0},
        {"keys of the wrong type", "{\"audio_system\": \"2\", \"shift\": [], \"media_buffer_size\": {}}", 0},
        {"huge file", "{\"audio_system\": 1, \"pad\": \"" + std::string(16 << 20, 'a') + "\"}", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        put(L"preferences.txt", row.text);
        ASSERT_TRUE(load_preferences(false));
        EXPECT_EQ(row.audio_system, get_pref_audio_system());
        EXPECT_EQ(200, get_pref_media_buffer_size());
        EXPECT_EQ(4.0, get_pref_shift());
        expect_released(L"preferences.txt");
    }
}

// A folder ending in a backslash, followed by another entry and comments:
// the string ends at its quote, the later entries keep their spaces and a
// "//" inside a string is no comment.
TEST_F(PreferenceFiles, StringEndingInABackslashEndsAtItsQuote) {
    put(L"preferences.txt", "{\n"
                            "  \"media_library_paths\": [\"D:\\\\Music\\\\\", \"E:\\\\My Music\\\\A B\", "
                            "\"http://not/a comment\"], // the folders\n"
                            "  /* block \"quoted\" */ \"audio_system\": 1, \"quote\": \"a\\\"b // c\"\n"
                            "}\n");
    ASSERT_TRUE(load_preferences(false)) << utf8_string_get(&store_.parse_error);
    StringList *folders = nullptr;
    get_pref_media_library_paths(&folders);
    ASSERT_TRUE(folders);
    ASSERT_EQ(3, folders->count);
    EXPECT_STREQ("D:\\Music\\", folders->items[0]);
    EXPECT_STREQ("E:\\My Music\\A B", folders->items[1]);
    EXPECT_STREQ("http://not/a comment", folders->items[2]);
    string_list_free(folders);
    EXPECT_EQ(1, get_pref_audio_system());
    const cJSON *quote = preference_find("quote");
    ASSERT_TRUE(quote && cJSON_IsString(quote));
    EXPECT_STREQ("a\"b // c", quote->valuestring);
    expect_released(L"preferences.txt");
}

TEST(JsonMinify, StripsWhatLiesOutsideStrings) {
    struct Row {
        const char *name, *text, *expected;
    } rows[] = {
        {"white space", " {\t\"a\" :\r\n 1 } ", "{\"a\":1}"},
        {"line comment", "{\"a\":1} // end\n", "{\"a\":1}"},
        {"block comment", "{/* x */\"a\":/**/1}", "{\"a\":1}"},
        {"unclosed block comment", "{\"a\": 1 /* never", "{\"a\":1"},
        {"lone slash dropped", "{\"a\":/1}", "{\"a\":1}"},
        {"escaped quote", "[\"a\\\"b c\"]", "[\"a\\\"b c\"]"},
        {"escaped backslash then quote", "[\"D:\\\\\", \"x y\"] // c", "[\"D:\\\\\",\"x y\"]"},
        {"three backslashes", "[\"\\\\\\\" x\"]", "[\"\\\\\\\" x\"]"},
        {"comment markers in a string", "[\"/* // */\"]", "[\"/* // */\"]"},
        {"unclosed string", "[\"a b", "[\"a b"},
        {"backslash at the end", "[\"a\\", "[\"a\\"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = row.text;
        json_minify(&text[0]);
        EXPECT_STREQ(row.expected, text.c_str());
    }
    json_minify(nullptr);
}

struct ShellCall {
    HWND owner;
    std::string verb, file, parameters, directory;
    int show;
};
ShellCall g_shell_call;

HINSTANCE record_shell_execute(HWND owner, const char *verb, const char *file, const char *parameters,
                               const char *directory, int show) {
    g_shell_call = {owner,
                    verb ? verb : "(null)",
                    file ? file : "(null)",
                    parameters ? parameters : "(null)",
                    directory ? directory : "(null)",
                    show};
    return (HINSTANCE)(INT_PTR)42;
}

TEST_F(PreferenceFiles, OpensUserFileInNotepad) {
    ShellExecuteFunction saved = g_shell_execute_function;
    g_shell_execute_function = record_shell_execute;
    HWND owner = (HWND)(INT_PTR)0x1234;
    open_preferences_in_notepad(owner);
    g_shell_execute_function = saved;
    EXPECT_EQ(owner, g_shell_call.owner);
    EXPECT_EQ("", g_shell_call.verb);
    EXPECT_EQ("notepad.exe", g_shell_call.file);
    // The path goes unquoted, spaces and all.
    EXPECT_EQ(to_utf8(path(L"preferences.txt")), g_shell_call.parameters);
    EXPECT_EQ("", g_shell_call.directory);
    EXPECT_EQ(SW_SHOWNORMAL, g_shell_call.show);
}

} // namespace
