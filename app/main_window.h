// The main window: a modeless dialog (template 107, class "vorn_superhost")
// that hosts the track panels and the waveform view over the subsystems the
// program entry built before it, and carries out every menu command.
// User-interface thread only.
#pragma once
#include <stdint.h>
#include <windows.h>
#include "toolkit/base/utf8_string.h"

struct RenderSystem;
struct Subsystems;
struct TrackPanel;

// Owned panels in slot order.
struct TrackPanelList {
    TrackPanel **items;
    int count;
    int capacity;
};

// The slot a Z or X hold started on, so that its release reaches that slot
// whatever is selected when the key comes up.
struct HeldSlot {
    uint8_t active;
    uint8_t is_deck;
    int32_t index;
    WPARAM key; // 'Z' or 'X'
};

struct MainWindow {
    HWND window;                      // set at WM_INITDIALOG
    int32_t left, top, width, height; // last normal outer rectangle, screen pixels
    HMENU menu;
    TrackPanelList deck_panels;    // 4, index order
    TrackPanelList sampler_panels; // 8, index order
    uint8_t selection_active;
    uint8_t selected_is_deck; // 1 deck, 0 sampler
    int32_t selected_index;
    uint8_t scan_indicator_shown; // the title carries the scan suffix
    Utf8String title;
    HeldSlot held;
    Subsystems *subsystems; // what the window plays and searches; the entry's, outlives the window
};

// The program's one main window record; null before the entry makes it and
// after it is freed.
extern MainWindow *g_main_window;

// Every field zero or empty except selected_is_deck (1) and the subsystems
// (may be null where a test runs the window without them); no window.
void main_window_construct(MainWindow *window, Subsystems *subsystems = nullptr);
// Frees the panels, destroys the window when it still exists and frees the
// members; the caller frees the record.
void main_window_destroy(MainWindow *window);

// The dialog procedure; the creation parameter is the MainWindow.
INT_PTR CALLBACK main_dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR main_on_message(MainWindow *window, UINT message, WPARAM wparam, LPARAM lparam);

// The handlers the dialog procedure calls.
void main_on_init(MainWindow *window);
void main_on_size(MainWindow *window, WPARAM size_type);
void main_on_move(MainWindow *window, LPARAM position);
void main_on_destroy(MainWindow *window);
void main_on_command(MainWindow *window, int id);
void main_on_timer(MainWindow *window, WPARAM timer_id);
// The window lost the activation: a running hold ends.
void main_on_deactivate(MainWindow *window);

// The load command of one slot: confirmation while it plays, the open-file
// dialog, then unload and queue the load.
void confirm_and_load_track(MainWindow *window, bool is_deck, int index);
// Marks the slot selected (and its panel label), or clears the selection.
void select_track_display(MainWindow *window, bool is_deck, int index);
void clear_track_selection(MainWindow *window);
void open_search_window(MainWindow *window);
// Exit: asks while a deck or sampler plays; true when the window was destroyed.
bool main_window_exit(MainWindow *window);
// True when any deck or sampler of system plays; null has none.
bool any_slot_playing(const RenderSystem *system);

// The "Version details" text.
void format_version_text(char *text, int byte_count);

// The timer of the main window and its period.
constexpr UINT_PTR kMainTimerId = 300;
constexpr UINT kMainTimerMs = 50;
