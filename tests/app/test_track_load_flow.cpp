// The one load flow's "Load error" box: with no disk I/O manager no load can
// start, so every chosen path comes back in the box, whole.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/track_load_flow.h"
#include "toolkit/base/win32_utf8.h"

namespace {

struct Box {
    std::string text, caption;
};
std::vector<Box> s_boxes;

int record_box(HWND, const char *text, const char *caption, UINT) {
    s_boxes.push_back({text ? text : "", caption ? caption : ""});
    return IDOK;
}

bool choose_context_path(void *context, HWND, bool, int, Utf8String *path) {
    return utf8_string_set(path, ((const std::string *)context)->c_str());
}

std::string repeated(const char *piece, int count) {
    std::string out;
    for (int i = 0; i < count; i++)
        out += piece;
    return out;
}

TEST(TrackLoadFlow, LoadErrorBoxHoldsTheWholePath) {
    struct Case {
        const char *name;
        std::string path;
    } cases[] = {
        {"short", "C:\\music\\a.wav"},
        // Far beyond any fixed text buffer, in two- and three-byte characters
        // whose bytes a cut at a byte count would split.
        {"long Greek and Japanese", "Z:\\" +
                                        repeated("\xCE\xB8\xCE\xAC\xCE\xBB\xCE\xB1\xCF\x83\xCF\x83\xCE\xB1\\", 300) +
                                        repeated("\xE9\x9F\xB3\xE6\xA5\xBD", 200) + ".wav"},
    };
    s_boxes.clear();
    g_message_box_function = record_box;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s_boxes.clear();
        std::string path = c.path;
        track_load_flow_run(nullptr, true, 0, choose_context_path, &path);
        ASSERT_EQ(s_boxes.size(), 1u);
        EXPECT_EQ(s_boxes[0].caption, "Load error");
        EXPECT_EQ(s_boxes[0].text, "Vorn cannot load the following file:\n\n" + c.path);
        EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s_boxes[0].text.c_str(), -1, nullptr, 0), 0);
    }
    g_message_box_function = message_box_utf8_real;
}

} // namespace
