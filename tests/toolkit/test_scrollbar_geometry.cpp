/*
 * Exercises the vertical scrollbar code from arithmetic up to drawing: clamping and visibility,
 * the layout of arrows, track and thumb with hit testing, and the mapping from a thumb pixel back
 * to a position. A theme then measures marker pixels in a skin bitmap and paints its cells into a
 * target. The window sizer's edge factors and a Checked-build thread check are tested as well.
 * Each test builds its own geometry or theme, and every skin from make_skin is released with
 * system_bitmap_destroy.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "toolkit/base/debug_check.h"
#include "toolkit/gui/bitmap_draw.h"
#include "toolkit/gui/scrollbar_geometry.h"
#include "toolkit/gui/scrollbar_theme.h"
#include "toolkit/gui/skinned_scrollbar.h"
#include "toolkit/gui/window_sizer.h"

namespace {

// The last valid position is max - page + 1, so with 0..1200 and a page of 600 it is 601 and 900
// clamps there. A page of 1201 covers all 1201 values, hides the bar and pins the position to 0. A
// page of 0 acts as 1, giving 10 for 0..10.
TEST(ScrollbarGeometry, ClampAndShow) {
    struct Case {
        const char *name;
        int min, max, page, pos, clamped;
        bool shown;
    } cases[] = {
        {"inside", 0, 1200, 600, 300, 300, true},        {"past the end", 0, 1200, 600, 900, 601, true},
        {"before the start", 0, 1200, 600, -5, 0, true}, {"page covers the range", 0, 1200, 1201, 50, 0, false},
        {"page one short", 0, 1200, 1200, 50, 1, true},  {"page 0 counts as 1", 0, 10, 0, 50, 10, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(scrollbar_clamp_position(c.min, c.max, c.page, c.pos), c.clamped) << c.name;
        EXPECT_EQ(scrollbar_range_exceeds_page(c.min, c.max, c.page), c.shown) << c.name;
    }
}

// With 17-pixel arrows the track is 17..617, 600 pixels, and the thumb length is 600 * 634 / 1201
// = 316. Each part ends one pixel before the next begins, as y 16/17 and 616/617 show.
TEST(ScrollbarGeometry, PartsAndThumb) {
    ScrollbarGeometry g;
    // 634 high, 17 wide, range 0..1200 with a page of 634.
    scrollbar_geometry_compute(634, 17, 0, 1200, 634, 0, &g);
    EXPECT_EQ(g.arrow_height, 17);
    EXPECT_EQ(g.track_top, 17);
    EXPECT_EQ(g.track_bottom, 617);
    ASSERT_TRUE(g.thumb_shown);
    EXPECT_EQ(g.thumb_top, 17);
    EXPECT_EQ(g.thumb_bottom - g.thumb_top, 600 * 634 / 1201);
    struct Hit {
        int y;
        ScrollbarPart part;
    } hits[] = {{-1, kScrollbarPartNone},
                {0, kScrollbarPartUpArrow},
                {16, kScrollbarPartUpArrow},
                {17, kScrollbarPartThumb},
                {g.thumb_bottom - 1, kScrollbarPartThumb},
                {g.thumb_bottom, kScrollbarPartPageDown},
                {616, kScrollbarPartPageDown},
                {617, kScrollbarPartDownArrow},
                {633, kScrollbarPartDownArrow},
                {634, kScrollbarPartNone}};
    for (const Hit &h : hits)
        EXPECT_EQ(scrollbar_hit_test(&g, h.y), h.part) << "y " << h.y;
    // At the last position the thumb touches the down arrow.
    scrollbar_geometry_compute(634, 17, 0, 1200, 634, 567, &g);
    // 567 is 1200 - 634 + 1, the last position the clamp allows, so the thumb ends at the track's
    // end and y 30 above it is page up.
    EXPECT_EQ(g.thumb_bottom, g.track_bottom);
    EXPECT_EQ(scrollbar_hit_test(&g, 30), kScrollbarPartPageUp);
    // A short bar: arrows share it, no thumb.
    scrollbar_geometry_compute(20, 17, 0, 1200, 10, 0, &g);
    // A 20-pixel bar cannot fit two 17-pixel arrows, so each gets 10 and y 12 falls in the lower
    // one.
    EXPECT_EQ(g.arrow_height, 10);
    EXPECT_FALSE(g.thumb_shown);
    EXPECT_EQ(scrollbar_hit_test(&g, 12), kScrollbarPartDownArrow);
    // A page over the whole range: no thumb, the track hits nothing.
    scrollbar_geometry_compute(634, 17, 0, 100, 634, 0, &g);
    // 0..100 has only 101 values, fewer than the page, so the thumb is hidden.
    EXPECT_FALSE(g.thumb_shown);
    EXPECT_EQ(scrollbar_hit_test(&g, 300), kScrollbarPartNone);
}

// The thumb travels 600 - 316 = 284 pixels over positions 0..567, the range this loop steps
// through.
TEST(ScrollbarGeometry, ThumbDragRoundTrips) {
    for (int pos = 0; pos <= 567; pos += 7) {
        ScrollbarGeometry g;
        scrollbar_geometry_compute(634, 17, 0, 1200, 634, pos, &g);
        // A pixel of thumb travel is about two positions here: the thumb
        // dropped where it stands must come back to the same pixel.
        int back = scrollbar_position_for_thumb(&g, 0, 1200, 634, g.thumb_top);
        EXPECT_NEAR(back, pos, 2) << "pos " << pos;
        ScrollbarGeometry again;
        scrollbar_geometry_compute(634, 17, 0, 1200, 634, back, &again);
        EXPECT_EQ(again.thumb_top, g.thumb_top) << "pos " << pos;
    }
    ScrollbarGeometry g;
    scrollbar_geometry_compute(634, 17, 0, 1200, 634, 0, &g);
    EXPECT_EQ(scrollbar_position_for_thumb(&g, 0, 1200, 634, -500), 0);
    EXPECT_EQ(scrollbar_position_for_thumb(&g, 0, 1200, 634, 5000), 567);
}

// A skin image following the layout: background grey, markers where asked.
SystemBitmap *make_skin(bool markers) {
    SystemBitmap *b = system_bitmap_create(204, 238);
    ClearBitmap(b, 0xFF404040);
    if (!markers)
        return b;
    // Column 168 holds a run of 5 marker rows from row 37 and a run of 6 ending at row 237, which
    // parse reports as the track's first row and its top and bottom heights.
    b->bits[35 * 204 + 0] = kScrollbarMarker;
    for (int y = 37; y < 37 + 5; y++)
        b->bits[y * 204 + 168] = kScrollbarMarker;
    for (int y = 237; y > 237 - 6; y--)
        b->bits[y * 204 + 168] = kScrollbarMarker;
    // Thumb runs on column 52 from row 91: 4 marker, 10 other, 6 marker, 10 other, 3 marker.
    int heights[5] = {4, 10, 6, 10, 3}, y = 91;
    for (int s = 0; s < 5; s++)
        for (int i = 0; i < heights[s]; i++, y++)
            b->bits[y * 204 + 52] = s % 2 == 0 ? kScrollbarMarker : 0xFF000000;
    return b;
}

TEST(ScrollbarTheme, MeasuresMarkersOrFallsBack) {
    ScrollbarTheme t;
    SystemBitmap *skin = make_skin(true);
    scrollbar_theme_parse(&t, skin);
    EXPECT_TRUE(t.usable);
    EXPECT_TRUE(t.has_markers);
    EXPECT_EQ(t.track_first_row, 37);
    EXPECT_EQ(t.track_top_height, 5);
    EXPECT_EQ(t.track_bottom_height, 6);
    EXPECT_EQ(t.thumb_first_row, 91);
    int expected[5] = {4, 10, 6, 10, 3};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(t.thumb_heights[i], expected[i]) << "segment " << i;
    system_bitmap_destroy(skin);

    skin = make_skin(false);
    scrollbar_theme_parse(&t, skin);
    EXPECT_TRUE(t.usable);
    EXPECT_FALSE(t.has_markers);
    EXPECT_EQ(t.track_first_row, 34);
    EXPECT_EQ(t.track_top_height, 0);
    EXPECT_EQ(t.thumb_first_row, 116);
    int fallback[5] = {8, 16, 18, 16, 8};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(t.thumb_heights[i], fallback[i]) << "segment " << i;
    system_bitmap_destroy(skin);

    SystemBitmap *small = system_bitmap_create(100, 100);
    scrollbar_theme_parse(&t, small);
    EXPECT_FALSE(t.usable) << "too small for the layout";
    system_bitmap_destroy(small);
    scrollbar_theme_parse(&t, nullptr);
    EXPECT_FALSE(t.usable);
}

// The segments at 0, 2 and 4 scale with width over 17, and segments 1 and 3 share the rest: 100 -
// 8 - 18 - 8 = 66 gives 33 each. When the fixed heights exceed the length (34 > 17), they shrink
// to 4 and 9 and the stretching segments get 0.
TEST(ScrollbarTheme, ThumbSegmentsScaleAndSqueeze) {
    ScrollbarTheme t;
    scrollbar_theme_parse(&t, nullptr); // fallback heights 8, 16, 18, 16, 8
    struct Case {
        const char *name;
        int width, length, out[5];
    } cases[] = {
        {"17 wide, long", 17, 100, {8, 33, 18, 33, 8}},
        {"16 wide counts as 1", 16, 100, {8, 33, 18, 33, 8}},
        {"34 wide doubles caps", 34, 100, {16, 16, 36, 16, 16}},
        {"squeezed", 17, 17, {4, 0, 9, 0, 4}},
    };
    for (const Case &c : cases) {
        int out[5];
        scrollbar_theme_thumb_segments(&t, c.width, c.length, out);
        int sum = 0;
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(out[i], c.out[i]) << c.name << " segment " << i;
            sum += out[i];
        }
        EXPECT_EQ(sum, c.length) << c.name;
    }
}

// Each fill paints one skin cell a flat colour, so a sampled target pixel shows which cell was
// copied there. The thumb cell's 33 rows match the marker runs, and the track cell covers rows 37
// to 237.
TEST(ScrollbarTheme, DrawsCellsFromTheImage) {
    SystemBitmap *skin = make_skin(true);
    // Colour the cells: up arrow normal red, track normal green, thumb normal blue.
    FillBitmapRect(skin, 116, 121, 17, 17, 0xFFFF0000, 1.0f);
    FillBitmapRect(skin, 170, 37, 17, 201, 0xFF00FF00, 1.0f);
    FillBitmapRect(skin, 0, 91, 17, 33, 0xFF0000FF, 1.0f);
    ScrollbarTheme t;
    scrollbar_theme_parse(&t, skin);
    SystemBitmap *target = system_bitmap_create(17, 300);
    ScrollbarGeometry g;
    scrollbar_geometry_compute(300, 17, 0, 1200, 300, 600, &g);
    ScrollbarDrawState state = {};
    scrollbar_theme_draw_vertical(&t, skin, target, &g, &state);
    EXPECT_EQ(system_bitmap_pixel(target, 8, 8), 0xFFFF0000u) << "up arrow";
    EXPECT_EQ(system_bitmap_pixel(target, 8, g.track_top + 2), 0xFF00FF00u) << "track";
    EXPECT_EQ(system_bitmap_pixel(target, 8, (g.thumb_top + g.thumb_bottom) / 2), 0xFF0000FFu) << "thumb";
    system_bitmap_destroy(target);
    system_bitmap_destroy(skin);
}

// The current rect is 80 wider and 40 taller than the reference. Factor 1 moves an edge by the
// full change and factor 0 leaves it alone, so right goes from 200 to 280 while bottom stays 50.
TEST(WindowSizer, EdgesFollowTheirFactors) {
    RECT reference = {0, 0, 200, 110}, current = {0, 0, 280, 150};
    WindowSizerItem item = {nullptr, nullptr, {0, 30, 200, 50}, 0, 0, 1, 0};
    RECT out;
    window_sizer_compute(&item, &reference, &current, &out);
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.top, 30);
    EXPECT_EQ(out.right, 280);
    EXPECT_EQ(out.bottom, 50);
    WindowSizerItem all = {nullptr, nullptr, {0, 0, 200, 110}, 0, 0, 1, 1};
    window_sizer_compute(&all, &reference, &current, &out);
    EXPECT_EQ(out.right, 280);
    EXPECT_EQ(out.bottom, 150);
}

#ifndef NDEBUG
// The list of attached bars is the user-interface thread's: another thread
// that asks for a bar ends the process in the Checked build.
TEST(SkinnedScrollbar, AnotherThreadIsRefused) {
    // The threadsafe style runs the death statement in a freshly started child, which suits a
    // statement that creates a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_FALSE(skinned_scrollbar_is_attached(GetDesktopWindow()));
    auto ask_from_a_worker = []() {
        HANDLE thread = CreateThread(
            nullptr, 0, [](void *) -> DWORD { return skinned_scrollbar_is_attached(GetDesktopWindow()); }, nullptr, 0,
            nullptr);
        WaitForSingleObject(thread, INFINITE);
        // This is reached only if the worker's call returns, and exit code 0 then fails the
        // expectation of code 3.
        exit(0);
    };
    EXPECT_EXIT(ask_from_a_worker(), testing::ExitedWithCode(3), "check failed: debug_thread_is_ui");
}
#endif

} // namespace
