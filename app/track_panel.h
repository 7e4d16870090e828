// Track panels: one small child dialog per deck and sampler showing its slot
// label (with " - loading" while a load is pending), the engine's time text,
// and the title and artist of the loaded track cut to fit. A panel takes no
// input; it refreshes itself from two timers. User-interface thread only.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "toolkit/gui/cached_font.h"
#include "toolkit/base/utf8_string.h"
#include "toolkit/gui/virtual_window.h"
#include "toolkit/gui/vwnd_painter.h"
#include "toolkit/gui/window_sizer.h"

enum {
    TRACK_PANEL_LOADING_TIMER = 120, // every 333 ms: the loading marker
    TRACK_PANEL_TEXT_TIMER = 121     // every 50 ms: time, title and artist
};

const uint32_t kTrackLabelColor = 0xFF8080FF;
const uint32_t kTrackLabelSelectedColor = 0xFFFF0000;
const uint32_t kTrackTextColor = 0xFFFFFFFF;
const uint32_t kTrackItemBackground = 0xFF333333;
const COLORREF kTrackPanelBackground = 0x333333;

struct TrackPanel {
    HWND window; // null until the dialog is bound to the record
    WindowSizer sizer;
    uint8_t is_deck;
    int32_t index;    // 0-3 for a deck, 0-7 for a sampler
    Utf8String label; // "D%d" or "S%d"
    uint8_t loading_marker_shown;
    VwndPainter painter;
    CachedFont *title_font; // title and artist
    CachedFont *label_font; // label and time
    VirtualWindow texts;    // covers the client area; owns the four items
    StaticTextVwnd *label_item, *time_item, *title_item, *artist_item;
    Utf8String scratch; // the cut title and artist are built here
};

// A record (allocated with malloc; the caller frees it after
// track_panel_destroy) with every other field empty; no window, no font.
// Null when memory ran out.
TrackPanel *track_panel_construct(bool is_deck, int index);
// Frees the fonts, the items and container, the painter's bitmap, the texts
// and the sizer's storage; the caller then frees the record. The window must
// be gone already. Null does nothing.
void track_panel_destroy(TrackPanel *panel);

// The dialog procedure: binds the record handed as the creation parameter at
// WM_INITDIALOG, then passes every message to track_panel_handle.
INT_PTR CALLBACK track_panel_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Always 0 (the dialog manager's default handling follows).
INT_PTR track_panel_handle(TrackPanel *panel, UINT message, WPARAM wparam);

void track_panel_init(TrackPanel *panel);
void track_panel_on_timer(TrackPanel *panel, UINT_PTR timer);
void track_panel_paint(TrackPanel *panel);

// The selection colour of the label (the main window's selection): red when
// selected, else the normal colour, on the item background; the label's
// rectangle is invalidated without erasing.
void track_panel_show_selected(TrackPanel *panel, bool selected);

// Pixels kept free on each side of every text item, so no text runs to the
// panel's edge.
constexpr int kTrackItemMargin = 6;

// Cuts a title or artist to what the panel shows: a deck panel keeps texts
// up to 55 bytes, a longer one its first 51 bytes (50 or 51 when a space
// stands there) and "..."; a sampler panel keeps up to 30 bytes, a longer
// one its first 26 bytes and "...". A cut that would fall inside a UTF-8
// character moves back to that character's start.
void cut_display_text(bool is_deck, Utf8String *text);
// Shortens a text wider than width pixels in font until it fits: characters
// go from before its "..." (which is added when missing), so the "..."
// always shows; at worst the text becomes "...". A text that fits stays.
void fit_display_text(CachedFont *font, int width, Utf8String *text);
