/*
 * Helpers for a fixed-size dialog that keeps its record pointer in the dialog's user data and its
 * top-left corner in two .ini keys. Bind at WM_INITDIALOG, place once, save the position before
 * WM_NCDESTROY, then unbind.
 */
#include "app/secondary_window.h"

#include <stdio.h>

#include "prefs/app_folders.h"
#include "prefs/window_position_store.h"
#include "toolkit/gui/window_record.h"

void *secondary_window_bind(HWND dialog, UINT message, LPARAM lparam) {
    // Every message other than WM_INITDIALOG reaches window_record_get as 0.
    return window_record_get(dialog, message == WM_INITDIALOG ? message : 0, lparam);
}

bool secondary_window_unbind(HWND dialog, HWND *record_window) {
    // The user data is cleared first, so it is gone whichever way the result goes.
    window_record_clear(dialog);
    if (!*record_window)
        return false;
    *record_window = nullptr;
    return true;
}

void secondary_window_place(HWND dialog, const char *x_key, const char *y_key, int width, int height) {
    const char *ini = utf8_string_get(&g_ini_path);
    int x = ini_get_int(x_key, kIniFixedWndXDefault, ini);
    int y = ini_get_int(y_key, kIniFixedWndYDefault, ini);
    // With SWP_NOZORDER the insert-after handle is ignored, so null is enough.
    SetWindowPos(dialog, nullptr, x, y, width, height, SWP_NOACTIVATE | SWP_NOZORDER);
}

void secondary_window_save_position(HWND dialog, const char *x_key, const char *y_key) {
    RECT rect;
    // When the rectangle can't be read, nothing is written and the stored keys keep their values.
    if (!GetWindowRect(dialog, &rect))
        return;
    char text[32];
    const char *ini = utf8_string_get(&g_ini_path);
    // Thirty-two bytes hold any int in decimal with its sign.
    snprintf(text, sizeof(text), "%d", (int)rect.left);
    ini_write_string(x_key, text, ini);
    snprintf(text, sizeof(text), "%d", (int)rect.top);
    ini_write_string(y_key, text, ini);
}
