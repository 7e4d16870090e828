/*
 * Keeps a back buffer between WM_PAINT messages. Each paint calls begin, then paint_children, then
 * end. Begin calls BeginPaint and sizes the bitmap to the client area, filling it when it is new,
 * resized or given a new background. paint_children repaints every control after such a fill, or
 * only the stale part otherwise. End copies the invalid rectangle and calls EndPaint.
 */
#include "toolkit/gui/vwnd_painter.h"

#include "toolkit/gui/bitmap_draw.h"

void vwnd_painter_construct(VwndPainter *painter) {
    painter->bitmap = nullptr;
    painter->window = nullptr;
    painter->dc = nullptr;
    painter->background = 0;
    painter->fresh = false;
}

void vwnd_painter_destroy(VwndPainter *painter) {
    system_bitmap_destroy(painter->bitmap);
    painter->bitmap = nullptr;
}

SystemBitmap *vwnd_painter_begin(VwndPainter *painter, HWND window, COLORREF background) {
    painter->window = window;
    // BeginPaint comes before any early return, so end must follow even when null is returned.
    painter->dc = BeginPaint(window, &painter->paint);
    RECT client;
    GetClientRect(window, &client);
    int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0)
        return nullptr;
    // Converts a COLORREF (0x00BBGGRR) to opaque 0xAARRGGBB. For example, 0x00332211 becomes
    // 0xFF112233.
    uint32_t color = 0xFF000000u | ((uint32_t)GetRValue(background) << 16) | ((uint32_t)GetGValue(background) << 8) |
                     GetBValue(background);
    // Decided before the resize, which would otherwise hide the size change.
    bool fill = !painter->bitmap || painter->bitmap->width != width || painter->bitmap->height != height ||
                painter->background != color;
    if (!painter->bitmap)
        painter->bitmap = system_bitmap_create(width, height);
    else if (!system_bitmap_resize(painter->bitmap, width, height))
        return nullptr;
    if (!painter->bitmap || !painter->bitmap->bits)
        return nullptr;
    if (fill) {
        ClearBitmap(painter->bitmap, color);
        painter->background = color;
        // Stays set until paint_children consumes it.
        painter->fresh = true;
    }
    return painter->bitmap;
}

void vwnd_painter_paint_children(VwndPainter *painter, VirtualWindow *w) {
    if (!painter->bitmap || !painter->bitmap->bits)
        return;
    if (painter->fresh) {
        // The fill left the background everywhere; every control is drawn.
        SetRectEmpty(&w->stale);
        virtual_window_paint(w, painter->bitmap, 0, 0);
        painter->fresh = false;
        return;
    }
    virtual_window_paint_stale(w, painter->bitmap, painter->background);
}

void vwnd_painter_end(VwndPainter *painter) {
    if (!painter->window)
        return;
    // Copies only rcPaint, at the same coordinates in the buffer and the window.
    if (painter->dc && painter->bitmap && painter->bitmap->dc) {
        const RECT &r = painter->paint.rcPaint;
        BitBlt(painter->dc, r.left, r.top, r.right - r.left, r.bottom - r.top, painter->bitmap->dc, r.left, r.top,
               SRCCOPY);
    }
    EndPaint(painter->window, &painter->paint);
    painter->window = nullptr;
    painter->dc = nullptr;
}
