// The changelog window of the Help menu: changelog.txt from the program
// folder in the read-only curses viewer. A modeless dialog owned by the main
// window, one at a time. User-interface thread.
#pragma once
#include <windows.h>
#include "toolkit/gui/window_sizer.h"
#include "app/editor_panes.h"
#include "toolkit/gui/curses_window.h"

constexpr UINT_PTR kChangelogKeyTimer = 331;
constexpr int kChangelogKeyTimerMs = 50;
constexpr int kChangelogWidth = 620;
constexpr int kChangelogHeight = 505;

struct ChangelogWindow {
    HWND window;
    WindowSizer sizer;   // keeps the text control covering the client area
    ViewerEditor viewer; // on g_changelog_curses_window
};

extern ChangelogWindow *g_changelog_window;
// The viewer's window state: static, rebound at each opening.
extern CursesWindow g_changelog_curses_window;

// Focuses the window when it is open, else creates and shows it.
void changelog_window_open(HWND owner);
// Destroys the window (which saves its position) and frees the record.
void changelog_window_free(ChangelogWindow *record);
