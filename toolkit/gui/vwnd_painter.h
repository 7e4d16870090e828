// VwndPainter: double-buffered WM_PAINT for a real window. Begin gives a
// bitmap of the client size filled with the background; windowless controls
// (or any drawing) go into it; end copies the part being repainted to the
// window. The bitmap is kept between paints. User-interface thread only.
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
};

void vwnd_painter_construct(VwndPainter *painter);
// Frees the back buffer.
void vwnd_painter_destroy(VwndPainter *painter);

// BeginPaint on window; the back buffer is resized to the client area and
// filled with background (a Windows colour value 0x00BBGGRR). Returns the
// back buffer, or null (nothing to paint into; end must still be called)
// when GDI ran out or the client area is empty.
SystemBitmap *vwnd_painter_begin(VwndPainter *painter, HWND window, COLORREF background);
// Paints w and those of its children that reach into the part being
// repainted into the back buffer (w's position is in the window's client
// coordinates).
void vwnd_painter_paint_children(VwndPainter *painter, VirtualWindow *w);
// Copies the invalid rectangle of the back buffer to the window; EndPaint.
void vwnd_painter_end(VwndPainter *painter);
