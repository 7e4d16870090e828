// The real main window with its twelve track panels and the waveform view,
// under Xvfb: slots are loaded by putting streams, peaks and times into the
// engine's own records (the feeder threads stopped, so nothing moves), then
// the screen is photographed and read back, and the scrollbar is driven with
// real mouse and key events through the X server.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "app/main_window.h"
#include "app/track_panel.h"
#include "app/waveform_window.h"
#include "engine/render_system.h"
#include "io/cache_stream.h"
#include "io/disk_io_manager.h"
#include "prefs/app_folders.h"
#include "tests/app/loaded_main_window.h"
#include "tests/app/x_driver.h"
#include "tests/fileio/fileio_test_files.h"
#include "toolkit/gui/scrollbar_geometry.h"
#include "toolkit/gui/skinned_scrollbar.h"

namespace {

std::string s_test_folder;
// The data folder (vorn.ini, vorn.db) of this process alone: the cases run
// side by side, each in a process of its own, and a library file shared by
// them could be held by one case while another's start waited on it.
FileioTempFolder *s_data_folder = nullptr;

std::string text_of(const StaticTextVwnd *item) {
    return item ? utf8_string_get(&item->text) : "<none>";
}

int item_width(const StaticTextVwnd *item) {
    return item->base.position.right - item->base.position.left;
}

POINT client_origin(HWND window) {
    POINT p = {0, 0};
    ClientToScreen(window, &p);
    return p;
}

int scroll_pos() {
    return waveform_scroll_pos();
}

// Counts pixels of one colour in a screen rectangle.
int count_rgb(const SystemBitmap *shot, int x0, int y0, int x1, int y1, unsigned rgb) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += x_rgb(shot, x, y) == rgb;
    return n;
}

// The lane column height at x of a row (pixels of the bar colour in the upper lane).
int lane_height(const SystemBitmap *shot, int x, int lane_top, unsigned bar) {
    return count_rgb(shot, x, lane_top, x + 1, lane_top + 51, bar);
}

class PanelsWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char folder[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, folder);
        s_test_folder = folder;
        s_data_folder = new FileioTempFolder();
        ASSERT_TRUE(loaded_main_window_open(s_data_folder->path(), "Z:" + std::string(VORN_PROGRAM_DIR) + "/"));
    }

    static void TearDownTestSuite() {
        loaded_main_window_close();
        delete s_data_folder;
        s_data_folder = nullptr;
    }
};

TEST_F(PanelsWindow, PanelsShowLabelsTimesTitlesAndArtists) {
    for (const SlotSetup &s : kLoadedSlots) {
        TrackPanel *panel = loaded_panel(s.is_deck, s.index);
        std::string name = std::string(s.is_deck ? "D" : "S") + std::to_string(s.index + 1);
        EXPECT_EQ(text_of(panel->label_item), name) << name;
        EXPECT_EQ(text_of(panel->time_item), s.time_text) << name;
        Utf8String cut;
        utf8_string_construct(&cut);
        utf8_string_set(&cut, s.title);
        cut_display_text(s.is_deck, &cut);
        fit_display_text(panel->title_font, item_width(panel->title_item), &cut);
        EXPECT_EQ(text_of(panel->title_item), utf8_string_get(&cut)) << name;
        utf8_string_set(&cut, s.artist);
        cut_display_text(s.is_deck, &cut);
        fit_display_text(panel->title_font, item_width(panel->artist_item), &cut);
        EXPECT_EQ(text_of(panel->artist_item), utf8_string_get(&cut)) << name;
        utf8_string_destroy(&cut);
    }
    TrackPanel *loading = loaded_panel(false, kLoadingSampler);
    EXPECT_EQ(text_of(loading->label_item), "S8 - loading");
    EXPECT_EQ(text_of(loading->title_item), "") << "no stream attached yet";
    // Unicode titles were cut on character boundaries and stay valid UTF-8.
    for (const std::string &t :
         {text_of(loaded_panel(true, 1)->title_item), text_of(loaded_panel(true, 1)->artist_item),
          text_of(loaded_panel(false, 1)->title_item)}) {
        EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, t.c_str(), -1, nullptr, 0), 0) << t;
        EXPECT_EQ(t.substr(t.size() - 3), "...") << t;
    }

    SystemBitmap *shot = x_screenshot("panels_loaded");
    ASSERT_NE(shot, nullptr);
    for (const SlotSetup &s : kLoadedSlots) {
        TrackPanel *panel = loaded_panel(s.is_deck, s.index);
        RECT r;
        GetClientRect(panel->window, &r);
        POINT o = client_origin(panel->window);
        std::string name = std::string(s.is_deck ? "D" : "S") + std::to_string(s.index + 1);
        // Label in its colour in rows 0-20, white time in rows 30-50, the grey
        // background between them, title and artist ink in rows 60-100.
        EXPECT_GT(count_rgb(shot, o.x, o.y, o.x + r.right, o.y + 20, 0x8080FF), 8) << name;
        EXPECT_GT(count_rgb(shot, o.x, o.y + 30, o.x + r.right, o.y + 50, 0xFFFFFF), 8) << name;
        EXPECT_EQ(count_rgb(shot, o.x, o.y + 21, o.x + r.right, o.y + 29, 0x333333), r.right * 8) << name;
        EXPECT_GT(r.right * 40 - count_rgb(shot, o.x, o.y + 60, o.x + r.right, o.y + 100, 0x333333), 8) << name;
    }
    system_bitmap_destroy(shot);
}

