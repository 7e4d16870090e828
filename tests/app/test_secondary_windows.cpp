// The About, changelog and license windows driven through the X server,
// screenshots under build/screenshots.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/about_window.h"
#include "app/changelog_window.h"
#include "app/license_window.h"
#include "prefs/app_folders.h"
#include "prefs/window_position_store.h"
#include "resources/resource_ids.h"
#include "tests/fileio/fileio_test_files.h"
#include "tests/toolkit/x_session.h"
#include "toolkit/base/win32_utf8.h"

namespace {

// The row as drawn in the character grid, so checks see what the window shows rather than the
// file. Callers test with rfind(text, 0) == 0, a starts-with test, since the row may carry
// trailing cells.
std::string row_text(const CursesWindow &state, int row) {
    char text[1024];
    curses_row_text(&state, row, text, sizeof(text));
    return text;
}

// Every shell request made during a test, recorded as "verb|file|parameters"; null parameters are
// stored as empty. SetUp clears it, so each test sees only its own calls.
std::vector<std::string> s_shell_calls;
// Stands in for the shell-execute hook so no program or browser starts. By the ShellExecute
// convention a result above 32 means success, hence 42.
HINSTANCE recording_shell(HWND, const char *verb, const char *file, const char *parameters, const char *, int) {
    s_shell_calls.push_back(std::string(verb) + "|" + file + "|" + (parameters ? parameters : ""));
    return (HINSTANCE)42;
}

// Each test gets a fresh temporary folder that serves as the program folder, the data folder and
// the ini location. changelog.txt, license.txt and the saved window positions all live there.
class SecondaryWindowTest : public ::testing::Test {
protected:
    FileioTempFolder folder;
    void SetUp() override {
        x_register_window_classes();
        // The program folder and the user folder are one folder here.
        utf8_string_set(&g_program_folder, folder.path().c_str());
        utf8_string_set(&g_data_folder, folder.path().c_str());
        // check_reopens_where_closed reads the saved positions back from this ini.
        utf8_string_set(&g_ini_path, (folder.path() + "vorn.ini").c_str());
        s_shell_calls.clear();
        g_shell_execute_function = recording_shell;
    }
    void TearDown() override {
        // The real shell function comes back first. Then any window a failed assertion left open
        // is freed, so the next test does not find a stale global window.
        g_shell_execute_function = shell_execute_utf8_real;
        if (g_about_window)
            about_window_close(g_about_window);
        if (g_changelog_window)
            changelog_window_free(g_changelog_window);
        if (g_license_window)
            license_window_free(g_license_window);
    }
    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
    // after a failed write.
    void write(const char *name, const std::string &text) {
        ASSERT_TRUE(fileio_write_whole_file(folder.file(name), std::vector<unsigned char>(text.begin(), text.end())));
    }
    // Polls the X server until a window with this title exists, with a limit of 10000, then pumps
    // messages a little longer. It returns "" on timeout, which callers assert against.
    std::string shown(const char *title) {
        std::string id;
        x_pump_until([&] { return !(id = x_find_window(title)).empty(); }, 10000);
        x_pump(200);
        return id;
    }
    // Moves a window as a user would have, closes it with close, and checks
    // the position comes back at the next opening.
    template <typename Close, typename Open, typename Window>
    void check_reopens_where_closed(Close close, Open open, Window window, const char *x_key, const char *y_key) {
        // SWP_NOSIZE makes the 0, 0 size be ignored, so this only moves the window to 210, 130.
        SetWindowPos(window(), nullptr, 210, 130, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        close();
        const char *ini = utf8_string_get(&g_ini_path);
        // The -1 default makes a missing key fail the check instead of passing as some default
        // position.
        EXPECT_EQ(ini_get_int(x_key, -1, ini), 210);
        EXPECT_EQ(ini_get_int(y_key, -1, ini), 130);
        open();
        // window() is called again after open() because it reads the global pointer, which close
        // and open change.
        ASSERT_TRUE(window());
        RECT rect;
        GetWindowRect(window(), &rect);
        EXPECT_EQ(rect.left, 210);
        EXPECT_EQ(rect.top, 130);
    }
};

// The topmost row of the frame bitmap holding a lit pixel; -1 when black.
int first_lit_row(const AboutWindow *about) {
    // Reads the frame bitmap in memory, not the screen. Rows go top-down, each scanned fully, and
    // 0xFFFFFF masks off the top byte so only the colour counts.
    for (int y = 0; y < kAboutFrameHeight; y++)
        for (int x = 0; x < kAboutFrameWidth; x += 1)
            if (system_bitmap_pixel(about->bitmap, x, y) & 0xFFFFFF)
                return y;
    return -1;
}

TEST_F(SecondaryWindowTest, AboutScrollsItsCredits) {
    about_window_open(nullptr);
    ASSERT_NE(g_about_window, nullptr);
    ASSERT_FALSE(shown("About Vorn").empty());
    RECT rect;
    GetWindowRect(g_about_window->window, &rect);
    // The outer window rectangle equals the frame size, so no border or caption is added around
    // the frame.
    EXPECT_EQ(rect.right - rect.left, kAboutFrameWidth);
    EXPECT_EQ(rect.bottom - rect.top, kAboutFrameHeight);

    // Wait for the first line to be well inside the frame, then compare two
    // moments: the text has moved up by as many pixels as the credits did.
    ASSERT_TRUE(x_pump_until([] { return g_about_window->credits.scroll_offset > 40; }, 10000));
    int offset1 = g_about_window->credits.scroll_offset, row1 = first_lit_row(g_about_window);
    std::string shot1 = x_screenshot_file("about_1");
    // At least 20 more pixels of scroll are needed before the second sample.
    ASSERT_TRUE(x_pump_until([&] { return g_about_window->credits.scroll_offset > offset1 + 20; }, 10000));
    int offset2 = g_about_window->credits.scroll_offset, row2 = first_lit_row(g_about_window);
    std::string shot2 = x_screenshot_file("about_2");
    ASSERT_GE(row1, 0);
    // The frame was drawn before the offset moved on, hence the 1.
    EXPECT_EQ(row1 - row2, offset2 - offset1);
    EXPECT_LT(row2, row1);

    // On the screen: black around the text, the two pictures differ.
    POINT origin = x_client_origin(g_about_window->window);
    // A point 2 pixels inside the client area's corner must be black in the second screenshot.
    EXPECT_EQ(x_pixel(shot2, origin.x + 2, origin.y + 2), 0x000000);
    std::string differing;
    // compare -metric AE prints the number of differing pixels on stderr, hence 2>&1. It exits
    // non-zero when the images differ, so "; true" keeps the command's status zero.
    ASSERT_TRUE(x_run("compare -metric AE " + shot1 + " " + shot2 + " null: 2>&1; true", &differing));
    // atol reads the leading pixel count of compare's output; more than 100 differing pixels means
    // the screen changed.
    EXPECT_GT(atol(differing.c_str()), 100) << differing;

    // A second open only focuses it; Escape closes it, and it comes back
    // where it was.
    AboutWindow *first = g_about_window;
    about_window_open(nullptr);
    // A second open must reuse the same window record, not make another.
    EXPECT_EQ(g_about_window, first);
    check_reopens_where_closed(
        [&] {
            std::string id = x_find_window("About Vorn");
            x_keys(id, "Escape");
            x_pump_until([] { return g_about_window == nullptr; });
            EXPECT_EQ(g_about_window, nullptr);
        },
        [&] {
            about_window_open(nullptr);
            shown("About Vorn");
        },
        [] { return g_about_window ? g_about_window->window : (HWND) nullptr; }, kIniAboutWndX, kIniAboutWndY);
}

TEST_F(SecondaryWindowTest, ChangelogShowsItsFileAndOpensOnlyWebLinks) {
    std::string text = "Vorn changelog\n"
                       "\n"
                       "1.04  Notes: https://example.org/vorn/notes\n"
                       "  run C:\\Windows\\notepad.exe or file:///etc/passwd or javascript:alert(1)\n"
                       "  \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC \xE6\x97\xA5\xE6\x9C\xAC\n";
    for (int i = 0; i < 80; i++)
        text += "line " + std::to_string(i) + "\n";
    write("changelog.txt", text);
    changelog_window_open(nullptr);
    ASSERT_NE(g_changelog_window, nullptr);
    std::string x_window = shown("Vorn changelog");
    ASSERT_FALSE(x_window.empty());
    HWND dialog = g_changelog_window->window;
    HWND control = GetDlgItem(dialog, IDC_CHANGELOG_TEXT);
    RECT rect;
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.right - rect.left, kChangelogWidth);
    EXPECT_EQ(rect.bottom - rect.top, kChangelogHeight);
    // The text control, not the dialog, must hold the focus on opening.
    EXPECT_EQ(GetFocus(), control);

