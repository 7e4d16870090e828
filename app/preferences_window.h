// The preferences window: the default preference file (read-only) and the
// user's file (editable, checked as JSON on save) side by side in two curses
// panes. A modeless dialog owned by the main window, one at a time; it only
// views and saves text, the running program's preferences stay as loaded.
// User-interface thread.
#pragma once
#include <windows.h>
#include "app/editor_panes.h"
#include "toolkit/gui/curses_window.h"
#include "toolkit/gui/vwnd_painter.h"
#include "toolkit/gui/window_sizer.h"

// Timer of the key pump, on the dialog.
constexpr UINT_PTR kPreferencesKeyTimer = 340;
constexpr int kPreferencesKeyTimerMs = 50;

struct PreferencesWindow {
    HWND window;              // the dialog, set at WM_INITDIALOG
    WindowSizer sizer;        // left pane on the left half, right pane on the right half
    VwndPainter painter;      // paints the dialog's background
    ViewerEditor viewer;      // left: preferences-default.txt
    PreferencesEditor editor; // right: preferences.txt
    bool closing;             // preferences_window_free is destroying it
};

// The open window's record; null while it is closed.
extern PreferencesWindow *g_preferences_window;
// The panes' window states: static, rebound to the new controls at each opening.
extern CursesWindow g_default_prefs_curses_window;
extern CursesWindow g_user_prefs_curses_window;

// Focuses the window when it is open; else builds the record and shows the
// dialog (template IDD_PREFERENCES_WINDOW of the program's module).
void preferences_window_open(HWND owner);
// Builds the record: no window, both panes on their curses states.
void preferences_window_construct(PreferencesWindow *record);
INT_PTR CALLBACK preferences_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The message handler behind the dialog procedure; always 0.
INT_PTR preferences_window_handle(PreferencesWindow *record, UINT message, WPARAM wparam, LPARAM lparam);
// Destroys the dialog (which saves its geometry), the panes and the record,
// and clears g_preferences_window.
void preferences_window_free(PreferencesWindow *record);
