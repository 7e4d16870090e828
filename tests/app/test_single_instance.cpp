// The user folder's hold is keyed by the folder, not by how its path is
// written: every spelling of one folder gives one name and meets one hold,
// another folder gives another, and a folder that cannot be opened still
// gets a hold by its normalised path. The link and the mapped drive come
// from tests/app/folder-spellings.sh, which makes them on the Unix side.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/single_instance.h"
#include "tests/fileio/fileio_test_files.h"

namespace {

std::string environment(const char *name) {
    char text[1024];
    DWORD length = GetEnvironmentVariableA(name, text, sizeof text);
    return length > 0 && length < sizeof text ? std::string(text, length) : std::string();
}

std::string with_forward_slashes(std::string path) {
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string upper_case(std::string path) {
    for (char &c : path)
        c = (char)toupper((unsigned char)c);
    return path;
}

std::string short_name(const std::string &path) {
    wchar_t wide[1024];
    DWORD length = GetShortPathNameW(fileio_widen(path).c_str(), wide, 1024);
    return length > 0 && length < 1024 ? fileio_narrow(std::wstring(wide, length)) : std::string();
}

// The hold's name that name_of gives the folder; "" when it gives none.
std::string hold_name(bool (*name_of)(const char *, Utf8String *), const std::string &folder) {
    Utf8String name;
    utf8_string_construct(&name);
    std::string result = name_of(folder.c_str(), &name) ? utf8_string_get(&name) : "";
    utf8_string_destroy(&name);
    return result;
}

std::string identity_name(const std::string &folder) {
    return hold_name(single_instance_identity_name, folder);
}

std::string path_name(const std::string &folder) {
    return hold_name(single_instance_path_name, folder);
}

struct FolderSpellings : ::testing::Test {
    std::string base;  // Z:\...\ of the wrapper
    std::string drive; // "R:", mapped onto base
    std::string folder;
    void SetUp() override {
        base = environment("VORN_TEST_SPELLINGS_BASE");
        drive = environment("VORN_TEST_SPELLINGS_DRIVE");
        ASSERT_FALSE(base.empty() || drive.empty()) << "run through tests/app/folder-spellings.sh";
        folder = base + "Vorn User Folder\\";
    }
};

struct Spelling {
    const char *name;
    std::string path;
    bool same_path_name; // the path alone tells it is the same folder
};

// Every spelling of the folder, as its user or the system may write it.
std::vector<Spelling> spellings_of(const FolderSpellings &t) {
    const std::string bare = t.folder.substr(0, t.folder.size() - 1);
    return {
        {"as the program writes it", t.folder, true},
        {"without the trailing backslash", bare, true},
        {"with two trailing backslashes", t.folder + "\\", true},
        {"in forward slashes", with_forward_slashes(t.folder), true},
        {"in the \\\\?\\ form", "\\\\?\\" + bare, true},
        {"in capitals", upper_case(t.folder), true},
        {"through \"..\"", t.base + "Another User Folder\\..\\Vorn User Folder\\", true},
        {"by its 8.3 short name", short_name(bare) + "\\", true},
        {"through a folder link", t.base + "Folder Link\\", false},
        {"through another drive letter", t.drive + "\\Vorn User Folder\\", false},
    };
}

TEST_F(FolderSpellings, EverySpellingOfOneFolderNamesOneHold) {
    const std::string expected_identity = identity_name(folder);
    const std::string expected_path = path_name(folder);
    ASSERT_NE(expected_identity, "") << folder;
    ASSERT_NE(expected_path, "") << folder;
    EXPECT_EQ(0u, expected_identity.find("Local\\vorn-instance-id-")) << expected_identity;
    EXPECT_EQ(0u, expected_path.find("Local\\vorn-instance-path-")) << expected_path;
    for (const Spelling &s : spellings_of(*this)) {
        SCOPED_TRACE(std::string(s.name) + ": " + s.path);
        EXPECT_EQ(expected_identity, identity_name(s.path));
        if (s.same_path_name) {
            EXPECT_EQ(expected_path, path_name(s.path));
        }
    }
    // The short name is a spelling of its own, not the long one again.
    EXPECT_NE(upper_case(short_name(folder.substr(0, folder.size() - 1))),
              upper_case(folder.substr(0, folder.size() - 1)));

    const std::string other = base + "Another User Folder\\";
    EXPECT_NE(identity_name(other), "");
    EXPECT_NE(identity_name(other), expected_identity);
    EXPECT_NE(path_name(other), expected_path);
}

// The first take holds the folder; a take by any other spelling finds it
// held, as a second instance started that way would.
TEST_F(FolderSpellings, ATakeByAnotherSpellingFindsTheFolderHeld) {
    ASSERT_EQ(InstanceHold::kTaken, single_instance_take(folder.c_str()));
    for (const Spelling &s : spellings_of(*this))
        EXPECT_EQ(InstanceHold::kHeldElsewhere, single_instance_take(s.path.c_str())) << s.name << ": " << s.path;
    EXPECT_EQ(InstanceHold::kTaken, single_instance_take((base + "Another User Folder\\").c_str()));
}

// A user folder that is not there yet is made by the take, so a start
// through another spelling meets its identity at once.
TEST_F(FolderSpellings, AMissingFolderIsMadeAndHeldByItsIdentity) {
    const std::string made = base + "Made By The Take\\";
    ASSERT_EQ(InstanceHold::kTaken, single_instance_take(made.c_str()));
    EXPECT_NE(GetFileAttributesW(fileio_widen(made).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(InstanceHold::kHeldElsewhere, single_instance_take((drive + "\\Made By The Take").c_str()));
}

// A folder that can be neither opened nor made (its parent is missing) has
// no identity; its hold falls back on the normalised path, never on none.
TEST(FolderWithoutIdentity, IsHeldByItsNormalisedPath) {
    FileioTempFolder temp;
    const std::string folder = temp.path() + "missing parent\\user folder\\";
    const std::string bare = folder.substr(0, folder.size() - 1);
    EXPECT_EQ(identity_name(folder), "");
    const std::string expected = path_name(folder);
    ASSERT_NE(expected, "");
    const std::string others[] = {bare, with_forward_slashes(folder), "\\\\?\\" + bare, upper_case(folder),
                                  temp.path() + "missing parent\\.\\user folder"};
    for (const std::string &other : others)
        EXPECT_EQ(expected, path_name(other)) << other;
    EXPECT_NE(expected, path_name(temp.path() + "missing parent\\another folder\\"));

    ASSERT_EQ(InstanceHold::kTaken, single_instance_take(folder.c_str()));
    for (const std::string &other : others)
        EXPECT_EQ(InstanceHold::kHeldElsewhere, single_instance_take(other.c_str())) << other;
}

} // namespace
