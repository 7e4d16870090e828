/*
 * Exercises the software bitmap and the drawing routines built on it: creation and resizing down
 * to zero size, lines with clipping, alpha blending and dashes, filled rectangles, clipped blits
 * and bilinear scaled blits. Each test creates its bitmaps through BitmapGuard and clears them to
 * a known colour. It then draws and checks the result by reading single pixels or counting a
 * colour over a rectangle with system_bitmap_pixel, so any stray or missing pixel changes a count.
 */
#include <gtest/gtest.h>

#include "toolkit/gui/bitmap_draw.h"
#include "toolkit/gui/system_bitmap.h"

namespace {

// Owns one bitmap for a test's scope, so the bitmap is destroyed on every exit, including the
// early return of a failed ASSERT.
struct BitmapGuard {
    SystemBitmap *b;
    BitmapGuard(int w, int h) : b(system_bitmap_create(w, h)) {}
    ~BitmapGuard() {
        system_bitmap_destroy(b);
    }
};

// Counts the pixels of a colour in a rectangle.
int count_color(const SystemBitmap *b, int x0, int y0, int x1, int y1, uint32_t color) {
    // The rectangle is half-open, [x0, x1) by [y0, y1); each matching pixel adds the comparison's
    // 1.
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += system_bitmap_pixel(b, x, y) == color;
    return n;
}

TEST(SystemBitmap, CreatesResizesAndKeepsZeroSize) {
    // A 0 by 0 bitmap still exists as an object but has no pixel storage, and resizing back to 0
    // by 0 releases the storage again.
    BitmapGuard g(0, 0);
    ASSERT_NE(g.b, nullptr);
    EXPECT_EQ(g.b->bits, nullptr);
    ClearBitmap(g.b, 0xFF112233); // nothing to clear, no crash
    ASSERT_TRUE(system_bitmap_resize(g.b, 30, 20));
    ASSERT_NE(g.b->bits, nullptr);
    EXPECT_EQ(g.b->width, 30);
    EXPECT_EQ(g.b->height, 20);
    ClearBitmap(g.b, 0xFF1F1F1F);
    uint32_t *bits = g.b->bits;
    ASSERT_TRUE(system_bitmap_resize(g.b, 30, 20));
    EXPECT_EQ(g.b->bits, bits) << "the same size keeps the storage";
    EXPECT_EQ(system_bitmap_pixel(g.b, 29, 19), 0xFF1F1F1Fu);
    EXPECT_EQ(system_bitmap_pixel(g.b, 30, 0), 0u) << "outside reads 0";
    ASSERT_TRUE(system_bitmap_resize(g.b, 0, 0));
    EXPECT_EQ(g.b->bits, nullptr);
}

TEST(BitmapDraw, VerticalLineDrawsBothEndsOnly) {
    BitmapGuard g(10, 20);
    ClearBitmap(g.b, 0xFF000000);
    DrawLine(g.b, 4, 3, 4, 9, 0xFFC0C0C0, 1.0f);
    // Rows 3 through 9 inclusive make 7 pixels, so both endpoints are drawn and nothing else is.
    EXPECT_EQ(count_color(g.b, 0, 0, 10, 20, 0xFFC0C0C0), 7);
    EXPECT_EQ(system_bitmap_pixel(g.b, 4, 3), 0xFFC0C0C0u);
    EXPECT_EQ(system_bitmap_pixel(g.b, 4, 9), 0xFFC0C0C0u);
    EXPECT_EQ(system_bitmap_pixel(g.b, 4, 10), 0xFF000000u);
    // A zero-length line is one dot; lines past the edges are clipped.
    DrawLine(g.b, 1, 1, 1, 1, 0xFFFF0000, 1.0f);
    EXPECT_EQ(count_color(g.b, 0, 0, 10, 20, 0xFFFF0000), 1);
    // From y -50 to 50, only rows 0 to 19 exist, giving 20 pixels.
    DrawLine(g.b, 9, -50, 9, 50, 0xFF00FF00, 1.0f);
    EXPECT_EQ(count_color(g.b, 0, 0, 10, 20, 0xFF00FF00), 20);
    // This overwrites row 5, including the earlier grey and green pixels there, so all 10 pixels
    // of the row are blue.
    DrawLine(g.b, -5, 5, 20, 5, 0xFF0000FF, 1.0f);
    EXPECT_EQ(count_color(g.b, 0, 5, 10, 6, 0xFF0000FF), 10);
}

TEST(BitmapDraw, DiagonalLineSteps) {
    BitmapGuard g(8, 8);
    ClearBitmap(g.b, 0xFF000000);
    DrawLine(g.b, 0, 0, 7, 7, 0xFFFFFFFF, 1.0f);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(system_bitmap_pixel(g.b, i, i), 0xFFFFFFFFu) << i;
    // Exactly 8 pixels means one pixel per step, with no extra pixels at the corners.
    EXPECT_EQ(count_color(g.b, 0, 0, 8, 8, 0xFFFFFFFF), 8);
}

TEST(BitmapDraw, AlphaBlendsEveryChannel) {
    BitmapGuard g(4, 1);
    ClearBitmap(g.b, 0xFF1F1F1F);
    DrawLine(g.b, 0, 0, 3, 0, 0xFF808080, 0.4f);
    // 0x1F + (0x80 - 0x1F) * 102 / 256 = 0x1F + 38 = 0x45
    EXPECT_EQ(system_bitmap_pixel(g.b, 2, 0), 0xFF454545u);
    // The previous blend is still the expected value afterwards, which shows the zero-alpha line
    // changed nothing.
    DrawLine(g.b, 0, 0, 3, 0, 0xFFFFFFFF, 0.0f);
    EXPECT_EQ(system_bitmap_pixel(g.b, 2, 0), 0xFF454545u) << "alpha 0 draws nothing";
}

TEST(BitmapDraw, DashedLineOneOnEightOff) {
    BitmapGuard g(40, 3);
    ClearBitmap(g.b, 0xFF000000);
    // One pixel on and eight off gives a period of 9, so only x = 0, 9, 18, 27 and 36 are lit.
    DrawDashedLine(g.b, 0, 1, 40, 1, 1, 8, 0xFFFFFFFF, 1.0f);
    for (int x = 0; x < 40; x++)
        EXPECT_EQ(system_bitmap_pixel(g.b, x, 1) == 0xFFFFFFFFu, x % 9 == 0) << "x " << x;
    // Row 0 is untouched because the line is one pixel thick.
    EXPECT_EQ(count_color(g.b, 0, 0, 40, 1, 0xFFFFFFFF), 0);
}

TEST(BitmapDraw, FillAndBlitClip) {
    BitmapGuard src(10, 10), dst(6, 6);
    ClearBitmap(src.b, 0xFF000000);
    // A count of 9 shows the arguments are x, y, width and height, not two corners.
    FillBitmapRect(src.b, 2, 2, 3, 3, 0xFFAA0000, 1.0f);
    EXPECT_EQ(count_color(src.b, 0, 0, 10, 10, 0xFFAA0000), 9);
    ClearBitmap(dst.b, 0xFF00AA00);
    // Source rows 2.. land at the destination's top; x -1 clips one column.
    BlitBitmap(dst.b, src.b, -1, 0, 0, 2, 10, 10, 1.0f);
    EXPECT_EQ(system_bitmap_pixel(dst.b, 1, 0), 0xFFAA0000u);
    EXPECT_EQ(system_bitmap_pixel(dst.b, 3, 2), 0xFFAA0000u);
    // Destination (4, 0) maps to source (5, 2), which is just right of the square.
    EXPECT_EQ(system_bitmap_pixel(dst.b, 4, 0), 0xFF000000u);
    EXPECT_EQ(count_color(dst.b, 0, 0, 6, 6, 0xFFAA0000), 9);
    // Source rectangle below the source copies only what exists.
    ClearBitmap(dst.b, 0xFF00AA00);
    // Starting at source row 8 of 10, only rows 8 and 9 exist: 2 rows of 6 give 12 black pixels,
    // and the other 4 rows, 24 pixels, keep the green.
    BlitBitmap(dst.b, src.b, 0, 0, 0, 8, 6, 6, 1.0f);
    EXPECT_EQ(count_color(dst.b, 0, 0, 6, 2, 0xFF000000), 12);
    EXPECT_EQ(count_color(dst.b, 0, 2, 6, 6, 0xFF00AA00), 24);
}

TEST(BitmapDraw, ScaledBlitBilinear) {
    BitmapGuard src(2, 1), dst(8, 3);
    // The pixels are written straight into the row-major storage, one word per pixel.
    src.b->bits[0] = 0xFF000000;
    src.b->bits[1] = 0xFFFFFFFF;
    ClearBitmap(dst.b, 0xFF123456);
    // The 2 by 1 source is stretched over an 8 by 2 rectangle, leaving row 2 outside it.
    ScaledBlitBitmap(dst.b, src.b, 0, 0, 8, 2, 0, 0, 2, 1);
    // The ends keep the end colours; the middle is in between and rising.
    EXPECT_EQ(system_bitmap_pixel(dst.b, 0, 0), 0xFF000000u);
    EXPECT_EQ(system_bitmap_pixel(dst.b, 7, 1), 0xFFFFFFFFu);
    uint32_t previous = 0;
    for (int x = 0; x < 8; x++) {
        // Only the low byte is compared; it goes from 0 to 0xFF between the two source pixels.
        uint32_t v = system_bitmap_pixel(dst.b, x, 0) & 0xFF;
        EXPECT_GE(v, previous) << x;
        previous = v;
    }
    uint32_t middle = system_bitmap_pixel(dst.b, 4, 0) & 0xFF;
    EXPECT_GT(middle, 0x40u);
    EXPECT_LT(middle, 0xC0u);
    EXPECT_EQ(system_bitmap_pixel(dst.b, 3, 2), 0xFF123456u) << "below the rectangle stays";
    // A cell outside the source draws nothing.
    ClearBitmap(dst.b, 0xFF123456);
    ScaledBlitBitmap(dst.b, src.b, 0, 0, 8, 3, 1, 0, 2, 1);
    EXPECT_EQ(system_bitmap_pixel(dst.b, 0, 0), 0xFF123456u);
}

} // namespace
