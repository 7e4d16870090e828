// The main window's shortcuts and Help menu open the preferences, About,
// changelog and license windows: real keys through the X server into the
// real main window, whose message loop step routes them.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/about_window.h"
#include "app/changelog_window.h"
#include "app/license_window.h"
#include "prefs/app_folders.h"
#include "prefs/preference_store.h"
#include "app/preferences_window.h"
#include "resources/resource_ids.h"
#include "tests/app/loaded_main_window.h"
#include "tests/app/x_driver.h"
#include "tests/fileio/fileio_test_files.h"
#include "toolkit/base/win32_utf8.h"

namespace {

std::string row_text(const CursesWindow &state, int row) {
    char text[1024];
    curses_row_text(&state, row, text, sizeof(text));
    return text;
}

void write(const std::string &path, const std::string &text) {
    ASSERT_TRUE(fileio_write_whole_file(path, std::vector<unsigned char>(text.begin(), text.end())));
}

// Sends keys to whatever window has the focus now.
bool keys_to_focus(const std::string &keys) {
    bool ok = x_run("xdotool key --delay 60 " + keys);
    x_pump(300);
    return ok;
}

TEST(SecondaryWindowsFromMain, ShortcutsAndMenuOpenEachWindow) {
    FileioTempFolder folder;
    std::string program = folder.path();
    std::string data = folder.path() + "data\\";
    write(program + "changelog.txt", "Changelog of the test\n");
    write(program + "license.txt", "License of the test\n");
    ASSERT_TRUE(loaded_main_window_open(data, program));
    PreferenceStore store;
    preference_store_construct(&store);
    g_preferences = &store;
    write_preference_files();
    ASSERT_TRUE(load_preferences(false));
    std::string main_x = x_find_window(TEXT_MAIN_TITLE);
    ASSERT_FALSE(main_x.empty());

    // Ctrl+P: both preference files, side by side.
    ASSERT_TRUE(x_keys(main_x, "ctrl+p"));
    ASSERT_TRUE(x_pump_until([] { return g_preferences_window != nullptr; }));
    x_pump(300);
    EXPECT_EQ(row_text(g_default_prefs_curses_window, 1).rfind("// Welcome to Vorn", 0), 0u);
    EXPECT_EQ(row_text(g_user_prefs_curses_window, 0).rfind("{", 0), 0u);
    SystemBitmap *shot = x_screenshot("main_preferences");
    EXPECT_NE(shot, nullptr);
    system_bitmap_destroy(shot);
    // A key in the preferences window is its own: Ctrl+W closes it.
    ASSERT_TRUE(keys_to_focus("ctrl+w"));
    ASSERT_TRUE(x_pump_until([] { return g_preferences_window == nullptr; }));

    // Ctrl+F1: About; Escape closes it.
    ASSERT_TRUE(x_keys(main_x, "ctrl+F1"));
    ASSERT_TRUE(x_pump_until([] { return g_about_window != nullptr; }));
    x_pump(500);
    shot = x_screenshot("main_about");
    system_bitmap_destroy(shot);
    about_window_close(g_about_window);

    // Ctrl+F2: the changelog from the program folder.
    ASSERT_TRUE(x_keys(main_x, "ctrl+F2"));
    ASSERT_TRUE(x_pump_until([] { return g_changelog_window != nullptr; }));
    x_pump(300);
    EXPECT_EQ(row_text(g_changelog_curses_window, 0).rfind("Changelog of the test", 0), 0u);
    ASSERT_TRUE(keys_to_focus("ctrl+w"));
    ASSERT_TRUE(x_pump_until([] { return g_changelog_window == nullptr; }));

    // Help, License: the license from the program folder.
    // One xdotool call for both: the open menu runs its own loop until a
    // key chooses an item.
    ASSERT_TRUE(x_keys(main_x, "alt+h l"));
    ASSERT_TRUE(x_pump_until([] { return g_license_window != nullptr; }));
    Utf8String text;
    utf8_string_construct(&text);
    get_window_text_utf8(GetDlgItem(g_license_window->window, IDC_LICENSE_TEXT), &text);
    EXPECT_STREQ(utf8_string_get(&text), "License of the test\r\n");
    utf8_string_destroy(&text);
    shot = x_screenshot("main_license");
    system_bitmap_destroy(shot);
    license_window_free(g_license_window);

    loaded_main_window_close();
    g_preferences = nullptr;
    preference_store_destroy(&store);
}

} // namespace
