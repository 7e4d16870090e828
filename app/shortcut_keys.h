// The keyboard shortcuts: turns key messages for the main window (and its
// children) and for the search window into the program's commands before any
// window sees them. User-interface thread only.
#pragma once
#include <windows.h>

struct MainWindow;

// Greater than 0 when the message was a shortcut and is consumed (even when
// its action was skipped), 0 when it goes on to the dialogs.
int translate_shortcut_keys(const MSG *msg);

// The main window's rows on a given record; modifiers are SHORTCUT_* bits.
int main_window_shortcut(MainWindow *window, const MSG *msg, int modifiers);

enum {
    SHORTCUT_CTRL = 1,
    SHORTCUT_SHIFT = 2,
    SHORTCUT_ALT = 4
};

// The modifier and capture state, real by default; tests replace entries and
// call shortcut_calls_restore(). The modifiers are the thread's key state
// (GetKeyState): as they were when the message being handled was queued, so
// a chord whose modifier is let go before a busy window gets to its key
// still acts as the chord.
struct ShortcutCalls {
    SHORT(WINAPI *get_key_state)(int key);
    HWND(WINAPI *get_capture)(void);
};
extern ShortcutCalls g_shortcut_calls;
void shortcut_calls_restore();

// The modifiers down as of the message last taken from the queue, as
// SHORTCUT_* bits.
int shortcut_modifiers();

// A sampler's repeat count after R: a negative count becomes 0, then one
// more, at most 99.
int repeat_after_increment(int repeat);
