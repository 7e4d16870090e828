// WindowSizer: keeps child windows and windowless controls anchored to a
// window's client area. Each item remembers its rectangle at the time it was
// added; at a resize each edge moves by its factor times the change of the
// client width (left, right) or height (top, bottom). User-interface thread.
#pragma once
#include <windows.h>

#include "toolkit/gui/virtual_window.h"

struct WindowSizerItem {
    HWND window;                    // a child window, or null
    VirtualWindow *vwnd;            // a windowless control, or null
    RECT original;                  // the item's rectangle when added
    float left, top, right, bottom; // 0: the edge stays, 1: it follows the size change
};

struct WindowSizer {
    HWND window;
    RECT original_client; // the client area when the sizer was started
    WindowSizerItem *items;
    int count;
    int capacity;
};

void window_sizer_construct(WindowSizer *sizer);
// Frees the item list.
void window_sizer_destroy(WindowSizer *sizer);
// Starts on window: its current client area is the reference; forgets items.
void window_sizer_init(WindowSizer *sizer, HWND window);
// False (nothing added) when memory ran out.
bool window_sizer_add_vwnd(WindowSizer *sizer, VirtualWindow *vwnd, float left, float top, float right, float bottom);
bool window_sizer_add_window(WindowSizer *sizer, HWND child, float left, float top, float right, float bottom);
// Moves every item to the window's current client size.
void window_sizer_on_resize(WindowSizer *sizer);

// The rectangle of an item added at original while the client area was
// reference, now that it is current (rounded to whole pixels).
void window_sizer_compute(const WindowSizerItem *item, const RECT *reference, const RECT *current, RECT *out);
