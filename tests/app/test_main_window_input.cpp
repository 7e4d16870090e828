// Keys into the real main window and its search window through the X
// server: typed text outside ASCII reaches the search as its exact UTF-8,
// and a chord acts as the chord even when its modifier is let go before the
// busy window has handled the key.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/main_window.h"
#include "engine/render_system.h"
#include "io/cache_stream.h"
#include "library/library_search.h"
#include "library/media_library.h"
#include "app/search_window.h"
#include "resources/resource_ids.h"
#include "tests/app/loaded_main_window.h"
#include "tests/app/x_driver.h"
#include "tests/fileio/fileio_test_files.h"
#include "toolkit/base/win32_utf8.h"

namespace {

std::string s_box_caption;

int record_box(HWND, const char *, const char *caption, UINT) {
    s_box_caption = caption ? caption : "";
    return IDOK;
}

struct MainWindowInput : ::testing::Test {
    FileioTempFolder folder;
    std::string main_x;

    void SetUp() override {
        ASSERT_TRUE(loaded_main_window_open(folder.path() + "data\\", folder.path()));
        main_x = x_find_window(TEXT_MAIN_TITLE);
        ASSERT_FALSE(main_x.empty());
        g_message_box_function = record_box;
        s_box_caption.clear();
    }
    void TearDown() override {
        g_message_box_function = message_box_utf8_real;
        if (g_search_window)
            search_window_free(g_search_window);
        loaded_main_window_close();
    }
};

TEST_F(MainWindowInput, SearchFieldTakesTextOutsideAscii) {
    ASSERT_TRUE(x_keys(main_x, "ctrl+f"));
    ASSERT_TRUE(x_pump_until([] { return g_search_window != nullptr; }));
    std::string search_x;
    ASSERT_TRUE(x_pump_until([&] { return !(search_x = x_find_window(TEXT_SEARCH_TITLE)).empty(); }, 10000));
    x_pump(300);
    HWND edit = GetDlgItem(g_search_window->hwnd, IDC_SEARCH_TEXT);
    ASSERT_EQ(GetFocus(), edit);

    // ASCII comes through the X server; an accent, the euro sign, Greek,
    // CJK and an emoji (a surrogate pair) as the WM_CHAR units a keyboard
    // gives, which pass through the program's loop as the typed ones do.
    const std::string typed = "az";
    const std::string posted = "\xC3\xA9\xE2\x82\xAC\xCE\xA9\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80";
    ASSERT_TRUE(x_type(search_x, typed));
    ASSERT_TRUE(x_post_chars(edit, posted));
    Utf8String text;
    utf8_string_construct(&text);
    get_window_text_utf8(edit, &text);
    EXPECT_EQ(std::string(utf8_string_get(&text)), typed + posted);
    utf8_string_destroy(&text);

    // Enter runs the search for exactly that text.
    ASSERT_TRUE(x_keys(search_x, "Return"));
    ASSERT_NE(g_library_search, nullptr);
    EXPECT_EQ(std::string(utf8_string_get(&g_library_search->like_pattern)), "%" + typed + posted + "%");
    SystemBitmap *shot = x_screenshot("search_typed_utf8");
    system_bitmap_destroy(shot);
}

// The chord's keys are sent while this thread handles nothing, so the
// modifier is up again before the window reads the key; each row's plain
// key would do something else (select D3, start a hold, nothing).
TEST_F(MainWindowInput, ChordKeepsItsModifierOnABusyWindow) {
    struct Row {
        const char *name;
        const char *select; // the slot's key, pressed first
        const char *chord;  // xdotool keys: modifier down, key, modifier up
        bool (*acted)();
    };
    const Row rows[] = {
        {"Ctrl+F3 shows the version", "F1", "keydown ctrl key F3 keyup ctrl",
         [] { return s_box_caption == "Version details" && g_main_window->selected_index == 0; }},
        {"Ctrl+R turns D1", "F1", "keydown ctrl key r keyup ctrl",
         [] { return loaded_deck(true, 0)->stream->reverse; }},
        {"Ctrl+Z takes D4 to its start", "F4", "keydown ctrl key z keyup ctrl",
         [] { return !loaded_deck(true, 3)->stream->reverse && !g_render_system->hold_active; }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(x_keys(main_x, row.select));
        ASSERT_TRUE(x_run_busy("xdotool " + std::string(row.chord)));
        // Held long enough for the key-ups to be queued behind the key.
        Sleep(300);
        EXPECT_TRUE(x_pump_until(row.acted, 3000));
    }
}

// The rescan command shows its scan at once, whether it posted one or was
// refused because one already runs (the open's index build): the title
// says so and the item is greyed before the next timer, so a second command
// is never taken in silence. The timer brings both back once it has ended.
TEST_F(MainWindowInput, ScanCommandShowsTheScanAtOnce) {
    ASSERT_NE(g_media_library, nullptr);
    HWND main = g_main_window->window;
    const std::string scanning_title = std::string(TEXT_MAIN_TITLE) + " | Scanning media library paths";
    auto title = [&] {
        Utf8String text;
        utf8_string_construct(&text);
        get_window_text_utf8(main, &text);
        std::string result = utf8_string_get(&text);
        utf8_string_destroy(&text);
        return result;
    };
    auto greyed = [&] { return (GetMenuState(GetMenu(main), IDM_SCAN_LIBRARY, MF_BYCOMMAND) & MF_GRAYED) != 0; };
    ASSERT_TRUE(x_pump_until([] { return g_media_library->scanning.load() == 0; }, 10000));
    x_pump(200);
    ASSERT_FALSE(greyed());
    ASSERT_EQ(title(), TEXT_MAIN_TITLE);

    struct Row {
        const char *name;
        bool scan_running; // a scan the command finds under way
    } rows[] = {{"refused while a scan runs", true}, {"posted", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.scan_running)
            g_media_library->scanning = 1;
        // Handled here, with no message pumped: no timer can run between,
        // and the library's lock keeps a posted scan from ending meanwhile.
        EnterCriticalSection(&g_media_library->worker.lock);
        main_on_command(g_main_window, IDM_SCAN_LIBRARY);
        EXPECT_TRUE(greyed());
        EXPECT_EQ(title(), scanning_title);
        LeaveCriticalSection(&g_media_library->worker.lock);
        EXPECT_EQ(s_box_caption, "");
        if (row.scan_running)
            g_media_library->scanning = 0;
        EXPECT_TRUE(x_pump_until([&] { return !greyed() && title() == TEXT_MAIN_TITLE; }, 10000));
    }
}

} // namespace
