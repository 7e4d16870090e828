// The window-position store over real .ini files in temporary folders.
#include "prefs/window_position_store.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fileio/fileio_test_files.h"

namespace {

// The names in a folder, "." and ".." left out.
std::vector<std::wstring> folder_entries(const std::string &folder) {
    // Collects names in the order the platform's find functions return them; the one caller here
    // only checks the count and the first entry.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    // The "*" pattern is appended directly, so folder must already end in a backslash, as the
    // folders built in the tests do.
    HANDLE scan = FindFirstFileW((fileio_widen(folder) + L"*").c_str(), &found);
    if (scan == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(scan, &found));
    FindClose(scan);
    return names;
}

// The platform's own reading of a key, as a check on what was stored where.
int platform_int(const std::string &path, const wchar_t *section, const char *key, int default_value) {
    // The platform reads the file independently of the store's own reader, so a match shows the
    // value really sits under that section and key on disk.
    return (int)GetPrivateProfileIntW(section, fileio_widen(key).c_str(), default_value, fileio_widen(path).c_str());
}

struct PathCase {
    const char *name;
    const char *subfolder; // made inside the temporary folder; "" for none
    const char *file_name;
    // When false, the row's file name is not compared and the section is not read through the
    // platform, because the name on disk is the code page's reading of the bytes.
    bool wide_name_expected; // the file exists under the text's UTF-16 name
};

} // namespace

TEST(WindowPositionStore, RoundTripsThroughPlainAndUnicodePaths) {
    const PathCase cases[] = {
        {"ascii path", "", "vorn.ini", true},
        {"unicode user folder", "us\xC3\xA9r-\xE2\x82\xAC-\xF0\x9F\x8E\xB5", "vorn.ini", true},
        {"unicode file name", "", "vorn-\xC3\xBC\xE2\x82\xAC.ini", true},
        // Not valid UTF-8 although it holds a multibyte sequence: the ANSI
        // calls get the bytes, so the name is the code page's reading of them.
        {"invalid utf-8 path", "", "vorn-\xC3\xBC\xFF.ini", false},
    };
    struct Value {
        const char *key;
        const char *text;
        int expected;
    };
    // The values cover both int extremes. The minimum is written as -2147483647 - 1 because the
    // literal 2147483648 does not fit in an int.
    const Value values[] = {
        {kIniMainWndX, "123", 123},
        {kIniMainWndY, "-7", -7},
        {kIniMainWndW, "2147483647", 2147483647},
        {kIniMainWndH, "-2147483648", -2147483647 - 1},
        {kIniMainWndMaximized, "1", 1},
        {"library_column_width_12", "0", 0},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.name);
        FileioTempFolder temp;
        std::string folder = temp.path();
        // The subfolder is made by the test; the store is not expected to create folders, and the
        // missing-folder rows in the next test show its writes failing there.
        if (c.subfolder[0]) {
            folder += std::string(c.subfolder) + "\\";
            ASSERT_TRUE(fileio_make_folder(folder));
        }
        std::string path = folder + c.file_name;

        // Read before any write, when the file does not exist yet, so this checks that a missing
        // file gives back the default.
        EXPECT_EQ(ini_get_int(kIniMainWndX, kIniMainWndXDefault, path.c_str()), kIniMainWndXDefault);
        for (const Value &v : values)
            EXPECT_TRUE(ini_write_string(v.key, v.text, path.c_str())) << v.key;
        for (const Value &v : values)
            EXPECT_EQ(ini_get_int(v.key, -99, path.c_str()), v.expected) << v.key;
        // Keys never written keep their defaults.
        EXPECT_EQ(ini_get_int(kIniSearchWndW, kIniSearchWndWDefault, path.c_str()), kIniSearchWndWDefault);

        // Rewriting one key leaves the others as they were (a maximized main
        // window writes only its flag).
        EXPECT_TRUE(ini_write_string(kIniMainWndMaximized, "0", path.c_str()));
        EXPECT_EQ(ini_get_int(kIniMainWndMaximized, 1, path.c_str()), 0);
        EXPECT_EQ(ini_get_int(kIniMainWndX, 0, path.c_str()), 123);

        // One file, in the folder asked for, with section "vorn".
        std::vector<std::wstring> names = folder_entries(folder);
        // Exactly one entry means the writes left no other files in the folder, only the one at
        // the name asked for.
        ASSERT_EQ(names.size(), 1u);
        if (c.wide_name_expected) {
            EXPECT_TRUE(names[0] == fileio_widen(c.file_name));
            // Reading section "vorn" through the platform confirms the store writes under that
            // section.
            EXPECT_EQ(platform_int(path, L"vorn", kIniMainWndX, 0), 123);
        }
    }
}

