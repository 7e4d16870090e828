// Drawing primitives of the image kit on SystemBitmaps: clear, filled
// rectangle, line and dashed line with alpha, plain and scaled (bilinear)
// copies. Everything is clipped to the destination. Any thread that owns the
// bitmaps (the user-interface thread in practice).
#pragma once
#include <stdint.h>

#include "toolkit/gui/system_bitmap.h"

// Every pixel becomes color (0xAARRGGBB).
void ClearBitmap(SystemBitmap *bitmap, uint32_t color);

// The pixels x .. x + width - 1, y .. y + height - 1 become color blended at
// alpha (1: replaced, 0: unchanged).
void FillBitmapRect(SystemBitmap *bitmap, int x, int y, int width, int height, uint32_t color, float alpha);

// A line from (x1, y1) to (x2, y2), both ends drawn, one pixel per step along
// its longer axis, color blended at alpha.
void DrawLine(SystemBitmap *bitmap, int x1, int y1, int x2, int y2, uint32_t color, float alpha);

// The same line with a pattern along it: pixels_on drawn, then pixels_off
// skipped, starting with a drawn pixel at (x1, y1).
void DrawDashedLine(SystemBitmap *bitmap, int x1, int y1, int x2, int y2, int pixels_on, int pixels_off, uint32_t color,
                    float alpha);

// Copies the width x height pixels at (src_x, src_y) of src to (dst_x, dst_y)
// of dst, blended at alpha (1: a plain copy, source alpha ignored). What lies
// outside either bitmap is skipped.
void BlitBitmap(SystemBitmap *dst, const SystemBitmap *src, int dst_x, int dst_y, int src_x, int src_y, int width,
                int height, float alpha);

// Copies the src_w x src_h cell at (src_x, src_y) of src scaled to the dst_w x
// dst_h rectangle at (dst_x, dst_y) of dst with bilinear filtering (source
// samples clamped to the cell), plain copy. Empty rectangles draw nothing.
void ScaledBlitBitmap(SystemBitmap *dst, const SystemBitmap *src, int dst_x, int dst_y, int dst_w, int dst_h, int src_x,
                      int src_y, int src_w, int src_h);
