// The search window of the media library: a modeless dialog owned by the
// main window (template 125) with a text field (1013) and a result list
// (1011). User-interface thread.
#pragma once
#include <windows.h>

// Focuses the window when it is open, else creates and shows it.
void search_window_open(HWND owner);
// The open window, or null. The keyboard translator tries the search rows
// for messages of this window and its controls.
HWND search_window_handle();
// Runs the query of the text field (Enter in the field).
void search_window_run_query();