TEST(WindowPositionStore, MissingFileFolderOrSectionGivesDefaults) {
    FileioTempFolder temp;
    struct Setup {
        const char *name;
        std::string path;
        bool write_succeeds;
    };
    std::string other_section = temp.file("other-section.ini");
    // The platform writes main_wnd_x under a section named "other", so the key exists in the file
    // but not under the store's section.
    ASSERT_TRUE(WritePrivateProfileStringW(L"other", L"main_wnd_x", L"5", fileio_widen(other_section).c_str()));
    std::string other_key = temp.file("other-key.ini");
    ASSERT_TRUE(ini_write_string("unrelated", "5", other_key.c_str()));
    std::string empty_file = temp.file("empty.ini");
    ASSERT_TRUE(fileio_write_whole_file(empty_file, {}));
    std::string not_ini = temp.file("not-ini.ini");
    // Includes a leading NUL, high bytes, a line with an empty key name and a broken section
    // header; sizeof garbage - 1 drops only the literal's terminator.
    const char garbage[] = "\x00\xFF\xFE garbage\r\n=main_wnd_x\r\n[[vorn\r\nmain_wnd_y\r\n";
    ASSERT_TRUE(fileio_write_whole_file(not_ini, std::vector<unsigned char>(garbage, garbage + sizeof garbage - 1)));

    // Writes are expected to fail only where the folder is missing or the path is empty; every
    // other setup can create or extend the file.
    const Setup setups[] = {
        {"no file", temp.file("vorn.ini"), true},
        {"other section only", other_section, true},
        {"other key only", other_key, true},
        {"empty file", empty_file, true},
        {"not an ini file", not_ini, true},
        {"missing folder", temp.file("absent\\vorn.ini"), false},
        {"missing unicode folder", temp.file("\xC3\xA4\xC3\xB6\\vorn.ini"), false},
        {"empty path", "", false},
    };
    const struct {
        const char *key;
        int default_value;
    } first_start[] = {
        {kIniMainWndX, 50}, {kIniMainWndY, 50}, {kIniMainWndW, 1120}, {kIniMainWndH, 900}, {kIniMainWndMaximized, 0},
    };
    // Each setup first reads the first-start defaults, then tries one write and reads it back. The
    // read shows 77 only if the write took effect, and the default of 50 otherwise.
    for (const Setup &s : setups) {
        SCOPED_TRACE(s.name);
        for (const auto &k : first_start)
            EXPECT_EQ(ini_get_int(k.key, k.default_value, s.path.c_str()), k.default_value) << k.key;
        // kIniLibraryDefcolDefault is itself expected to be 1.
        EXPECT_EQ(ini_get_int(kIniLibraryDefcol, kIniLibraryDefcolDefault, s.path.c_str()), 1);
        EXPECT_EQ(ini_write_string(kIniSearchWndX, "77", s.path.c_str()), s.write_succeeds);
        EXPECT_EQ(ini_get_int(kIniSearchWndX, 50, s.path.c_str()), s.write_succeeds ? 77 : 50);
    }
    // Failed writes made no folder.
    EXPECT_EQ(fileio_file_size(temp.file("absent")), -1);
    EXPECT_EQ(GetFileAttributesW(fileio_widen(temp.file("absent")).c_str()), INVALID_FILE_ATTRIBUTES);
}

// What other programs or hands may leave in the file reads as the platform's
// profile reader reads it.
TEST(WindowPositionStore, ForeignValuesReadAsThePlatformReadsThem) {
    FileioTempFolder temp;
    std::string path = temp.file("vorn.ini");
    struct ValueCase {
        const char *name;
        const char *text;
        bool has_expected;
        int expected;
    };
    // Rows with has_expected false pin no exact number; for them only agreement with the
    // platform's reading is checked.
    const ValueCase cases[] = {
        {"letters", "abc", true, 0},
        {"digits then letters", "12abc", true, 12},
        {"leading blanks", "   -42", true, -42},
        {"negative", "-1", true, -1},
        {"empty value", "", true, 333},
        {"beyond 32 bits", "99999999999", false, 0},
        {"unsigned 32-bit maximum", "4294967295", false, 0},
        {"hexadecimal", "0x10", false, 0},
        {"quoted", "\"12\"", false, 0},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row overwrites the same key, so a read can only see that row's text.
        ASSERT_TRUE(ini_write_string("value", c.text, path.c_str()));
        int got = ini_get_int("value", 333, path.c_str());
        if (c.has_expected) {
            EXPECT_EQ(got, c.expected);
        }
        // The store's reading must equal the platform's, including its default of 333 for an empty
        // value.
        EXPECT_EQ(got, platform_int(path, L"vorn", "value", 333));
    }
}

TEST(WindowPositionStore, LibraryColumnKeysAndDefaults) {
    const int widths[kIniLibraryColumnCount] = {50, 30, 200, 200, 200, 50, 80, 80, 150, 150, 80, 100, 100};
    FileioTempFolder temp;
    std::string path = temp.file("vorn.ini");
    char key[40];
    // Each column's order key stores count - 1 - column, reversing the order, so a read that
    // returned its own default could not match by accident.
    for (int column = 0; column < kIniLibraryColumnCount; column++) {
        SCOPED_TRACE(column);
        EXPECT_EQ(kIniLibraryColumnWidthDefaults[column], widths[column]);
        snprintf(key, sizeof key, kIniLibraryColumnOrderFormat, column);
        char value[32];
        snprintf(value, sizeof value, "%d", kIniLibraryColumnCount - 1 - column);
        ASSERT_TRUE(ini_write_string(key, value, path.c_str()));
    }
    // The formats pad the column number to two digits, so column 7 becomes "_07".
    snprintf(key, sizeof key, kIniLibraryColumnWidthFormat, 7);
    EXPECT_STREQ(key, "library_column_width_07");
    snprintf(key, sizeof key, kIniLibraryColumnOrderFormat, 12);
    EXPECT_STREQ(key, "library_column_order_12");
    // The last column's stored value is expected to be 0 and the first column's 12, which holds
    // when the column count is thirteen.
    EXPECT_EQ(ini_get_int(key, 12, path.c_str()), 0);
    EXPECT_EQ(ini_get_int("library_column_order_00", 0, path.c_str()), 12);
}
