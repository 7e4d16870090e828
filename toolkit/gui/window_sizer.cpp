/*
 * Keeps child windows and windowless controls anchored as their parent's client area resizes. Init
 * records the reference client rectangle. Each add stores an item's rectangle in client
 * coordinates in a doubling array. On a resize, each edge of each item moves by its factor times
 * the change in client width or height. Init resets the count, so items must be added after it.
 */
#include "toolkit/gui/window_sizer.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

// Zeroing leaves items null and count and capacity at zero, so the first add grows from nothing.
void window_sizer_construct(WindowSizer *sizer) {
    memset(sizer, 0, sizeof(*sizer));
}

void window_sizer_destroy(WindowSizer *sizer) {
    free(sizer->items);
    // Zeroing again lets a second destroy free a null list and lets the sizer be reused.
    window_sizer_construct(sizer);
}

void window_sizer_init(WindowSizer *sizer, HWND window) {
    sizer->window = window;
    // The buffer and capacity are kept, so later adds reuse the old memory.
    sizer->count = 0;
    GetClientRect(window, &sizer->original_client);
}

static bool window_sizer_add(WindowSizer *sizer, const WindowSizerItem *item) {
    if (sizer->count == sizer->capacity) {
        // Capacity goes 8, 16, 32 and so on.
        int capacity = sizer->capacity ? sizer->capacity * 2 : 8;
        WindowSizerItem *grown = (WindowSizerItem *)realloc(sizer->items, sizeof(*grown) * (size_t)capacity);
        // On failure the old list and count stay as they were.
        if (!grown)
            return false;
        sizer->items = grown;
        sizer->capacity = capacity;
    }
    sizer->items[sizer->count++] = *item;
    return true;
}

bool window_sizer_add_vwnd(WindowSizer *sizer, VirtualWindow *vwnd, float left, float top, float right, float bottom) {
    WindowSizerItem item = {nullptr, vwnd, vwnd->position, left, top, right, bottom};
    return window_sizer_add(sizer, &item);
}

bool window_sizer_add_window(WindowSizer *sizer, HWND child, float left, float top, float right, float bottom) {
    WindowSizerItem item = {child, nullptr, {0, 0, 0, 0}, left, top, right, bottom};
    GetWindowRect(child, &item.original);
    // The two corners are converted from screen coordinates to the parent's client coordinates.
    MapWindowPoints(HWND_DESKTOP, sizer->window, (POINT *)&item.original, 2);
    return window_sizer_add(sizer, &item);
}

void window_sizer_compute(const WindowSizerItem *item, const RECT *reference, const RECT *current, RECT *out) {
    // For example, if the width goes from 400 to 500, dw is 100, so a factor of 0.5 moves the edge
    // 50 pixels and a factor of 1 moves it 100.
    float dw = (float)((current->right - current->left) - (reference->right - reference->left));
    float dh = (float)((current->bottom - current->top) - (reference->bottom - reference->top));
    out->left = item->original.left + (LONG)lroundf(item->left * dw);
    out->top = item->original.top + (LONG)lroundf(item->top * dh);
    out->right = item->original.right + (LONG)lroundf(item->right * dw);
    out->bottom = item->original.bottom + (LONG)lroundf(item->bottom * dh);
}

void window_sizer_on_resize(WindowSizer *sizer) {
    // Does nothing before init, since construct leaves window null.
    if (!sizer->window)
        return;
    RECT current;
    GetClientRect(sizer->window, &current);
    for (int i = 0; i < sizer->count; i++) {
        const WindowSizerItem *item = &sizer->items[i];
        RECT r;
        window_sizer_compute(item, &sizer->original_client, &current, &r);
        // If an item has both fields set, the windowless control wins.
        if (item->vwnd)
            virtual_window_set_position(item->vwnd, &r);
        else if (item->window)
            SetWindowPos(item->window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
    }
}
