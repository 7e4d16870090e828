// The about window of the Help menu: a modeless dialog owned by the main
// window. User-interface thread.
#pragma once
#include <windows.h>

// Focuses the window when it is open, else creates and shows it.
void about_window_open(HWND owner);
