// utf8_fopen opens a file under the same names the file reader does: ASCII
// and multibyte UTF-8 names, paths of 256 bytes and more, both separators;
// and refuses what cannot name a file. Files in a unique temp folder.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "tests/fileio/fileio_test_files.h"
#include "plugins/vorbis/utf8_fopen.h"

// Reads at most 63 bytes and returns exactly the bytes read; every case name fits within that.
static std::string read_text(FILE *file) {
    char buffer[64] = {0};
    size_t got = fread(buffer, 1, sizeof(buffer) - 1, file);
    return std::string(buffer, got);
}

// Writes the text without its terminator, so the file holds the case name and nothing else.
static bool write_text(const std::string &utf8_path, const char *text) {
    return fileio_write_whole_file(utf8_path, std::vector<unsigned char>(text, text + strlen(text)));
}

TEST(Utf8Fopen, OpensEveryKindOfName) {
    FileioTempFolder folder;
    // The two folder levels take 242 bytes, so once the temp folder's path is in front, every path
    // under them passes 256 bytes.
    std::string deep = std::string(120, 'd') + "\\" + std::string(120, 'e') + "\\";
    ASSERT_TRUE(fileio_make_folder(folder.file(std::string(120, 'd'))));
    // The outer folder is made first, since the inner one is created inside it.
    ASSERT_TRUE(fileio_make_folder(folder.file(deep)));
    struct Case {
        const char *name;
        std::string relative;
    } cases[] = {
        {"ASCII", "plain.ogg"},
        {"Latin-1 letters", "M\xc3\xbasica.ogg"},
        {"Greek and Japanese", "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xe9\x9f\xb3.ogg"},
        {"four-byte sequence", "emoji \xf0\x9f\x8e\xb5.ogg"},
        {"256 bytes and more, ASCII", deep + "long.ogg"},
        {"256 bytes and more, Greek", deep + "\xce\xa9.ogg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder.file(c.relative);
        ASSERT_TRUE(write_text(path, c.name));
        FILE *file = utf8_fopen(path.c_str(), "rb");
        ASSERT_NE(nullptr, file);
        // Each file holds its own case name, so reading it back shows that the right file was
        // opened.
        EXPECT_EQ(c.name, read_text(file));
        fclose(file);
        // Forward slashes separate as well.
        std::string slashed = path;
        for (char &ch : slashed)
            if (ch == '\\')
                ch = '/';
        file = utf8_fopen(slashed.c_str(), "rb");
        ASSERT_NE(nullptr, file);
        EXPECT_EQ(c.name, read_text(file));
        fclose(file);
    }
}

TEST(Utf8Fopen, RefusesWhatNamesNoFile) {
    FileioTempFolder folder;
    std::string greek = folder.file("\xce\xa9.ogg");
    ASSERT_TRUE(write_text(greek, "x"));
    struct Case {
        const char *name;
        std::string path;
        const char *mode;
    } cases[] = {
        {"missing file", folder.file("missing.ogg"), "rb"},
        {"missing multibyte name", folder.file("\xce\xa8.ogg"), "rb"},
        {"invalid UTF-8 after a multibyte sequence", folder.file("\xce\xa9\xff.ogg"), "rb"},
        {"non-ASCII mode", greek, "r\xc3\xa9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must give null. The invalid case's name begins with the same bytes as the
        // file written above, so a conversion that stopped at the bad byte would open that file.
        FILE *file = utf8_fopen(c.path.c_str(), c.mode);
        EXPECT_EQ(nullptr, file);
        // Closes any file a case opened anyway, so no handle stays open.
        if (file)
            fclose(file);
    }
    // A null path and a null mode must be refused as well.
    EXPECT_EQ(nullptr, utf8_fopen(nullptr, "rb"));
    EXPECT_EQ(nullptr, utf8_fopen(greek.c_str(), nullptr));
}
