// The start-up's pure pieces: the program folder cut from the program's
// path, the portable-mode test on a real folder, and the texts of the
// audio device and version boxes.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>

#include <string>

#include "prefs/app_folders.h"
#include "prefs/preference_store.h"
#include "toolkit/base/utf8.h"
#include "toolkit/base/win32_utf8.h"
#include "app/main_window.h"
#include "app/program_entry.h"
#include "app/subsystems.h"

namespace {

TEST(StripFileName, CutsAfterTheLastSeparator) {
    struct Case {
        const char *path;
        const char *folder;
    } cases[] = {
        {"C:\\Program Files\\Vorn\\vorn.exe", "C:\\Program Files\\Vorn\\"},
        {"C:/vorn/vorn.exe", "C:/vorn/"},
        {"\\\\server\\share\\vorn.exe", "\\\\server\\share\\"},
        {"\\vorn.exe", ""}, // the first character is never a separator
        {"vorn.exe", ""},
        {"C:\\dir\\", "C:\\dir\\"},
        {"", ""},
    };
    for (const Case &c : cases) {
        Utf8String s;
        utf8_string_construct(&s);
        utf8_string_set(&s, c.path);
        strip_file_name(&s);
        EXPECT_STREQ(c.folder, utf8_string_get(&s)) << c.path;
        utf8_string_destroy(&s);
    }
}

struct PortableFolder : ::testing::Test {
    char folder[MAX_PATH];
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        snprintf(folder, sizeof folder, "%svorn-portable-test-%lu\\", temp, GetCurrentProcessId());
        CreateDirectoryA(folder, nullptr);
    }
    void TearDown() override {
        const char *names[] = {"portable", "Portable", "portable.txt"};
        for (const char *name : names) {
            char path[MAX_PATH];
            snprintf(path, sizeof path, "%s%s", folder, name);
            RemoveDirectoryA(path);
            DeleteFileA(path);
        }
        RemoveDirectoryA(folder);
    }
    void make(const char *name, bool directory) {
        char path[MAX_PATH];
        snprintf(path, sizeof path, "%s%s", folder, name);
        if (directory) {
            CreateDirectoryA(path, nullptr);
        } else {
            HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            CloseHandle(file);
        }
    }
};

TEST_F(PortableFolder, OnlyADirectoryNamedPortableExactly) {
    EXPECT_FALSE(folder_has_portable_directory(folder));
    make("portable.txt", false);
    EXPECT_FALSE(folder_has_portable_directory(folder));
    make("portable", true);
    EXPECT_TRUE(folder_has_portable_directory(folder));
    char missing[MAX_PATH + 16];
    snprintf(missing, sizeof missing, "%snone\\", folder);
    EXPECT_FALSE(folder_has_portable_directory(missing));
}

TEST_F(PortableFolder, AFileOrAnotherCaseIsNotPortable) {
    make("portable", false);
    EXPECT_FALSE(folder_has_portable_directory(folder));
}

TEST(DeviceBox, BitDepthNames) {
    const char *names[] = {"16-bit", "24-bit", "32-bit", "32-bit FP", "Unknown", "Unknown"};
    int depths[] = {0, 1, 2, 3, 4, -1};
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ(names[i], bit_depth_name(depths[i])) << depths[i];
}

TEST(VersionBox, FourLines) {
    char text[512];
    format_version_text(text, sizeof text);
    EXPECT_EQ(0, strncmp(text, "Vorn version: 1.04 (x64)\n\nBuild timestamp: ", 42)) << text;
    const char *commit = strstr(text, "\nGit commit: ");
    ASSERT_NE(nullptr, commit) << text;
    EXPECT_EQ(40u, strlen(commit + 13)) << text;
}

std::string s_box_text;
int record_box(HWND, const char *text, const char *, UINT) {
    s_box_text = text ? text : "";
    return IDOK;
}

// The text of the parse-error box for a preferences.txt of these bytes (no
// default file either, so the fallback fails too).
std::string parse_error_box(const char *folder, const std::string &bytes) {
    std::string user_file = std::string(folder) + "preferences.txt";
    FILE *file = fopen(user_file.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (!file)
        return "";
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);

    PreferenceStore store;
    preference_store_construct(&store);
    g_preferences = &store;
    utf8_string_set(&g_data_folder, folder);
    g_message_box_function = record_box;
    s_box_text.clear();
    EXPECT_FALSE(load_preferences_with_fallback());
    g_message_box_function = message_box_utf8_real;
    g_preferences = nullptr;
    preference_store_destroy(&store);
    DeleteFileA(user_file.c_str());
    return s_box_text;
}

// The parse-error box holds at most 511 bytes, cut at a character boundary:
// a split Greek letter would send the whole text through the ANSI box.
TEST_F(PortableFolder, ParseErrorBoxIsCutBetweenCharacters) {
    std::string greek;
    for (int i = 0; i < 300; i++)
        greek += "\xCE\xB8";
    std::string text = parse_error_box(folder, "{\"a\":1,,\"x" + greek + "\"}");
    // The doubled comma is named: 41 bytes, then 235 letters of two bytes,
    // 511 in all; the next letter would end at byte 513.
    EXPECT_EQ(text, "Parse error before: line 1, column 8: ,\"x" + greek.substr(0, 470));
}

// A preferences.txt saved as UTF-16 shows its first bytes escaped and says it
// is not UTF-8: the whole box text converts, so the box takes the wide call
// instead of showing the bytes FF FE through the ANSI one.
TEST_F(PortableFolder, ParseErrorBoxOfAUtf16FileIsUtf8) {
    std::string text = parse_error_box(folder, std::string("\xFF\xFE{\0}\0", 6));
    EXPECT_EQ(0u, text.find("Parse error before: line 1, column 1: \\xFF\\xFE{\n"
                            "The file is not UTF-8 text: the bytes that are not are shown as \\xNN.\n"
                            "\nin "))
        << text;
    wchar_t *wide = utf8_to_wide_alloc(text.c_str());
    EXPECT_NE(wide, nullptr) << text;
    free(wide);
}

// Older mouse drivers post the wheel under this registered name.
TEST(WheelRollMessage, RegisteredUnderItsName) {
    ASSERT_TRUE(program_register_wheel_message());
    EXPECT_EQ(g_wheel_roll_message, RegisterWindowMessageA("MSWHEEL_ROLLMSG"));
    EXPECT_GE(g_wheel_roll_message, 0xC000u);
}

} // namespace
