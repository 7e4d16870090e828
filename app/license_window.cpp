// The license window.
#include "app/license_window.h"

#include <stdlib.h>
#include <string.h>

#include "app/secondary_window.h"
#include "fileio/file_reader.h"
#include "fileio/whole_file.h"
#include "prefs/app_folders.h"
#include "prefs/window_position_store.h"
#include "resources/resource_ids.h"
#include "toolkit/base/utf8.h"
#include "toolkit/base/win32_utf8.h"
#include "toolkit/gui/window_record.h"

LicenseWindow *g_license_window = nullptr;

static INT_PTR CALLBACK license_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

void license_window_open(HWND owner) {
    // With the window already open, focus goes to its text control instead of creating a second
    // window.
    if (g_license_window) {
        SetFocus(GetDlgItem(g_license_window->window, IDC_LICENSE_TEXT));
        return;
    }
    LicenseWindow *record = window_record_new<LicenseWindow>();
    if (!record)
        return;
    window_sizer_construct(&record->sizer);
    // Published before creation. It is reset, and the record freed, if CreateDialogParamW fails.
    g_license_window = record;
    HWND dialog = CreateDialogParamW(GetModuleHandleA(nullptr), MAKEINTRESOURCEW(IDD_LICENSE_WINDOW), owner,
                                     license_dialog_proc, (LPARAM)record);
    if (!dialog) {
        g_license_window = nullptr;
        window_sizer_destroy(&record->sizer);
        window_record_delete(record);
        return;
    }
    ShowWindow(dialog, SW_SHOW);
}

static void license_on_init(LicenseWindow *record) {
    HWND dialog = record->window;
    window_sizer_init(&record->sizer, dialog);
    window_sizer_add_window(&record->sizer, GetDlgItem(dialog, IDC_LICENSE_TEXT), 0, 0, 1, 1);
    secondary_window_place(dialog, kIniLicenseWndX, kIniLicenseWndY, kLicenseWidth, kLicenseHeight);
    Utf8String path;
    utf8_string_construct(&path);
    char *text = nullptr;
    // A missing or unreadable file leaves the control empty, without a message.
    if (utf8_string_set(&path, utf8_string_get(&g_program_folder)) && utf8_string_append(&path, "license.txt"))
        text = file_read_whole_text(utf8_string_get(&path), kSmallReadMode, kSmallReadBufferBytes,
                                    kSmallReadBufferCount, nullptr);
    utf8_string_destroy(&path);
    // Only a text that was read is passed through text_with_crlf_alloc. Both buffers are freed
    // after the control has taken a copy.
    char *shown = text ? text_with_crlf_alloc(text) : nullptr;
    HWND control = GetDlgItem(dialog, IDC_LICENSE_TEXT);
    // Focus is set before the text, and the selection is cleared after it.
    SetFocus(control);
    set_window_text_utf8(control, shown ? shown : "");
    // A start of -1 removes any selection, so the text is not shown highlighted once it has focus.
    SendMessageA(control, EM_SETSEL, (WPARAM)-1, 0);
    free(shown);
    free(text);
}

void license_window_free(LicenseWindow *record) {
    HWND window = record->window;
    record->window = nullptr;
    if (window)
        DestroyWindow(window);
    window_sizer_destroy(&record->sizer);
    if (g_license_window == record)
        g_license_window = nullptr;
    window_record_delete(record);
}

static INT_PTR CALLBACK license_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    LicenseWindow *record = (LicenseWindow *)secondary_window_bind(dialog, message, lparam);
    if (!record)
        return 0;
    switch (message) {
    case WM_INITDIALOG:
        record->window = dialog;
        license_on_init(record);
        return 0;
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED)
            window_sizer_on_resize(&record->sizer);
        return 0;
    case WM_CTLCOLORSTATIC:
        // Black text on white, not the grey of a read-only edit control.
        if ((HWND)lparam == GetDlgItem(dialog, IDC_LICENSE_TEXT)) {
            // Transparent text drawing lets the white brush show behind the characters.
            SetBkMode((HDC)wparam, TRANSPARENT);
            SetTextColor((HDC)wparam, RGB(0, 0, 0));
            // For this message, a dialog procedure returns the brush itself instead of setting
            // DWLP_MSGRESULT. Returning 0 for other controls leaves their default colours.
            return (INT_PTR)GetStockObject(WHITE_BRUSH);
        }
        return 0;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDCANCEL)
            license_window_free(record);
        return 0;
    // Only the position needs saving here, since this window runs no timer.
    case WM_DESTROY: secondary_window_save_position(dialog, kIniLicenseWndX, kIniLicenseWndY); return 0;
    case WM_NCDESTROY:
        // Destroyed with its owner rather than closed: the record goes too.
        if (secondary_window_unbind(dialog, &record->window))
            license_window_free(record);
        return 0;
    default: return 0;
    }
}
