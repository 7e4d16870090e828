// The preferences window: the two preference files side by side in text
// panes, a modeless dialog owned by the main window. User-interface thread.
#pragma once
#include <windows.h>

// Focuses the window when it is open, else creates and shows it.
void preferences_window_open(HWND owner);
