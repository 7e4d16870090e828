// Placeholder waveform view: the window procedure of the class
// "waveform_superhost" (dialog item 1003 of the main window). Like the real
// view it owns the peak store for as long as it exists. User-interface thread.
#pragma once
#include <windows.h>

LRESULT CALLBACK waveform_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Scrolls the view to a slot's row.
void waveform_scroll_to_slot(bool is_deck, int index);
// Deletes the scrollbar skin when one was loaded (main window's destruction).
void scrollbar_skin_release();