// A sampler title too wide for its panel shows its "..." inside the panel,
// and the longest time text is drawn with margins, in the smaller font when
// the large one would reach the edges.
TEST_F(PanelsWindow, WideTitleAndLongTimeStayInsideTheirMargins) {
    const int sampler = 3;
    Deck *deck = loaded_deck(false, sampler);
    TrackPanel *panel = loaded_panel(false, sampler);
    CRITICAL_SECTION *lock = render_system_feeder_lock(g_render_system, false);
    auto set_title = [&](const char *title) {
        EnterCriticalSection(lock);
        utf8_string_set(&deck->stream->title, title);
        LeaveCriticalSection(lock);
    };
    set_title("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"); // 30 bytes: no byte cut
    EnterCriticalSection(&deck->queue.deck_queue_lock);
    snprintf(deck->time_text, DECK_TIME_TEXT_SIZE, "%s", "00:00.000 / 10:00");
    LeaveCriticalSection(&deck->queue.deck_queue_lock);
    x_pump(300);

    std::string title = text_of(panel->title_item);
    ASSERT_GE(title.size(), 4u);
    EXPECT_EQ(title.substr(title.size() - 3), "...") << title;
    int width = 0, height = 0;
    cached_font_measure(panel->title_font, title.c_str(), &width, &height);
    EXPECT_LE(width, item_width(panel->title_item)) << title;
    EXPECT_EQ(text_of(panel->time_item), "00:00.000 / 10:00");
    cached_font_measure(panel->time_item->font, "00:00.000 / 10:00", &width, &height);
    EXPECT_LE(width, item_width(panel->time_item));

    // No ink within a few pixels of either side in the time and title rows.
    SystemBitmap *shot = x_screenshot("panels_wide_texts");
    ASSERT_NE(shot, nullptr);
    RECT r;
    GetClientRect(panel->window, &r);
    POINT o = client_origin(panel->window);
    const int edge = 3;
    for (int top : {30, 60}) {
        EXPECT_EQ(count_rgb(shot, o.x, o.y + top, o.x + edge, o.y + top + 20, 0x333333), edge * 20) << top;
        EXPECT_EQ(count_rgb(shot, o.x + r.right - edge, o.y + top, o.x + r.right, o.y + top + 20, 0x333333), edge * 20)
            << top;
    }
    EXPECT_GT(r.right * 20 - count_rgb(shot, o.x, o.y + 30, o.x + r.right, o.y + 50, 0x333333), 8);
    system_bitmap_destroy(shot);

    set_title(kLoadedSlots[7].title);
    EnterCriticalSection(&deck->queue.deck_queue_lock);
    snprintf(deck->time_text, DECK_TIME_TEXT_SIZE, "%s", kLoadedSlots[7].time_text);
    LeaveCriticalSection(&deck->queue.deck_queue_lock);
    x_pump(300);
}

