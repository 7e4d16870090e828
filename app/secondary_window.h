// What the About, changelog and license windows share: binding the record
// to its dialog, a fixed-size placement read from the .ini keys and written
// back when the window is destroyed. User-interface thread.
#pragma once
#include <windows.h>

// The record stored in the dialog's user data; at WM_INITDIALOG it is taken
// from lparam and stored (the caller then sets its window). Null, and the
// message is answered with 0, before that.
void *secondary_window_bind(HWND dialog, UINT message, LPARAM lparam);
// At WM_NCDESTROY: clears the dialog's user data. True when *record_window
// was still set, that is the window went down with its owner instead of
// through its close, which has cleared it: the caller then frees the record.
bool secondary_window_unbind(HWND dialog, HWND *record_window);
// Places the dialog at (x_key, y_key) of the .ini (defaults 0, 50) with a
// fixed size, without activating it or changing its order.
void secondary_window_place(HWND dialog, const char *x_key, const char *y_key, int width, int height);
// Writes the window rectangle's left and top edges to the two keys.
void secondary_window_save_position(HWND dialog, const char *x_key, const char *y_key);