// The preferences window.
//
// Closing: the close box, Escape-free IDCANCEL and Ctrl+W in a pane (which
// posts IDCANCEL) all end in preferences_window_free. When the owner is
// destroyed first, the dialog goes down with it; its WM_DESTROY still saves
// the geometry and WM_NCDESTROY then frees the record, so no stale record
// stays behind in g_preferences_window.
#include "app/preferences_window.h"

#include <stdio.h>

#include "prefs/app_folders.h"
#include "prefs/preference_getters.h"
#include "prefs/preference_store.h"
#include "prefs/window_position_store.h"
#include "resources/resource_ids.h"
#include "toolkit/gui/window_record.h"

// The single open window's record. preferences_window_open tests it to refocus the open dialog
// instead of making a second one. free_record clears it only while it still points at the record
// being freed.
PreferencesWindow *g_preferences_window = nullptr;
// These curses states outlive every dialog: construct_states_once builds them once per process,
// and preferences_window_init binds them to each new dialog's controls.
CursesWindow g_default_prefs_curses_window;
CursesWindow g_user_prefs_curses_window;

// Background of the dialog around the panes: red 255, green 255, blue 128.
static const COLORREF kBackground = 0x80FFFF;

// A function-local flag keeps a reopening after a close from constructing the shared curses states
// a second time.
static void construct_states_once() {
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    curses_window_construct(&g_default_prefs_curses_window);
    curses_window_construct(&g_user_prefs_curses_window);
}

// Each pane editor is tied to its shared curses state here, before any dialog exists; the controls
// those states draw into are bound only at WM_INITDIALOG. closing starts false, so WM_NCDESTROY
// frees the record unless preferences_window_free is doing it.
void preferences_window_construct(PreferencesWindow *record) {
    construct_states_once();
    record->window = nullptr;
    record->closing = false;
    window_sizer_construct(&record->sizer);
    vwnd_painter_construct(&record->painter);
    curses_editor_construct(&record->viewer, &g_default_prefs_curses_window);
    curses_editor_construct(&record->editor, &g_user_prefs_curses_window);
}

void preferences_window_open(HWND owner) {
    if (g_preferences_window) {
        // Focusing the dialog itself would leave neither pane with the keys.
        HWND dialog = g_preferences_window->window;
        // When the focus is null or outside the dialog (for example in the main window), the pane
        // picked by the curses right-focus preference gets it; a pane that already has it keeps
        // it.
        HWND focus = GetFocus();
        if (!focus || !IsChild(dialog, focus))
            focus = GetDlgItem(dialog, get_pref_curses_right_focus() ? IDC_USER_PREFERENCES : IDC_DEFAULT_PREFERENCES);
        SetFocus(focus);
        return;
    }
    PreferencesWindow *record = window_record_new<PreferencesWindow>();
    if (!record)
        return;
    preferences_window_construct(record);
    // The global is set before the dialog is created, so it is already in place while the creation
    // messages run. When creation fails it is cleared again and the record deleted, leaving the
    // window closed.
    g_preferences_window = record;
    // The record travels as the creation parameter; preferences_dialog_proc takes it from lparam
    // at WM_INITDIALOG.
    HWND window = CreateDialogParamW(GetModuleHandleA(nullptr), MAKEINTRESOURCEW(IDD_PREFERENCES_WINDOW), owner,
                                     preferences_dialog_proc, (LPARAM)record);
    if (!window) {
        g_preferences_window = nullptr;
        window_record_delete(record);
        return;
    }
    ShowWindow(window, SW_SHOW);
}

// When preference_file_path cannot give the path, nothing is loaded, but the pane is still drawn
// and scrolled to its cursor.
static void load_pane(CursesTextEditor *pane, bool use_default) {
    Utf8String path;
    utf8_string_construct(&path);
    if (preference_file_path(&path, use_default))
        curses_editor_load_file(pane, utf8_string_get(&path));
    curses_editor_draw(pane);
    curses_editor_scroll_to_cursor(pane);
    utf8_string_destroy(&path);
}

// Runs at WM_INITDIALOG. The curses states are bound to this dialog's controls before either pane
// loads or draws. The sizer gives the left pane the horizontal span 0 to 0.5 and the right pane
// 0.5 to 1, both at full height.
static void preferences_window_init(PreferencesWindow *record) {
    HWND dialog = record->window;
    curses_window_bind(&g_default_prefs_curses_window, GetDlgItem(dialog, IDC_DEFAULT_PREFERENCES));
    curses_window_bind(&g_user_prefs_curses_window, GetDlgItem(dialog, IDC_USER_PREFERENCES));
    window_sizer_init(&record->sizer, dialog);
    window_sizer_add_window(&record->sizer, GetDlgItem(dialog, IDC_DEFAULT_PREFERENCES), 0.0f, 0.0f, 0.5f, 1.0f);
    window_sizer_add_window(&record->sizer, GetDlgItem(dialog, IDC_USER_PREFERENCES), 0.5f, 0.0f, 1.0f, 1.0f);

    const char *ini = utf8_string_get(&g_ini_path);
    int x = ini_get_int(kIniPreferencesWndX, kIniPreferencesWndXDefault, ini);
    int y = ini_get_int(kIniPreferencesWndY, kIniPreferencesWndYDefault, ini);
    int w = ini_get_int(kIniPreferencesWndW, kIniPreferencesWndWDefault, ini);
    int h = ini_get_int(kIniPreferencesWndH, kIniPreferencesWndHDefault, ini);
    // The saved values are outer width and height, the same measure preferences_window_save writes
    // from GetWindowRect.
    SetWindowPos(dialog, nullptr, x, y, w, h, SWP_NOACTIVATE | SWP_NOZORDER);

    record->viewer.owner_window = dialog;
    load_pane(&record->viewer, true);
    record->editor.owner_window = dialog;
    load_pane(&record->editor, false);

    SetFocus(GetDlgItem(dialog, get_pref_curses_right_focus() ? IDC_USER_PREFERENCES : IDC_DEFAULT_PREFERENCES));
    // The key pump: every kPreferencesKeyTimerMs (50 ms), WM_TIMER runs both panes' pending keys
    // until WM_DESTROY kills the timer.
    SetTimer(dialog, kPreferencesKeyTimer, kPreferencesKeyTimerMs, nullptr);
}

