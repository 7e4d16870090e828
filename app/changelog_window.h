// The changelog window of the Help menu: a modeless dialog owned by the main
// window. User-interface thread.
#pragma once
#include <windows.h>

// Focuses the window when it is open, else creates and shows it.
void changelog_window_open(HWND owner);