    const CursesWindow &state = g_changelog_curses_window;
    EXPECT_EQ(row_text(state, 0).rfind("Vorn changelog", 0), 0u);
    EXPECT_EQ(row_text(state, 4).rfind("  \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC "
                                       "\xE6\x97\xA5\xE6\x9C\xAC",
                                       0),
              0u);
    x_screenshot_file("changelog_open");

    // Double-clicks on each word of the two link lines: only the web address
    // reaches the shell.
    POINT origin = x_client_origin(dialog);
    POINT control_origin = {0, 0};
    ClientToScreen(control, &control_origin);
    auto click_word = [&](int row, const char *word) {
        // The byte offset found in the row's text is used as the cell column; rows 2 and 3 are
        // ASCII, so the two agree. The click lands in the centre of that cell, and the final 2
        // makes it a double-click.
        size_t column = row_text(state, row).find(word);
        ASSERT_NE(column, std::string::npos) << word;
        x_click(control_origin.x + (int)column * state.cell_width + state.cell_width / 2,
                control_origin.y + row * state.cell_height + state.cell_height / 2, 2);
    };
    click_word(3, "C:\\Windows");
    click_word(3, "file:///");
    click_word(3, "javascript:");
    // The streamed message indexes the vector only when the check fails, and then the vector is
    // non-empty.
    EXPECT_TRUE(s_shell_calls.empty()) << s_shell_calls[0];
    click_word(2, "https://");
    ASSERT_EQ(s_shell_calls.size(), 1u);
    // The verb is "open", the parameters are empty, and the address runs to the end of the line.
    EXPECT_EQ(s_shell_calls[0], "open|https://example.org/vorn/notes|");
    (void)origin;