TEST_F(PanelsWindow, PanelsFollowAttachUnloadAndResize) {
    // The pending sampler is attached: its marker goes within 333 ms, its
    // title shows within 50 ms more.
    TrackPanel *loading = loaded_panel(false, kLoadingSampler);
    CRITICAL_SECTION *lock = render_system_feeder_lock(g_render_system, false);
    EnterCriticalSection(lock);
    ReadyTrackEntry ready[8];
    int32_t taken = disk_io_take_ready(g_disk_io_manager, false, 8, ready, 8);
    CacheStream *stream = taken == 1 && ready[0].index == kLoadingSampler ? ready[0].stream : nullptr;
    Deck *deck = loaded_deck(false, kLoadingSampler);
    deck->stream = stream;
    deck->length_s = 4;
    LeaveCriticalSection(lock);
    ASSERT_NE(stream, nullptr);
    x_pump(450);
    EXPECT_EQ(text_of(loading->label_item), "S8");
    EXPECT_EQ(text_of(loading->title_item), "Still loading");

    // Unloading empties title and artist at the next tick.
    EnterCriticalSection(lock);
    deck->stream = nullptr;
    LeaveCriticalSection(lock);
    cache_stream_destroy(stream);
    x_pump(120);
    EXPECT_EQ(text_of(loading->title_item), "");
    EXPECT_EQ(text_of(loading->artist_item), "");

    // A wider main window: every item spans its panel's new width less the
    // margins, rows stay.
    RECT before;
    GetWindowRect(g_main_window->window, &before);
    SetWindowPos(g_main_window->window, nullptr, 0, 0, before.right - before.left + 80, before.bottom - before.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    x_pump(150);
    for (bool is_deck : {true, false}) {
        TrackPanel *panel = loaded_panel(is_deck, 0);
        RECT client;
        GetClientRect(panel->window, &client);
        StaticTextVwnd *items[4] = {panel->label_item, panel->time_item, panel->title_item, panel->artist_item};
        int tops[4] = {0, 30, 60, 80};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(items[i]->base.position.left, kTrackItemMargin) << i;
            EXPECT_EQ(items[i]->base.position.right, client.right - kTrackItemMargin) << i;
            EXPECT_EQ(items[i]->base.position.top, tops[i]) << i;
            EXPECT_EQ(items[i]->base.position.bottom, tops[i] + 20) << i;
        }
    }
    SystemBitmap *shot = x_screenshot("panels_resized");
    system_bitmap_destroy(shot);
    SetWindowPos(g_main_window->window, nullptr, 0, 0, before.right - before.left, before.bottom - before.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    x_pump(150);
}

TEST_F(PanelsWindow, WaveformRowsShowPeaksGuidesAndPositionLines) {
    HWND view = loaded_waveform_view();
    SendMessageA(view, WM_KEYDOWN, VK_HOME, 0);
    x_pump(150);
    RECT client;
    GetClientRect(view, &client);
    int width = client.right;
    POINT o = client_origin(view);
    SystemBitmap *shot = x_screenshot("waveform_rows");
    ASSERT_NE(shot, nullptr);
    for (const SlotSetup &s : kLoadedSlots) {
        int row = s.is_deck ? s.index : s.index + 4;
        int top = o.y + row * 100;
        if (row * 100 + 100 > client.bottom)
            continue; // below the view until it scrolls
        std::string name = std::string(s.is_deck ? "D" : "S") + std::to_string(s.index + 1);
        int columns = waveform_column_count((uint64_t)(s.length_s * 400) * 2, width);
        int x = waveform_position_x(columns, s.position_s, s.length_s);
        // The position line: 101 pixels of its colour in its column.
        EXPECT_EQ(count_rgb(shot, o.x + x, top, o.x + x + 1, top + 100, 0x8080FF), 100) << name << " x " << x;
        // The top guide line: one pixel drawn, eight skipped, from x 0.
        unsigned guide = x_rgb(shot, o.x, top);
        EXPECT_TRUE(guide == 0x454545 || guide == 0x5C5C5C) << name << std::hex << " guide " << guide;
        EXPECT_EQ(x_rgb(shot, o.x + 9, top), guide) << name;
    }
    // Loud bars stand tall, quiet ones low, mono lanes alike; row 0's top guide
    // is drawn once, row 1's twice (row 0's bottom line lies on it).
    int probe = width - 30;
    int loud = lane_height(shot, o.x + probe, o.y, 0x808080);
    int quiet = lane_height(shot, o.x + probe, o.y + 100, 0x808080);
    EXPECT_GE(loud, 38);
    EXPECT_LE(quiet, 6);
    EXPECT_EQ(lane_height(shot, o.x + probe, o.y + 200, 0x808080), lane_height(shot, o.x + probe, o.y + 253, 0x808080))
        << "mono";
    EXPECT_EQ(x_rgb(shot, o.x, o.y), 0x454545u);
    EXPECT_EQ(x_rgb(shot, o.x, o.y + 100), 0x5C5C5Cu);
    // The short sampler (300 pairs) draws one column per pair, none beyond.
    if (500 <= client.bottom) {
        EXPECT_GT(lane_height(shot, o.x + 299, o.y + 400, 0x808080), 20);
        EXPECT_EQ(lane_height(shot, o.x + 301, o.y + 400, 0x808080), 0);
    }
    system_bitmap_destroy(shot);
}

TEST_F(PanelsWindow, SelectionTurnsTheRowAndLabelRedAndReverseYellow) {
    HWND view = loaded_waveform_view();
    select_track_display(g_main_window, true, 3); // the backward six-channel deck
    x_pump(200);
    RECT client;
    GetClientRect(view, &client);
    POINT o = client_origin(view);
    SystemBitmap *shot = x_screenshot("selection_reverse");
    ASSERT_NE(shot, nullptr);
    int top = o.y + 300 - scroll_pos();
    int x = waveform_position_x(waveform_column_count(8000, client.right), 8.0, 10.0);
    EXPECT_EQ(count_rgb(shot, o.x + x, top, o.x + x + 1, top + 100, 0xFF0000), 100);
    EXPECT_GT(lane_height(shot, o.x + 40, top, 0xFFFF80), 20) << "selected and backward";
    TrackPanel *panel = loaded_panel(true, 3);
    RECT r;
    GetClientRect(panel->window, &r);
    POINT p = client_origin(panel->window);
    EXPECT_GT(count_rgb(shot, p.x, p.y, p.x + r.right, p.y + 20, 0xFF0000), 8) << "label red";
    system_bitmap_destroy(shot);

    select_track_display(g_main_window, true, 0);
    x_pump(200);
    shot = x_screenshot("selection_forward");
    ASSERT_NE(shot, nullptr);
    top = o.y - scroll_pos();
    EXPECT_GT(lane_height(shot, o.x + 40, top, 0xC0C0C0), 30) << "selected forward";
    system_bitmap_destroy(shot);
    clear_track_selection(g_main_window);
    x_pump(100);
}

// xdotool command text for a mouse action at a screen point.
std::string at(POINT p, const std::string &action) {
    return "xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + action;
}

TEST_F(PanelsWindow, ScrollbarFollowsWheelKeysArrowsPagingAndDrag) {
    HWND view = loaded_waveform_view();
    ASSERT_TRUE(skinned_scrollbar_is_shown(view));
    RECT client;
    GetClientRect(view, &client);
    int page = client.bottom, last = 1200 - (page - 1);
    POINT o = client_origin(view);
    POINT middle = {o.x + client.right / 2, o.y + client.bottom / 2};
    SendMessageA(view, WM_KEYDOWN, VK_HOME, 0);
    // The main dialog hands its focus to its first control, the view, which
    // then gets the wheel.
    SetFocus(g_main_window->window);
    ASSERT_EQ(GetFocus(), view);
    x_pump(100);
    ASSERT_EQ(scroll_pos(), 0);

    // The wheel: button 5 scrolls down a notch (100 pixels), button 4 up.
    ASSERT_TRUE(x_run(at(middle, "click 5")));
    x_pump(150);
    EXPECT_EQ(scroll_pos(), 100) << "wheel down";
    ASSERT_TRUE(x_run(at(middle, "click 4")));
    x_pump(150);
    EXPECT_EQ(scroll_pos(), 0) << "wheel up";

    // The six keys, through the program's keyboard handling.
    // Each key's step, then the bar's clamp to 0 .. 1200 - (page - 1).
    struct Key {
        const char *name;
        int vk;
    } keys[] = {{"Next", VK_NEXT}, {"Down", VK_DOWN},   {"Up", VK_UP},
                {"End", VK_END},   {"Prior", VK_PRIOR}, {"Home", VK_HOME}};
    int expected_pos = 0;
    for (const Key &k : keys) {
        switch (k.vk) {
        case VK_NEXT: expected_pos = expected_pos + page > 1200 ? 1200 : expected_pos + page; break;
        case VK_DOWN: expected_pos = expected_pos + 100 > 1200 ? 1200 : expected_pos + 100; break;
        case VK_UP: expected_pos = expected_pos - 100 < 0 ? 0 : expected_pos - 100; break;
        case VK_END: expected_pos = 1200; break;
        case VK_PRIOR: expected_pos = expected_pos - page < 0 ? 0 : expected_pos - page; break;
        default: expected_pos = 0; break;
        }
        expected_pos = scrollbar_clamp_position(0, 1200, page, expected_pos);
        ASSERT_TRUE(x_run(std::string("xdotool key ") + k.name));
        x_pump(150);
        EXPECT_EQ(scroll_pos(), expected_pos) << k.name;
    }

    RECT bar;
    ASSERT_TRUE(skinned_scrollbar_screen_rect(view, &bar));
    ScrollbarGeometry g;
    ASSERT_TRUE(skinned_scrollbar_geometry(view, &g));
    int bar_x = (bar.left + bar.right) / 2;
    // Arrows: one line (50 pixels) per click.
    ASSERT_TRUE(x_run(at({bar_x, bar.bottom - g.arrow_height / 2}, "click 1")));
    x_pump(150);
    EXPECT_EQ(scroll_pos(), 50) << "down arrow";
    ASSERT_TRUE(x_run(at({bar_x, bar.top + g.arrow_height / 2}, "click 1")));
    x_pump(150);
    EXPECT_EQ(scroll_pos(), 0) << "up arrow";
    // Paging: a click on the track below the thumb moves one page.
    ASSERT_TRUE(skinned_scrollbar_geometry(view, &g));
    ASSERT_TRUE(x_run(at({bar_x, bar.top + (g.thumb_bottom + g.track_bottom) / 2}, "click 1")));
    x_pump(150);
    // The view's own clamp (1200 - page) comes before the bar's.
    EXPECT_EQ(scroll_pos(), page < 1200 - page ? page : 1200 - page) << "page down";
    SystemBitmap *shot = x_screenshot("scrolled_page");
    system_bitmap_destroy(shot);
    ASSERT_TRUE(x_run(at({bar_x, bar.top + g.track_top + 2}, "click 1")));
    x_pump(150);
    EXPECT_EQ(scroll_pos(), 0) << "page up";

    // Thumb drag: press on the thumb, move 60 pixels down, release.
    ASSERT_TRUE(skinned_scrollbar_geometry(view, &g));
    int grab = bar.top + (g.thumb_top + g.thumb_bottom) / 2;
    ASSERT_TRUE(x_run(at({bar_x, grab}, "mousedown 1") + " && sleep 0.1 && xdotool mousemove " + std::to_string(bar_x) +
                      " " + std::to_string(grab + 30) + " && sleep 0.1 && xdotool mousemove " + std::to_string(bar_x) +
                      " " + std::to_string(grab + 60) + " && sleep 0.1 && xdotool mouseup 1"));
    x_pump(200);
    int expected = scrollbar_position_for_thumb(&g, 0, 1200, page, g.thumb_top + 60);
    EXPECT_NEAR(scroll_pos(), expected, 2) << "thumb drag";
    EXPECT_GT(scroll_pos(), 0);
    EXPECT_EQ(GetCapture(), nullptr) << "capture released";
    shot = x_screenshot("scrolled_drag");
    ASSERT_NE(shot, nullptr);
    // The picture moved with the bar: row 0's top guide is now above the view.
    int pos = scroll_pos();
    int row = pos / 100 + 1; // the first row whose top is inside the view
    EXPECT_EQ(x_rgb(shot, o.x, o.y + row * 100 - pos), row < 4 ? 0x5C5C5Cu : x_rgb(shot, o.x, o.y + row * 100 - pos));
    system_bitmap_destroy(shot);

    // Selecting sampler 8 scrolls its row to the top, as far as the clamp allows.
    select_track_display(g_main_window, false, 7);
    x_pump(100);
    EXPECT_EQ(scroll_pos(), 1100 < last ? 1100 : last);
    clear_track_selection(g_main_window);
    SendMessageA(view, WM_KEYDOWN, VK_HOME, 0);
    x_pump(100);
}

// The bar's picture in the screenshot: pixels of the up arrow cell.
unsigned bar_pixel(const SystemBitmap *shot, HWND view, int dx, int dy) {
    RECT bar;
    skinned_scrollbar_screen_rect(view, &bar);
    return x_rgb(shot, bar.left + dx, bar.top + dy);
}

void reload_skin_from(const std::string &program_folder) {
    scrollbar_skin_release();
    skinned_scrollbar_reset_themes();
    utf8_string_set(&g_program_folder, program_folder.c_str());
    RedrawWindow(loaded_waveform_view(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    x_pump(150);
}

TEST_F(PanelsWindow, ScrollbarSkinAndItsFallbacks) {
    HWND view = loaded_waveform_view();
    std::string program = "Z:" + std::string(VORN_PROGRAM_DIR) + "/";
    reload_skin_from(program);
    ScrollbarTheme theme;
    bool has_image = false;
    ASSERT_TRUE(skinned_scrollbar_theme(&theme, &has_image));
    EXPECT_TRUE(has_image);
    EXPECT_TRUE(theme.has_markers);
    ScrollbarGeometry g;
    ASSERT_TRUE(skinned_scrollbar_geometry(view, &g));
    SystemBitmap *shot = x_screenshot("scrollbar_skin");
    ASSERT_NE(shot, nullptr);
    // The skin's arrow cell: a dark square with a light arrow; its corner is 0x2A2A2A.
    EXPECT_EQ(bar_pixel(shot, view, 1, 1), 0x2A2A2Au);
    int thumb_middle = (g.thumb_top + g.thumb_bottom) / 2;
    EXPECT_NE(bar_pixel(shot, view, 8, thumb_middle), 0x202020u) << "the grip of the marked thumb";
    system_bitmap_destroy(shot);

    // No image: the system look (arrow buttons in the button face colour).
    reload_skin_from(s_test_folder + "\\no_skin_here\\");
    ASSERT_TRUE(skinned_scrollbar_theme(&theme, &has_image));
    EXPECT_FALSE(has_image);
    shot = x_screenshot("scrollbar_no_skin");
    ASSERT_NE(shot, nullptr);
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    unsigned face_rgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    EXPECT_EQ(bar_pixel(shot, view, g.width / 2, 3), face_rgb) << "system arrow button";
    system_bitmap_destroy(shot);

    // An image without its markers: drawn, with the fallback rows and heights.
    reload_skin_from(s_test_folder + "\\skin_no_markers\\");
    ASSERT_TRUE(skinned_scrollbar_theme(&theme, &has_image));
    EXPECT_TRUE(has_image);
    EXPECT_FALSE(theme.has_markers);
    EXPECT_EQ(theme.thumb_first_row, 116);
    shot = x_screenshot("scrollbar_no_markers");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(bar_pixel(shot, view, 1, 1), 0x2A2A2Au) << "arrow cells still come from the image";
    // The fallback grip comes from rows 140-157, plain background in this image.
    EXPECT_EQ(bar_pixel(shot, view, 8, thumb_middle), 0x202020u) << "the thumb comes from the fallback rows";
    system_bitmap_destroy(shot);
    reload_skin_from(program);
}

} // namespace
