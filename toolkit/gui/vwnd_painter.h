// VwndPainter: double-buffered WM_PAINT for a real window. The client-sized
// bitmap is kept between paints with what was drawn into it: windowless
// controls paint only their stale part, so that a paint for any other reason
// (another window uncovering this one, a repaint of everything) is one copy.
// Begin gives the bitmap (filled with the background when it is new or
// resized); end copies the part being repainted to the window.
// User-interface thread only.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "toolkit/gui/system_bitmap.h"
#include "toolkit/gui/virtual_window.h"

struct VwndPainter {
    SystemBitmap *bitmap; // client-sized back buffer; null until the first paint
    HWND window;          // set between begin and end
    HDC dc;
    PAINTSTRUCT paint;
    uint32_t background; // 0xAARRGGBB the bitmap was filled with
    bool fresh;          // the bitmap was filled at this begin: everything is painted anew
};

void vwnd_painter_construct(VwndPainter *painter);
// Frees the back buffer.
void vwnd_painter_destroy(VwndPainter *painter);

// BeginPaint on window; the back buffer is resized to the client area and,
// when it was made or resized or the background (a Windows colour value
// 0x00BBGGRR) changed, filled with background; otherwise it keeps what it
// showed. Returns the back buffer, or null (nothing to paint into; end must
// still be called) when GDI ran out or the client area is empty.
SystemBitmap *vwnd_painter_begin(VwndPainter *painter, HWND window, COLORREF background);
// Brings w's picture in the back buffer up to date: its stale part
// (virtual_window_paint_stale), or all of it after a fill at begin. w is the
// root of the window's controls, its position in client coordinates.
void vwnd_painter_paint_children(VwndPainter *painter, VirtualWindow *w);
// Copies the invalid rectangle of the back buffer to the window; EndPaint.
void vwnd_painter_end(VwndPainter *painter);