    // Keys move through the read-only text and edit nothing.
    ASSERT_TRUE(x_keys(x_window, "x BackSpace Return ctrl+End"));
    const TextEdit &viewer = g_changelog_window->viewer.text;
    EXPECT_EQ(viewer.cursor.line, viewer.line_count - 1);
    // A top line above 0 shows the view scrolled.
    EXPECT_GT(viewer.top_line, 0);
    EXPECT_EQ(row_text(state, state.rows - 2).rfind("line 79", 0), 0u) << row_text(state, state.rows - 2);
    // An unchanged first line shows the keys edited nothing.
    EXPECT_EQ(std::string(text_edit_line(&viewer, 0)), "Vorn changelog");
    x_screenshot_file("changelog_end");

    // Ctrl+W closes it; it reopens where it was.
    check_reopens_where_closed(
        [&] {
            x_keys(x_find_window("Vorn changelog"), "ctrl+w");
            x_pump_until([] { return g_changelog_window == nullptr; });
            EXPECT_EQ(g_changelog_window, nullptr);
        },
        [&] {
            changelog_window_open(nullptr);
            shown("Vorn changelog");
        },
        [] { return g_changelog_window ? g_changelog_window->window : (HWND) nullptr; }, kIniChangelogWndX,
        kIniChangelogWndY);
    // A missing file: an empty viewer, and no file made.
    changelog_window_free(g_changelog_window);
    // The file is deleted only after the window is freed.
    DeleteFileA(folder.file("changelog.txt").c_str());
    changelog_window_open(nullptr);
    ASSERT_NE(g_changelog_window, nullptr);
    // A missing file gives a viewer with one empty line.
    EXPECT_EQ(g_changelog_window->viewer.text.line_count, 1);
    // A size of -1 means the file is still absent, so opening does not create it.
    EXPECT_EQ(fileio_file_size(folder.file("changelog.txt")), -1);
}

TEST_F(SecondaryWindowTest, LicenseShowsItsFile) {
    // The file has bare \n line ends; the control is expected to hold \r\n, the line break an edit
    // control shows.
    std::string text = "Vorn license\n\nPermission is granted \xE2\x80\x94 \xCE\xB1\xCE\xB2\xCE\xB3.\nLast line\n";
    write("license.txt", text);
    license_window_open(nullptr);
    ASSERT_NE(g_license_window, nullptr);
    std::string x_window = shown("Vorn license");
    ASSERT_FALSE(x_window.empty());
    HWND control = GetDlgItem(g_license_window->window, IDC_LICENSE_TEXT);
    Utf8String shown_text;
    utf8_string_construct(&shown_text);
    get_window_text_utf8(control, &shown_text);
    EXPECT_STREQ(utf8_string_get(&shown_text),
                 "Vorn license\r\n\r\nPermission is granted \xE2\x80\x94 \xCE\xB1\xCE\xB2\xCE\xB3.\r\nLast line\r\n");
    utf8_string_destroy(&shown_text);
    DWORD start = 1, end = 1;
    SendMessageA(control, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
    // Equal start and end mean no text is selected after opening.
    EXPECT_EQ(start, end);
    RECT rect;
    GetWindowRect(g_license_window->window, &rect);
    EXPECT_EQ(rect.right - rect.left, kLicenseWidth);
    EXPECT_EQ(rect.bottom - rect.top, kLicenseHeight);

    std::string shot = x_screenshot_file("license_open");
    POINT origin = {0, 0};
    ClientToScreen(control, &origin);
    RECT client;
    GetClientRect(control, &client);
    // Black text on white: the right part of the first row is white.
    EXPECT_EQ(x_pixel(shot, origin.x + client.right / 2 + 60, origin.y + 8), 0xFFFFFF);

    LicenseWindow *first = g_license_window;
    license_window_open(nullptr);
    EXPECT_EQ(g_license_window, first);
    check_reopens_where_closed(
        [&] {
            // WM_COMMAND with IDCANCEL is handled synchronously by SendMessage, so the window is
            // gone without pumping.
            SendMessageA(g_license_window->window, WM_COMMAND, IDCANCEL, 0);
            EXPECT_EQ(g_license_window, nullptr);
        },
        [&] {
            license_window_open(nullptr);
            shown("Vorn license");
        },
        [] { return g_license_window ? g_license_window->window : (HWND) nullptr; }, kIniLicenseWndX, kIniLicenseWndY);

    // A missing file leaves the control empty, without a message.
    license_window_free(g_license_window);
    DeleteFileA(folder.file("license.txt").c_str());
    license_window_open(nullptr);
    ASSERT_NE(g_license_window, nullptr);
    // The buffer starts as "x", so passing requires the call to have written an empty string.
    char buffer[16] = "x";
    GetWindowTextA(GetDlgItem(g_license_window->window, IDC_LICENSE_TEXT), buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
}

} // namespace
