// The changelog window. Its viewer asks for every key itself, so Escape
// reaches the viewer and Ctrl+W (posted IDCANCEL) closes the window.
#include "app/changelog_window.h"

#include "app/secondary_window.h"
#include "prefs/app_folders.h"
#include "prefs/window_position_store.h"
#include "resources/resource_ids.h"
#include "toolkit/gui/window_record.h"

ChangelogWindow *g_changelog_window = nullptr;
// Outlives each window record. It is constructed once and bound again to each new text control.
CursesWindow g_changelog_curses_window;

static INT_PTR CALLBACK changelog_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

void changelog_window_open(HWND owner) {
    if (g_changelog_window) {
        SetFocus(GetDlgItem(g_changelog_window->window, IDC_CHANGELOG_TEXT));
        return;
    }
    // The static flag makes construction happen once per process; later openings reuse the state.
    static bool s_state_ready = false;
    if (!s_state_ready) {
        curses_window_construct(&g_changelog_curses_window);
        s_state_ready = true;
    }
    ChangelogWindow *record = window_record_new<ChangelogWindow>();
    if (!record)
        return;
    // Stays null until WM_INITDIALOG stores the dialog.
    record->window = nullptr;
    window_sizer_construct(&record->sizer);
    // The viewer is tied to the shared curses window before the dialog exists.
    curses_editor_construct(&record->viewer, &g_changelog_curses_window);
    g_changelog_window = record;
    HWND dialog = CreateDialogParamW(GetModuleHandleA(nullptr), MAKEINTRESOURCEW(IDD_CHANGELOG_WINDOW), owner,
                                     changelog_dialog_proc, (LPARAM)record);
    if (!dialog) {
        g_changelog_window = nullptr;
        window_sizer_destroy(&record->sizer);
        window_record_delete(record);
        return;
    }
    ShowWindow(dialog, SW_SHOW);
}

static void changelog_on_init(ChangelogWindow *record) {
    HWND dialog = record->window;
    HWND control = GetDlgItem(dialog, IDC_CHANGELOG_TEXT);
    // Bound first, because the draw and scroll at the end of this function go through this
    // control.
    curses_window_bind(&g_changelog_curses_window, control);
    window_sizer_init(&record->sizer, dialog);
    window_sizer_add_window(&record->sizer, control, 0, 0, 1, 1);
    secondary_window_place(dialog, kIniChangelogWndX, kIniChangelogWndY, kChangelogWidth, kChangelogHeight);
    // Lets the viewer's Ctrl+W and Ctrl+Tab reach this dialog. Ctrl+W arrives as the IDCANCEL
    // handled below.
    record->viewer.owner_window = dialog;
    Utf8String path;
    utf8_string_construct(&path);
    // The path is the program folder followed by changelog.txt. If building it fails, loading is
    // skipped and the viewer is drawn as it was constructed.
    if (utf8_string_set(&path, utf8_string_get(&g_program_folder)) && utf8_string_append(&path, "changelog.txt"))
        curses_editor_load_file(&record->viewer, utf8_string_get(&path));
    utf8_string_destroy(&path);
    curses_editor_draw(&record->viewer);
    curses_editor_scroll_to_cursor(&record->viewer);
    SetFocus(control);
    // Queued keys are handled every 50 ms, on this timer, by curses_editor_run_keys.
    SetTimer(dialog, kChangelogKeyTimer, kChangelogKeyTimerMs, nullptr);
}

void changelog_window_free(ChangelogWindow *record) {
    HWND window = record->window;
    record->window = nullptr;
    if (window)
        DestroyWindow(window);
    window_sizer_destroy(&record->sizer);
    if (g_changelog_window == record)
        g_changelog_window = nullptr;
    window_record_delete(record);
}

static INT_PTR CALLBACK changelog_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    ChangelogWindow *record = (ChangelogWindow *)secondary_window_bind(dialog, message, lparam);
    if (!record)
        return 0;
    switch (message) {
    case WM_INITDIALOG:
        record->window = dialog;
        changelog_on_init(record);
        return 0;
    case WM_TIMER:
        if (wparam == kChangelogKeyTimer)
            curses_editor_run_keys(&record->viewer);
        return 0;
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED)
            window_sizer_on_resize(&record->sizer);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDCANCEL)
            changelog_window_free(record);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are masked, as Windows requires. The title-bar close
        // frees the record the same way IDCANCEL does, and TRUE stops default processing.
        if ((wparam & 0xFFF0) == SC_CLOSE) {
            changelog_window_free(record);
            return TRUE;
        }
        return 0;
    case WM_DESTROY:
        KillTimer(dialog, kChangelogKeyTimer);
        // Empties the viewer's lines and undo history before the record holding it is freed.
        editor_clear(&record->viewer);
        secondary_window_save_position(dialog, kIniChangelogWndX, kIniChangelogWndY);
        return 0;
    case WM_NCDESTROY:
        // Destroyed with its owner rather than closed: the record goes too.
        if (secondary_window_unbind(dialog, &record->window))
            changelog_window_free(record);
        return 0;
    default: return 0;
    }
}
