// The license window of the Help menu: license.txt from the program folder
// in a read-only edit control. A modeless dialog owned by the main window,
// one at a time. User-interface thread.
#pragma once
#include <windows.h>
#include "toolkit/gui/window_sizer.h"

constexpr int kLicenseWidth = 400;
constexpr int kLicenseHeight = 400;

struct LicenseWindow {
    HWND window;
    WindowSizer sizer; // keeps the text control covering the client area
};

extern LicenseWindow *g_license_window;

// Focuses the window when it is open, else creates and shows it.
void license_window_open(HWND owner);
// Destroys the window (which saves its position) and frees the record.
void license_window_free(LicenseWindow *record);
