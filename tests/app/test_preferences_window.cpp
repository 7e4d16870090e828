// The preferences window driven through the X server: real keys into the
// real panes, screenshots under build/screenshots.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/fileio/fileio_test_files.h"
#include "prefs/app_folders.h"
#include "prefs/preference_getters.h"
#include "prefs/preference_store.h"
#include "app/preferences_window.h"
#include "prefs/window_position_store.h"
#include "resources/resource_ids.h"
#include "tests/toolkit/x_session.h"
#include "toolkit/base/string_list.h"

namespace {

std::string read_text(const std::string &path) {
    std::vector<unsigned char> b = fileio_read_whole_file(path);
    return std::string(b.begin(), b.end());
}

std::string row_text(const CursesWindow &state, int row) {
    char text[1024];
    curses_row_text(&state, row, text, sizeof(text));
    return text;
}

std::string status_text(const CursesWindow &state) {
    return row_text(state, state.rows - 1);
}

class PreferencesWindowTest : public ::testing::Test {
protected:
    FileioTempFolder folder;
    PreferenceStore store;
    std::string user_file;

    void SetUp() override {
        x_register_window_classes();
        utf8_string_set(&g_data_folder, folder.path().c_str());
        utf8_string_set(&g_ini_path, (folder.path() + "vorn.ini").c_str());
        preference_store_construct(&store);
        g_preferences = &store;
        write_preference_files();
        ASSERT_TRUE(load_preferences(false));
        user_file = folder.file("preferences.txt");
    }
    void TearDown() override {
        if (g_preferences_window)
            preferences_window_free(g_preferences_window);
        SetFileAttributesW(fileio_widen(user_file).c_str(), FILE_ATTRIBUTE_NORMAL);
        g_preferences = nullptr;
        preference_store_destroy(&store);
    }
    // Opens the window and waits until X shows it; the X window id.
    std::string open() {
        preferences_window_open(nullptr);
        EXPECT_NE(g_preferences_window, nullptr);
        std::string id;
        x_pump_until([&] { return !(id = x_find_window("Vorn preferences")).empty(); }, 10000);
        x_pump(300);
        return id;
    }
    // The next start: the user file parsed again into a new tree.
    void restart_preferences() {
        preference_store_destroy(&store);
        preference_store_construct(&store);
        ASSERT_TRUE(load_preferences(false)) << utf8_string_get(&store.parse_error);
    }
};

TEST_F(PreferencesWindowTest, ShowsBothFilesAndSavesOnlyValidJson) {
    std::string x_window = open();
    ASSERT_FALSE(x_window.empty());
    HWND dialog = g_preferences_window->window;
    HWND left = GetDlgItem(dialog, IDC_DEFAULT_PREFERENCES);
    HWND right = GetDlgItem(dialog, IDC_USER_PREFERENCES);

    // Both files, side by side; the user's pane has the focus.
    EXPECT_EQ(row_text(g_default_prefs_curses_window, 1).rfind("// Welcome to Vorn, Version 1.04", 0), 0u);
    EXPECT_EQ(row_text(g_user_prefs_curses_window, 0).rfind("{", 0), 0u);
    EXPECT_EQ(row_text(g_user_prefs_curses_window, 1).rfind("  // Add your personal preferences here.", 0), 0u);
    EXPECT_NE(status_text(g_user_prefs_curses_window).find("Save External"), std::string::npos);
    EXPECT_EQ(GetFocus(), right);
    RECT left_rect, right_rect;
    GetWindowRect(left, &left_rect);
    GetWindowRect(right, &right_rect);
    EXPECT_LE(left_rect.right, right_rect.left);
    EXPECT_NEAR(left_rect.right - left_rect.left, right_rect.right - right_rect.left, 1);

    std::string shot = x_screenshot_file("preferences_open");
    ASSERT_FALSE(shot.empty());
    const CursesWindow &user = g_user_prefs_curses_window;
    POINT origin = x_client_origin(right);
    // The text area is black, the status line grey.
    EXPECT_EQ(x_pixel(shot, origin.x + user.columns * user.cell_width - 3, origin.y + user.cell_height / 2), 0x000000);
    EXPECT_EQ(x_pixel(shot, origin.x + user.columns * user.cell_width - 3,
                      origin.y + (user.rows - 1) * user.cell_height + user.cell_height / 2),
              0xC0C0C0);

    // Typing in the left pane changes nothing.
    std::string stub = read_text(user_file);
    std::string default_row = row_text(g_default_prefs_curses_window, 0);
    ASSERT_TRUE(x_keys(x_window, "ctrl+Tab"));
    EXPECT_EQ(GetFocus(), left);
    ASSERT_TRUE(x_type(x_window, "zz"));
    ASSERT_TRUE(x_keys(x_window, "Return BackSpace"));
    EXPECT_EQ(row_text(g_default_prefs_curses_window, 0), default_row);
    ASSERT_TRUE(x_keys(x_window, "ctrl+Tab"));
    EXPECT_EQ(GetFocus(), right);

    // A trailing comma: refused, the parse error shown, the file unchanged.
    ASSERT_TRUE(x_keys(x_window, "ctrl+Home End Return"));
    ASSERT_TRUE(x_type(x_window, "  \"curses_right_focus\": false,"));
    EXPECT_EQ(row_text(g_user_prefs_curses_window, 1).rfind("  \"curses_right_focus\": false,", 0), 0u);
    ASSERT_TRUE(x_keys(x_window, "ctrl+s"));
    EXPECT_NE(status_text(g_user_prefs_curses_window).find("Parse error before: "), std::string::npos)
        << status_text(g_user_prefs_curses_window);
    EXPECT_EQ(read_text(user_file), stub);
    x_screenshot_file("preferences_parse_error");

    // Without the comma it parses and is saved as typed.
    ASSERT_TRUE(x_keys(x_window, "BackSpace ctrl+s"));
    EXPECT_NE(status_text(g_user_prefs_curses_window).find("Parsed and saved successfully"), std::string::npos)
        << status_text(g_user_prefs_curses_window);
    std::string saved = "{\n  \"curses_right_focus\": false\n  // Add your personal preferences here.\n}\n";
    EXPECT_EQ(read_text(user_file), saved);
    // The running program keeps what it loaded at start.
    EXPECT_TRUE(get_pref_curses_right_focus());
    x_screenshot_file("preferences_saved");

    // A read-only file: the failure is shown and the file stays as it was.
    ASSERT_TRUE(SetFileAttributesW(fileio_widen(user_file).c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(x_keys(x_window, "ctrl+End Return"));
    ASSERT_TRUE(x_keys(x_window, "ctrl+s"));
    EXPECT_NE(status_text(g_user_prefs_curses_window).find(kSaveFailedMessage), std::string::npos)
        << status_text(g_user_prefs_curses_window);
    EXPECT_EQ(status_text(g_user_prefs_curses_window).find("successfully"), std::string::npos);
    EXPECT_EQ(read_text(user_file), saved);
    x_screenshot_file("preferences_save_failed");
    SetFileAttributesW(fileio_widen(user_file).c_str(), FILE_ATTRIBUTE_NORMAL);

    // Ctrl+W closes; the next start reads the saved file, and the window
    // then opens with the left pane focused, where it was closed.
    SetWindowPos(dialog, nullptr, 120, 90, 900, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(x_keys(x_window, "ctrl+w"));
    ASSERT_TRUE(x_pump_until([] { return g_preferences_window == nullptr; }));
    const char *ini = utf8_string_get(&g_ini_path);
    EXPECT_EQ(ini_get_int(kIniPreferencesWndX, -1, ini), 120);
    EXPECT_EQ(ini_get_int(kIniPreferencesWndY, -1, ini), 90);
    EXPECT_EQ(ini_get_int(kIniPreferencesWndW, -1, ini), 900);
    EXPECT_EQ(ini_get_int(kIniPreferencesWndH, -1, ini), 600);

    restart_preferences();
    EXPECT_FALSE(get_pref_curses_right_focus());
    x_window = open();
    ASSERT_FALSE(x_window.empty());
    dialog = g_preferences_window->window;
    RECT rect;
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.left, 120);
    EXPECT_EQ(rect.top, 90);
    EXPECT_EQ(rect.right - rect.left, 900);
    EXPECT_EQ(rect.bottom - rect.top, 600);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_DEFAULT_PREFERENCES));
    // Reopened, it shows the file as saved.
    EXPECT_EQ(row_text(g_user_prefs_curses_window, 1).rfind("  \"curses_right_focus\": false", 0), 0u);
    x_screenshot_file("preferences_reopened");
}

TEST_F(PreferencesWindowTest, SecondOpenFocusesAndFindWorksInTheViewer) {
    std::string x_window = open();
    ASSERT_FALSE(x_window.empty());
    PreferencesWindow *first = g_preferences_window;
    preferences_window_open(nullptr);
    EXPECT_EQ(g_preferences_window, first);

    // Keys wait in the focused pane's queue until the next tick, so the
    // switch is let through before the pane's own keys.
    ASSERT_TRUE(x_keys(x_window, "ctrl+Tab"));
    ASSERT_TRUE(x_keys(x_window, "ctrl+f"));
    ASSERT_TRUE(x_type(x_window, "media_library"));
    // The pane takes its queued keys at its next tick.
    x_pump_until(
        [] { return status_text(g_default_prefs_curses_window).find("Find: media_library") != std::string::npos; });
    EXPECT_NE(status_text(g_default_prefs_curses_window).find("Find: media_library"), std::string::npos)
        << status_text(g_default_prefs_curses_window);
    ASSERT_TRUE(x_keys(x_window, "Return"));
    // The match is selected in the read-only pane, which moved to show it.
    const TextEdit &viewer = g_preferences_window->viewer.text;
    x_pump_until([&] { return text_edit_has_selection(&viewer); });
    EXPECT_NE(std::string(text_edit_line(&viewer, viewer.cursor.line)).find("media_library"), std::string::npos);
    EXPECT_TRUE(text_edit_has_selection(&viewer));
    EXPECT_GE(viewer.cursor.line, 130);
    EXPECT_LE(viewer.top_line, viewer.cursor.line);
    x_screenshot_file("preferences_find");
    // The close box closes it too.
    SendMessageA(g_preferences_window->window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(g_preferences_window, nullptr);
}

// Text outside ASCII arrives whole in both panes and is saved as exactly its
// UTF-8 bytes: ASCII typed through the X server, then an accent, the euro
// sign (outside Latin-1), Greek, CJK and an emoji (a surrogate pair in
// UTF-16) posted as the WM_CHAR units a keyboard gives, since xdotool cannot
// type them into Wine reliably.
TEST_F(PreferencesWindowTest, TypedTextOutsideAsciiArrivesAsUtf8) {
    const std::string typed = "az";
    // "é€Ω 日本 😀"
    const std::string posted = "\xC3\xA9\xE2\x82\xAC\xCE\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
    const std::string text = typed + posted;
    std::string x_window = open();
    ASSERT_FALSE(x_window.empty());
    HWND dialog = g_preferences_window->window;
    ASSERT_TRUE(x_keys(x_window, "ctrl+Home End Return"));
    ASSERT_TRUE(x_type(x_window, "  \"media_library_paths\": [\"" + typed));
    ASSERT_TRUE(x_post_chars(GetDlgItem(dialog, IDC_USER_PREFERENCES), posted));
    ASSERT_TRUE(x_type(x_window, "\"]"));
    ASSERT_TRUE(x_keys(x_window, "ctrl+s"));
    EXPECT_NE(status_text(g_user_prefs_curses_window).find("Parsed and saved successfully"), std::string::npos)
        << status_text(g_user_prefs_curses_window);
    EXPECT_EQ(read_text(user_file),
              "{\n  \"media_library_paths\": [\"" + text + "\"]\n  // Add your personal preferences here.\n}\n");
    restart_preferences();
    StringList *paths = nullptr;
    get_pref_media_library_paths(&paths);
    ASSERT_NE(paths, nullptr);
    ASSERT_EQ(paths->count, 1);
    EXPECT_STREQ(paths->items[0], text.c_str());
    string_list_free(paths);

    // The read-only pane takes typed text only in its find prompt.
    ASSERT_TRUE(x_keys(x_window, "ctrl+Tab"));
    ASSERT_TRUE(x_keys(x_window, "ctrl+f"));
    ASSERT_TRUE(x_type(x_window, typed));
    ASSERT_TRUE(x_post_chars(GetDlgItem(dialog, IDC_DEFAULT_PREFERENCES), posted));
    EXPECT_NE(status_text(g_default_prefs_curses_window).find("Find: " + text), std::string::npos)
        << status_text(g_default_prefs_curses_window);
    x_screenshot_file("preferences_typed_utf8");
}

} // namespace
