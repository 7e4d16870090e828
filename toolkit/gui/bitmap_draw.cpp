// Blending works on the four 8-bit channels with an integer weight of
// 0..256 (alpha * 256), so that alpha 1 is an exact replacement.
#include "toolkit/gui/bitmap_draw.h"

#include <stdlib.h>

// Written as !(alpha > 0) so that NaN also gives 0. For example 0.5 gives 128.5, which becomes
// 128; 1.0 and above give 256, an exact copy.
static int alpha_weight(float alpha) {
    if (!(alpha > 0.0f))
        return 0;
    if (alpha >= 1.0f)
        return 256;
    return (int)(alpha * 256.0f + 0.5f);
}

// Each byte, alpha included, moves from d toward s by weight/256. For example d=0, s=255, w=128
// gives 127. The result stays within 0..255 because weight is below 256 here.
static inline uint32_t blend_pixel(uint32_t dst, uint32_t src, int weight) {
    if (weight >= 256)
        return src;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int d = (int)((dst >> shift) & 0xFF);
        int s = (int)((src >> shift) & 0xFF);
        int v = d + (((s - d) * weight) >> 8);
        out |= (uint32_t)v << shift;
    }
    return out;
}

static inline void put_pixel(SystemBitmap *bitmap, int x, int y, uint32_t color, int weight) {
    if (x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height)
        return;
    // The multiply is done in size_t so that large bitmaps do not overflow int. Rows are packed
    // with no padding, width pixels apart.
    uint32_t *p = bitmap->bits + (size_t)y * bitmap->width + x;
    *p = blend_pixel(*p, color, weight);
}

void ClearBitmap(SystemBitmap *bitmap, uint32_t color) {
    if (!bitmap || !bitmap->bits)
        return;
    size_t n = (size_t)bitmap->width * bitmap->height;
    for (size_t i = 0; i < n; i++)
        bitmap->bits[i] = color;
}

void FillBitmapRect(SystemBitmap *bitmap, int x, int y, int width, int height, uint32_t color, float alpha) {
    int weight = alpha_weight(alpha);
    if (!bitmap || !bitmap->bits || weight == 0)
        return;
    // Clamps to the bitmap. A negative width or height gives x1 <= x0, and the loops draw nothing.
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + width > bitmap->width ? bitmap->width : x + width;
    int y1 = y + height > bitmap->height ? bitmap->height : y + height;
    for (int row = y0; row < y1; row++) {
        uint32_t *p = bitmap->bits + (size_t)row * bitmap->width;
        for (int col = x0; col < x1; col++)
            p[col] = blend_pixel(p[col], color, weight);
    }
}

