// The real main window with its twelve track panels and the waveform view,
// under Xvfb: slots are loaded by putting streams, peaks and times into the
// engine's own records (the feeder threads stopped, so nothing moves), then
// the screen is photographed and read back, and the scrollbar is driven with
// real mouse and key events through the X server.
#include <gtest/gtest.h>

#include <objbase.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program_entry.h"
#include "app/track_panel.h"
#include "app/waveform_window.h"
#include "app/window_classes.h"
#include "engine/render_system.h"
#include "io/cache_stream.h"
#include "io/disk_io_manager.h"
#include "io/peak_store.h"
#include "pluginhost/service_registry.h"
#include "plugin_api/audio_streamer.h"
#include "plugin_api/service_records.h"
#include "prefs/app_folders.h"
#include "resources/resource_ids.h"
#include "tests/app/x_driver.h"
#include "toolkit/scrollbar_geometry.h"
#include "toolkit/skinned_scrollbar.h"

namespace {

// An audio output that opens and never calls back: no sound, no moving positions.
class SilentStreamer final : public AudioStreamer {
public:
    void Destroy(int) override {
        delete this;
    }
    bool Open() override {
        open_ = true;
        return true;
    }
    void Close() override {
        open_ = false;
    }
    void SetRenderCallback(RenderCallback) override {}
    bool IsOpen() override {
        return open_;
    }
    double GetSampleRate() override {
        return 48000;
    }
    int GetChannelCount() override {
        return 2;
    }

private:
    bool open_ = false;
};

AudioStreamer *create_silent_streamer() {
    return new SilentStreamer();
}
AudioStreamerServiceRecord s_streamer_record = {create_silent_streamer};

struct SlotSetup {
    bool is_deck;
    int index;
    const char *title;
    const char *artist;
    double length_s;
    double position_s;
    int channels;
    float first, second; // peak levels of the two lanes
    bool reverse;
    int repeat;
    const char *time_text;
};

const char kGreekTitle[] = "\xCE\x94\xCE\xBF\xCE\xBA\xCE\xB9\xCE\xBC\xCE\xB1\xCF\x83\xCF\x84\xCE\xB9\xCE\xBA\xCF\x8C "
                           "\xCF\x84\xCF\x81\xCE\xB1\xCE\xB3\xCE\xBF\xCF\x8D\xCE\xB4\xCE\xB9 \xCE\xBC\xCE\xB5 "
                           "\xCE\xBC\xCE\xB1\xCE\xBA\xCF\x81\xCF\x8D \xCF\x84\xCE\xAF\xCF\x84\xCE\xBB\xCE\xBF";
const char kJapaneseArtist[] = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE3\x81\xAE\xE3\x82\xA2\xE3\x83\xBC\xE3\x83"
                               "\x86\xE3\x82\xA3\xE3\x82\xB9\xE3\x83\x88\xE3\x81\xA8\xE3\x81\x9D\xE3\x81\xAE\xE4"
                               "\xBB\xB2\xE9\x96\x93\xE3\x81\x9F\xE3\x81\xA1\xE3\x81\xAE\xE6\xAD\x8C";
const char kEmojiTitle[] = "Drums \xF0\x9F\xA5\x81 and bells \xF0\x9F\x94\x94\xF0\x9F\x94\x94 loop";

const SlotSetup kSlots[] = {
    {true, 0, "Loud track", "Artist One", 10, 7.5, 2, 0.9f, 0.8f, false, 0, "00:07"},
    {true, 1, kGreekTitle, kJapaneseArtist, 10, 2.5, 2, 0.1f, 0.08f, false, 0, "00:02"},
    {true, 2, "Mono track", "Mono Artist", 10, 5.0, 1, 0.6f, 0.6f, false, 0, "00:05"},
    {true, 3, "Six channels backward", "Surround", 10, 8.0, 6, 0.5f, 0.4f, true, 0, "-00:02"},
    {false, 0, "Short hit", "Kit", 0.75, 0.375, 2, 0.7f, 0.7f, false, 0, "00:00"},
    {false, 1, kEmojiTitle, "Loops", 4, 1.0, 2, 0.5f, 0.5f, false, -1, "00:01"},
    {false, 2, "Three times", "Loops", 4, 2.0, 2, 0.5f, 0.5f, false, 3, "00:02"},
    {false, 3, "S4 sample", "", 4, 0, 2, 0.3f, 0.3f, false, 0, "00:00"},
    {false, 4, "S5 sample", "", 4, 0, 2, 0.3f, 0.3f, false, 0, "00:00"},
    {false, 5, "S6 sample", "", 4, 0, 2, 0.3f, 0.3f, false, 0, "00:00"},
    {false, 6, "S7 sample", "", 4, 0, 2, 0.3f, 0.3f, false, 0, "00:00"},
};
const int kLoadingSampler = 7; // S8: its load waits in the ready map

std::string s_test_folder;

Deck *deck_of(bool is_deck, int index) {
    DeckList *list = is_deck ? &g_render_system->decks : &g_render_system->samplers;
    return list->items[index];
}

CacheStream *make_stream(const SlotSetup &s, int number) {
    std::string path = s_test_folder + "\\panel_cache_" + std::to_string(number);
    CacheStream *stream = cache_stream_construct(path.c_str(), nullptr, "source.wav", s.channels, 48000);
    if (!stream)
        return nullptr;
    utf8_string_set(&stream->title, s.title);
    utf8_string_set(&stream->artist, s.artist);
    stream->reverse = s.reverse;
    return stream;
}

void load_slot(const SlotSetup &s, int number) {
    Deck *deck = deck_of(s.is_deck, s.index);
    CacheStream *stream = make_stream(s, number);
    ASSERT_NE(stream, nullptr);
    // 400 pairs a second, with a gentle rise so columns differ a little.
    int pairs = (int)(s.length_s * 400);
    peak_store_reserve(g_peak_store, (uint64_t)pairs * 8, s.is_deck, s.index);
    for (int i = 0; i < pairs; i++) {
        float wobble = 1.0f - 0.05f * (float)((i / 40) % 3);
        peak_store_append(g_peak_store, s.first * wobble, s.second * wobble, s.is_deck, s.index);
    }
    peak_store_show(g_peak_store, s.is_deck, s.index);
    CRITICAL_SECTION *lock = render_system_feeder_lock(g_render_system, s.is_deck);
    EnterCriticalSection(lock);
    deck->stream = stream;
    deck->length_s = s.length_s;
    deck->channels = s.channels;
    LeaveCriticalSection(lock);
    EnterCriticalSection(&deck->queue.deck_queue_lock);
    snprintf(deck->time_text, DECK_TIME_TEXT_SIZE, "%s", s.time_text);
    deck->shown_position_s = s.position_s;
    LeaveCriticalSection(&deck->queue.deck_queue_lock);
    deck->repeat = s.repeat;
}

std::string text_of(const StaticTextVwnd *item) {
    return item ? utf8_string_get(&item->text) : "<none>";
}

TrackPanel *panel_of(bool is_deck, int index) {
    TrackPanelList *list = is_deck ? &g_main_window->deck_panels : &g_main_window->sampler_panels;
    return list->items[index];
}

HWND view_window() {
    return GetDlgItem(g_main_window->window, IDC_WAVEFORM);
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
        std::string data = s_test_folder + "\\panels_window_data\\";
        CreateDirectoryA(data.c_str(), nullptr);
        utf8_string_set(&g_data_folder, data.c_str());
        utf8_string_set(&g_ini_path, (data + "vorn.ini").c_str());
        DeleteFileA((data + "vorn.ini").c_str());
        utf8_string_set(&g_program_folder, ("Z:" + std::string(VORN_PROGRAM_DIR) + "/").c_str());
        g_instance = GetModuleHandleA(nullptr);
        CoInitialize(nullptr);
        register_window_classes(g_instance);
        register_service("audio_streamer", &s_streamer_record);
        g_main_window = (MainWindow *)malloc(sizeof(MainWindow));
        main_window_construct(g_main_window);
        CreateDialogParamA(g_instance, MAKEINTRESOURCEA(IDD_MAIN_WINDOW), GetDesktopWindow(), main_dialog_proc,
                           (LPARAM)g_main_window);
        ASSERT_NE(g_main_window->window, nullptr);
        ASSERT_NE(g_render_system, nullptr);
        ASSERT_NE(g_disk_io_manager, nullptr);
        // Nothing may move while the screen is read: no feeder attaches or fills.
        render_system_stop_threads(g_render_system);
        int number = 0;
        for (const SlotSetup &s : kSlots)
            load_slot(s, number++);
        SlotSetup loading = {false, kLoadingSampler, "Still loading", "", 4, 0, 2, 0.3f, 0.3f, false, 0, ""};
        CacheStream *pending = make_stream(loading, number++);
        EnterCriticalSection(&g_disk_io_manager->job_list_lock);
        sorted_array_insert(&g_disk_io_manager->ready_samplers, (void *)(intptr_t)kLoadingSampler, pending);
        LeaveCriticalSection(&g_disk_io_manager->job_list_lock);
        SetForegroundWindow(g_main_window->window);
        x_pump(800); // timers 120 (333 ms) and 121 (50 ms) have run
    }

