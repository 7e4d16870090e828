// One table of file names for the extension rule of every input plug-in:
// its extension in any letter case is accepted by both file factories; with
// anything after it, without one, on a folder only, or a near miss (another
// format's extension) it is refused. Test thread.
#pragma once
#include <gtest/gtest.h>
#include <ctype.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/plugins/input_bad_cases.h"
#include "tests/plugins/input_plugin_env.h"

struct ExtensionCase {
    std::string name; // relative to the test folder
    bool accepted;
};

// extension as ".opus"; near_misses as {".ogg"}.
inline std::vector<ExtensionCase> input_extension_cases(const std::string &extension,
                                                        const std::vector<std::string> &near_misses) {
    std::string upper = extension, mixed = extension;
    for (char &c : upper)
        c = (char)toupper((unsigned char)c);
    if (mixed.size() > 1)
        mixed[1] = (char)toupper((unsigned char)mixed[1]);
    std::vector<ExtensionCase> cases = {
        {"TAKE" + upper, true},
        {"take" + mixed, true},
        {"take" + extension + ".old", false},
        {"take", false},
        {"D" + extension + "\\take", false},
    };
    for (const std::string &miss : near_misses)
        cases.push_back({"take" + miss, false});
    return cases;
}

// Writes good under every row's name in folder (UTF-8, ending with '\') and
// checks both factories; deletes what it wrote.
inline void expect_extension_rule(const std::string &folder, const Bytes &good, const std::string &extension,
                                  const std::vector<std::string> &near_misses) {
    std::string subfolder = folder + "D" + extension;
    wchar_t *wide_folder = utf8_to_wide_alloc(subfolder.c_str());
    CreateDirectoryW(wide_folder, nullptr);
    for (const ExtensionCase &c : input_extension_cases(extension, near_misses)) {
        SCOPED_TRACE(c.name);
        std::string path = folder + c.name;
        wchar_t *wide = utf8_to_wide_alloc(path.c_str());
        ASSERT_TRUE(wide && bad_input_write(wide, good));
        free(wide);
        InputSource *source = open_input_for_file(path.c_str());
        TagSource *tag = open_tag_for_file(path.c_str());
        EXPECT_EQ(c.accepted, source != nullptr);
        EXPECT_EQ(c.accepted, tag != nullptr);
        if (source)
            source->Destroy(1);
        if (tag)
            tag->Destroy(1);
        test_delete_file(path);
    }
    RemoveDirectoryW(wide_folder);
    free(wide_folder);
    EXPECT_EQ(nullptr, open_input_for_file((folder + "missing" + extension).c_str()));
    EXPECT_EQ(nullptr, open_tag_for_file((folder + "missing" + extension).c_str()));
}