// Bresenham along the longer axis; pattern_on 0 draws every pixel.
static void draw_pattern_line(SystemBitmap *bitmap, int x1, int y1, int x2, int y2, int pattern_on, int pattern_off,
                              uint32_t color, float alpha) {
    int weight = alpha_weight(alpha);
    if (!bitmap || !bitmap->bits || weight == 0)
        return;
    int dx = abs(x2 - x1), dy = abs(y2 - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    // A vertical line, the common case of the waveform, without the stepping.
    if (dx == 0 && pattern_on == 0) {
        // Clipping first lets the loop run unchecked. If the line lies wholly above or below the
        // bitmap, top ends above bottom and nothing is drawn.
        int top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
        if (x1 < 0 || x1 >= bitmap->width)
            return;
        if (top < 0)
            top = 0;
        if (bottom >= bitmap->height)
            bottom = bitmap->height - 1;
        uint32_t *p = bitmap->bits + (size_t)top * bitmap->width + x1;
        for (int y = top; y <= bottom; y++, p += bitmap->width)
            *p = blend_pixel(*p, color, weight);
        return;
    }
    // period is positive whenever pattern_on is, since DrawDashedLine forces pixels_off >= 0. For
    // on=3 and off=2, steps 0..2 are drawn and steps 3..4 skipped, then the cycle repeats.
    int period = pattern_on + pattern_off;
    // This is the two-axis Bresenham error. x steps when e2 > -dy and y steps when e2 < dx, both
    // steps together make a diagonal. The end test comes after drawing, so (x2, y2) is drawn.
    // Pixels off the bitmap are skipped one by one, but the walk still visits them.
    int err = dx - dy;
    int x = x1, y = y1;
    for (int step = 0;; step++) {
        if (pattern_on == 0 || step % period < pattern_on)
            put_pixel(bitmap, x, y, color, weight);
        if (x == x2 && y == y2)
            break;
        int e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}

void DrawLine(SystemBitmap *bitmap, int x1, int y1, int x2, int y2, uint32_t color, float alpha) {
    draw_pattern_line(bitmap, x1, y1, x2, y2, 0, 0, color, alpha);
}

void DrawDashedLine(SystemBitmap *bitmap, int x1, int y1, int x2, int y2, int pixels_on, int pixels_off, uint32_t color,
                    float alpha) {
    // The check is needed because pattern_on 0 would mean a solid line in draw_pattern_line.
    if (pixels_on <= 0)
        return;
    if (pixels_off < 0)
        pixels_off = 0;
    draw_pattern_line(bitmap, x1, y1, x2, y2, pixels_on, pixels_off, color, alpha);
}

void BlitBitmap(SystemBitmap *dst, const SystemBitmap *src, int dst_x, int dst_y, int src_x, int src_y, int width,
                int height, float alpha) {
    int weight = alpha_weight(alpha);
    if (!dst || !src || !dst->bits || !src->bits || weight == 0)
        return;
    // Clip against the source, then the destination, moving both origins.
    if (src_x < 0) {
        // The source starts left of 0, so the missing columns are cut off. For example src_x=-3,
        // dst_x=10, width=20 becomes src_x=0, dst_x=13, width=17.
        dst_x -= src_x;
        width += src_x;
        src_x = 0;
    }
    if (src_y < 0) {
        dst_y -= src_y;
        height += src_y;
        src_y = 0;
    }
    if (dst_x < 0) {
        src_x -= dst_x;
        width += dst_x;
        dst_x = 0;
    }
    if (dst_y < 0) {
        src_y -= dst_y;
        height += dst_y;
        dst_y = 0;
    }
    if (width > src->width - src_x)
        width = src->width - src_x;
    if (width > dst->width - dst_x)
        width = dst->width - dst_x;
    if (height > src->height - src_y)
        height = src->height - src_y;
    if (height > dst->height - dst_y)
        height = dst->height - dst_y;
    if (width <= 0 || height <= 0)
        return;
    for (int row = 0; row < height; row++) {
        const uint32_t *s = src->bits + (size_t)(src_y + row) * src->width + src_x;
        uint32_t *d = dst->bits + (size_t)(dst_y + row) * dst->width + dst_x;
        // At weight 256 the pixels are copied as they are, source alpha included.
        if (weight >= 256) {
            for (int col = 0; col < width; col++)
                d[col] = s[col];
        } else {
            for (int col = 0; col < width; col++)
                d[col] = blend_pixel(d[col], s[col], weight);
        }
    }
}

void ScaledBlitBitmap(SystemBitmap *dst, const SystemBitmap *src, int dst_x, int dst_y, int dst_w, int dst_h, int src_x,
                      int src_y, int src_w, int src_h) {
    if (!dst || !src || !dst->bits || !src->bits || dst_w <= 0 || dst_h <= 0 || src_w <= 0 || src_h <= 0)
        return;
    // The cell itself must lie inside the source.
    if (src_x < 0 || src_y < 0 || src_x + src_w > src->width || src_y + src_h > src->height)
        return;
    // A cell outside the source was rejected above rather than clipped. Destination rows and
    // columns outside dst are skipped one at a time.
    for (int row = 0; row < dst_h; row++) {
        int y = dst_y + row;
        if (y < 0 || y >= dst->height)
            continue;
        // Pixel centres map onto pixel centres; 8 fraction bits.
        int fy = (int)(((row + 0.5) * src_h / dst_h - 0.5) * 256.0);
        if (fy < 0)
            fy = 0;
        int sy0 = fy >> 8, wy = fy & 0xFF;
        if (sy0 >= src_h - 1) {
            sy0 = src_h - 1;
            wy = 0;
        }
        // On the last row sy1 stays at sy0, so reads never leave the cell.
        int sy1 = sy0 + 1 < src_h ? sy0 + 1 : sy0;
        const uint32_t *r0 = src->bits + (size_t)(src_y + sy0) * src->width + src_x;
        const uint32_t *r1 = src->bits + (size_t)(src_y + sy1) * src->width + src_x;
        uint32_t *d = dst->bits + (size_t)y * dst->width;
        for (int col = 0; col < dst_w; col++) {
            int x = dst_x + col;
            if (x < 0 || x >= dst->width)
                continue;
            int fx = (int)(((col + 0.5) * src_w / dst_w - 0.5) * 256.0);
            if (fx < 0)
                fx = 0;
            int sx0 = fx >> 8, wx = fx & 0xFF;
            if (sx0 >= src_w - 1) {
                sx0 = src_w - 1;
                wx = 0;
            }
            int sx1 = sx0 + 1 < src_w ? sx0 + 1 : sx0;
            // Blends horizontally, then vertically. wx and wy are at most 255, so both neighbours
            // always count by their weights.
            uint32_t top = blend_pixel(r0[sx0], r0[sx1], wx);
            uint32_t bottom = blend_pixel(r1[sx0], r1[sx1], wx);
            d[x] = blend_pixel(top, bottom, wy);
        }
    }
}
