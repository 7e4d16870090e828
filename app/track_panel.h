// Placeholder track panel: a plain child dialog (template 124, class
// "track_superhost") per deck or sampler, holding the slot's place in the
// main window until the drawn panels replace it. User-interface thread.
#pragma once
#include <stdint.h>
#include <windows.h>

struct TrackPanel {
    HWND window; // null until the dialog is bound
    uint8_t is_deck;
    int32_t index;
    uint8_t selected; // the slot is the main window's selection
};

// A panel for a slot; no window yet.
TrackPanel *track_panel_construct(bool is_deck, int index);
// Frees what the panel holds (not the record, not the window).
void track_panel_destroy(TrackPanel *panel);
INT_PTR CALLBACK track_panel_dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Shows the slot label selected (red) or normal.
void track_panel_show_selected(TrackPanel *panel, bool selected);
