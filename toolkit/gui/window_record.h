// Every window's record on its HWND: the one way a window procedure finds
// its record, and the one way a record is allocated. User-interface thread.
#pragma once
#include <new>
#include <windows.h>

#include "toolkit/base/debug_check.h"

// A zeroed record (its constructor run, so a record holding editor objects
// gets their tables), or null when memory ran out; freed with
// window_record_delete.
template <typename Record> Record *window_record_new() {
    return new (std::nothrow) Record();
}
template <typename Record> void window_record_delete(Record *record) {
    delete record;
}

// The record bound to window. Before it is bound, the creating message
// binds it: WM_INITDIALOG with the record as lparam, or WM_NCCREATE /
// WM_CREATE with it as the creation parameter. Null until then.
inline void *window_record_get(HWND window, UINT message, LPARAM lparam) {
    DEBUG_CHECK(debug_thread_is_ui());
    void *record = (void *)GetWindowLongPtrW(window, GWLP_USERDATA);
    if (record || !lparam)
        return record;
    if (message == WM_INITDIALOG)
        record = (void *)lparam;
    else if (message == WM_NCCREATE || message == WM_CREATE)
        record = ((const CREATESTRUCTW *)lparam)->lpCreateParams;
    if (record)
        SetWindowLongPtrW(window, GWLP_USERDATA, (LONG_PTR)record);
    return record;
}

// Binds record to window outright (a record made during the creating message).
inline void window_record_set(HWND window, void *record) {
    SetWindowLongPtrW(window, GWLP_USERDATA, (LONG_PTR)record);
}

// Unbinds the record (at WM_NCDESTROY): later messages find none.
inline void window_record_clear(HWND window) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}