    static void TearDownTestSuite() {
        if (g_main_window) {
            SendMessageA(g_main_window->window, WM_COMMAND, 40001, 0);
            x_pump(100);
            main_window_destroy(g_main_window);
            free(g_main_window);
            g_main_window = nullptr;
        }
        service_registry_clear();
        CoUninitialize();
    }
};

TEST_F(PanelsWindow, PanelsShowLabelsTimesTitlesAndArtists) {
    for (const SlotSetup &s : kSlots) {
        TrackPanel *panel = panel_of(s.is_deck, s.index);
        std::string name = std::string(s.is_deck ? "D" : "S") + std::to_string(s.index + 1);
        EXPECT_EQ(text_of(panel->label_item), name) << name;
        EXPECT_EQ(text_of(panel->time_item), s.time_text) << name;
        Utf8String cut;
        utf8_string_construct(&cut);
        utf8_string_set(&cut, s.title);
        cut_display_text(s.is_deck, &cut);
        EXPECT_EQ(text_of(panel->title_item), utf8_string_get(&cut)) << name;
        utf8_string_set(&cut, s.artist);
        cut_display_text(s.is_deck, &cut);
        EXPECT_EQ(text_of(panel->artist_item), utf8_string_get(&cut)) << name;
        utf8_string_destroy(&cut);
    }
    TrackPanel *loading = panel_of(false, kLoadingSampler);
    EXPECT_EQ(text_of(loading->label_item), "S8 - loading");
    EXPECT_EQ(text_of(loading->title_item), "") << "no stream attached yet";
    // Unicode titles were cut on character boundaries and stay valid UTF-8.
    for (const std::string &t : {text_of(panel_of(true, 1)->title_item), text_of(panel_of(true, 1)->artist_item),
                                 text_of(panel_of(false, 1)->title_item)}) {
        EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, t.c_str(), -1, nullptr, 0), 0) << t;
        EXPECT_EQ(t.substr(t.size() - 3), "...") << t;
    }

    SystemBitmap *shot = x_screenshot("panels_loaded");
    ASSERT_NE(shot, nullptr);
    for (const SlotSetup &s : kSlots) {
        TrackPanel *panel = panel_of(s.is_deck, s.index);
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

TEST_F(PanelsWindow, WaveformRowsShowPeaksGuidesAndPositionLines) {
    HWND view = view_window();
    SendMessageA(view, WM_KEYDOWN, VK_HOME, 0);
    x_pump(150);
    RECT client;
    GetClientRect(view, &client);
    int width = client.right;
    POINT o = client_origin(view);
    SystemBitmap *shot = x_screenshot("waveform_rows");
    ASSERT_NE(shot, nullptr);
    for (const SlotSetup &s : kSlots) {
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
    HWND view = view_window();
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
    TrackPanel *panel = panel_of(true, 3);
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
    HWND view = view_window();
    ASSERT_TRUE(skinned_scrollbar_is_shown(view));
    RECT client;
    GetClientRect(view, &client);
    int page = client.bottom, last = 1200 - (page - 1);
    POINT o = client_origin(view);
    POINT middle = {o.x + client.right / 2, o.y + client.bottom / 2};
    SendMessageA(view, WM_KEYDOWN, VK_HOME, 0);
    SetFocus(view);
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
    RedrawWindow(view_window(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    x_pump(150);
}

TEST_F(PanelsWindow, ScrollbarSkinAndItsFallbacks) {
    HWND view = view_window();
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