// 32 bytes hold any int in decimal: the longest, -2147483648, takes 11 characters plus the
// terminator.
static void write_int(const char *key, int value) {
    char text[32];
    snprintf(text, sizeof(text), "%d", value);
    ini_write_string(key, text, utf8_string_get(&g_ini_path));
}

// WM_DESTROY: unsaved edits are dropped without a question.
static void preferences_window_save(PreferencesWindow *record) {
    // The pump stops first, so no WM_TIMER runs keys in panes whose text is being cleared.
    KillTimer(record->window, kPreferencesKeyTimer);
    editor_clear(&record->viewer);
    editor_clear(&record->editor);
    RECT rect;
    // When GetWindowRect fails, the previous geometry stays in the .ini. Example: left 100 and
    // right 700 store a width of 600.
    if (GetWindowRect(record->window, &rect)) {
        write_int(kIniPreferencesWndX, rect.left);
        write_int(kIniPreferencesWndY, rect.top);
        write_int(kIniPreferencesWndW, rect.right - rect.left);
        write_int(kIniPreferencesWndH, rect.bottom - rect.top);
    }
}

static void free_record(PreferencesWindow *record) {
    // The global is cleared only while it names this record, so freeing a record never drops
    // another one that is open.
    if (g_preferences_window == record)
        g_preferences_window = nullptr;
    vwnd_painter_destroy(&record->painter);
    window_sizer_destroy(&record->sizer);
    window_record_delete(record); // the panes' destructors free their text
}

void preferences_window_free(PreferencesWindow *record) {
    // closing is set before DestroyWindow because WM_NCDESTROY arrives inside that call. With the
    // flag on, that handler skips free_record, and the record is freed exactly once, below.
    record->closing = true;
    if (record->window)
        DestroyWindow(record->window);
    free_record(record);
}

INT_PTR preferences_window_handle(PreferencesWindow *record, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: preferences_window_init(record); break;
    case WM_DESTROY: preferences_window_save(record); break;
    case WM_NCDESTROY:
        // When the owner's destruction took the dialog down, closing is still false, and the
        // record is freed here.
        window_record_clear(record->window);
        if (!record->closing)
            free_record(record);
        break;
    case WM_SIZE:
        // A minimized dialog has a zero client size; skipping the resize keeps the panes' layout
        // for the restore.
        if (wparam != SIZE_MINIMIZED)
            window_sizer_on_resize(&record->sizer);
        break;
    case WM_PAINT:
        // Begin and end with nothing between only fills the dialog's background with kBackground
        // around the panes.
        vwnd_painter_begin(&record->painter, record->window, kBackground);
        vwnd_painter_end(&record->painter);
        break;
    case WM_TIMER:
        if (wparam == kPreferencesKeyTimer) {
            curses_editor_run_keys(&record->viewer);
            curses_editor_run_keys(&record->editor);
        }
        break;
    case WM_COMMAND:
        // IDCANCEL comes from the dialog manager and from a pane's Ctrl+W; either one destroys the
        // dialog and frees the record.
        if (LOWORD(wparam) == IDCANCEL)
            preferences_window_free(record);
        break;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of an SC_ value, hence the 0xFFF0 mask before
        // comparing.
        if ((wparam & 0xFFF0) == SC_CLOSE)
            preferences_window_free(record);
        break;
    // The focus goes from the left pane to the right one. From anywhere else, the right pane or
    // nowhere, it goes to the left one.
    case kPaneSwitchMessage: {
        HWND left = GetDlgItem(record->window, IDC_DEFAULT_PREFERENCES);
        HWND right = GetDlgItem(record->window, IDC_USER_PREFERENCES);
        SetFocus(GetFocus() == left ? right : left);
        break;
    }
    default: break;
    }
    return 0;
}

INT_PTR CALLBACK preferences_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Only WM_INITDIALOG passes its own message, so the record is taken from lparam there. Every
    // other message passes 0 and gets the record already tied to the window, or null for messages
    // before WM_INITDIALOG and after WM_NCDESTROY.
    PreferencesWindow *record =
        (PreferencesWindow *)window_record_get(window, message == WM_INITDIALOG ? message : 0, lparam);
    if (record && message == WM_INITDIALOG)
        record->window = window;
    if (!record)
        return 0;
    // Worked out from the message alone, before the handler runs, because on SC_CLOSE the handler
    // frees the record.
    bool closes = message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE;
    preferences_window_handle(record, message, wparam, lparam);
    // The close box is handled here; the default would close a second time.
    return closes ? TRUE : 0;
}
