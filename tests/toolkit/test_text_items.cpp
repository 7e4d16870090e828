/*
 * Checks the drawing side of the toolkit: a caching font's measuring and drawing, a static text
 * item painted inside a virtual window tree, and the repaint of only stale regions against a full
 * paint. It also checks how the curses window assembles UTF-16 character units into code points.
 * Pixels are checked in SystemBitmap buffers cleared to a known background, mostly through
 * count_not. The window tests build a root or container, position and add items, then paint.
 * Destroying the container also deletes its children, so items are not freed one by one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "toolkit/gui/bitmap_draw.h"
#include "toolkit/gui/cached_font.h"
#include "toolkit/gui/curses_window.h"
#include "toolkit/gui/virtual_window.h"

namespace {

// Counts pixels in the half-open box x0..x1, y0..y1 whose RGB differs from the background, masking
// off the top byte so a difference in alpha alone never counts.
int count_not(const SystemBitmap *b, int x0, int y0, int x1, int y1, uint32_t background) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += (system_bitmap_pixel(b, x, y) & 0xFFFFFF) != (background & 0xFFFFFF);
    return n;
}

// Measuring grows with the text and keeps one line height across strings. Centred drawing in a
// 120-wide bitmap must put ink in the middle band from 40 to 80 and leave the left 30 columns
// untouched.
TEST(CachedFont, MeasuresAndDrawsUtf8) {
    CachedFont *font = cached_font_create(font_create_plain("Arial", 20, 400), true, true);
    ASSERT_NE(font, nullptr);
    int w1, h1, w2, h2;
    cached_font_measure(font, "D1", &w1, &h1);
    EXPECT_GT(w1, 5);
    EXPECT_GE(h1, 15);
    cached_font_measure(font, "D1 - loading", &w2, &h2);
    EXPECT_GT(w2, w1);
    EXPECT_EQ(h2, h1);
    cached_font_measure(font, "D1", &w2, &h2);
    EXPECT_EQ(w2, w1) << "cached answer";
    // Greek text measures as characters, not as its bytes in the code page.
    int wg, hg;
    cached_font_measure(font, "\xCE\xB1", &wg, &hg); // one alpha
    EXPECT_GT(wg, 0);
    EXPECT_LT(wg, w1);
    SystemBitmap *b = system_bitmap_create(120, 30);
    ClearBitmap(b, 0xFF333333);
    RECT r = {0, 0, 120, 30};
    cached_font_draw(font, b, "D1", &r, 0xFFFFFFFF, DT_CENTER | DT_VCENTER);
    EXPECT_GT(count_not(b, 40, 0, 80, 30, 0xFF333333), 10) << "text in the middle";
    EXPECT_EQ(count_not(b, 0, 0, 30, 30, 0xFF333333), 0) << "nothing at the left";
    system_bitmap_destroy(b);
    cached_font_destroy(font);
}

// static_text_set_text reports whether the text changed; repeating the same text returns false.
TEST(StaticText, PaintsItsBackgroundAndRepaintsOnlyOnChange) {
    CachedFont *font = cached_font_create(font_create_plain("Arial", 14, 400), true, true);
    VirtualWindow container;
    virtual_window_construct(&container);
    RECT all = {0, 0, 100, 40};
    virtual_window_set_position(&container, &all);
    StaticTextVwnd *item = static_text_create();
    ASSERT_NE(item, nullptr);
    RECT r = {0, 10, 100, 30};
    virtual_window_set_position(&item->base, &r);
    static_text_set_font(item, font);
    static_text_set_colors(item, 0xFFFFFFFF, 0xFF333333);
    ASSERT_TRUE(virtual_window_add_child(&container, &item->base));
    EXPECT_TRUE(static_text_set_text(item, "Title"));
    EXPECT_FALSE(static_text_set_text(item, "Title")) << "the same text does nothing";
    EXPECT_TRUE(static_text_set_text(item, "Title 2"));
    SystemBitmap *b = system_bitmap_create(100, 40);
    ClearBitmap(b, 0xFF000000);
    // The container spans 40 rows but the item only rows 10 to 30, so row 5 keeps the black fill
    // while row 12 shows the item's 0xFF333333 background.
    virtual_window_paint(&container, b, 0, 0);
    EXPECT_EQ(system_bitmap_pixel(b, 2, 5), 0xFF000000u) << "above the item";
    EXPECT_EQ(system_bitmap_pixel(b, 2, 12) & 0xFFFFFF, 0x333333u) << "item background";
    EXPECT_GT(count_not(b, 0, 10, 100, 30, 0xFF333333), 10) << "text drawn";
    RECT client;
    virtual_window_client_rect(&item->base, &client);
    EXPECT_EQ(client.top, 10);
    // A clip that misses the item leaves its pixels alone.
    ClearBitmap(b, 0xFF000000);
    RECT clip = {0, 0, 100, 5};
    // The clip covers only rows 0 to 5, above the item, so none of the item's pixels may change.
    virtual_window_paint(&container, b, 0, 0, &clip);
    EXPECT_EQ(system_bitmap_pixel(b, 2, 12), 0xFF000000u) << "clipped out";
    system_bitmap_destroy(b);
    virtual_window_destroy(&container); // deletes the item
    cached_font_destroy(font);
}

// A kept picture brought up to date from its stale part against a full paint
// on the background, pixel for pixel, across text, font, colour and position
// changes; every changed pixel lies in what was marked stale (what the
// window invalidates). Items overlap, so a repaint of one whole item must
// take in the items it overlaps.
TEST(StaticText, KeptPictureMatchesAFullPaint) {
    const uint32_t kBackground = 0xFF333333;
    CachedFont *small = cached_font_create(font_create_plain("Arial", 14, 400), true, true);
    CachedFont *large = cached_font_create(font_create_plain("Arial", 20, 400), true, true);
    VirtualWindow root;
    virtual_window_construct(&root);
    RECT all = {0, 0, 160, 90};
    virtual_window_set_position(&root, &all);
    StaticTextVwnd *items[3];
    // The second item lies over the first at the left, the third over it at
    // the right: redrawing the third redraws the first, which must not cover
    // the second.
    RECT places[3] = {{6, 0, 154, 20}, {6, 15, 60, 40}, {100, 10, 154, 30}};
    // Item 0 uses the larger font, and the background colour steps by 0x101010 per index, so
    // overlapping items differ pixel by pixel.
    for (int i = 0; i < 3; i++) {
        items[i] = static_text_create();
        ASSERT_NE(items[i], nullptr);
        virtual_window_set_position(&items[i]->base, &places[i]);
        static_text_set_font(items[i], i == 0 ? large : small);
        static_text_set_colors(items[i], 0xFF8080FF, 0xFF202020 + 0x101010 * (uint32_t)i);
        ASSERT_TRUE(virtual_window_add_child(&root, &items[i]->base));
        static_text_set_text(items[i], "D1");
    }
    // The kept picture starts as a full paint. Clearing root.stale afterwards means each step's
    // stale rect holds only what that step marked.
    SystemBitmap *kept = system_bitmap_create(160, 90), *full = system_bitmap_create(160, 90);
    ClearBitmap(kept, kBackground);
    virtual_window_paint(&root, kept, 0, 0);
    SetRectEmpty(&root.stale);
    // Each step changes the items and says whether any pixel should differ; the loop then checks
    // the stale repaint against a full one.
    struct Step {
        const char *name;
        void (*apply)(StaticTextVwnd **items, CachedFont *small, CachedFont *large);
        bool changes;
    } steps[] = {
        {"nothing changed", [](StaticTextVwnd **, CachedFont *, CachedFont *) {}, false},
        {"the same text again",
         [](StaticTextVwnd **it, CachedFont *, CachedFont *) { static_text_set_text(it[1], "D1"); }, false},
        {"the lower of two overlapping items",
         [](StaticTextVwnd **it, CachedFont *, CachedFont *) { static_text_set_text(it[1], "01:23.4"); }, true},
        {"the upper one",
         [](StaticTextVwnd **it, CachedFont *, CachedFont *) { static_text_set_text(it[0], "D1 - loading"); }, true},
        {"the third item, right aligned",
         [](StaticTextVwnd **it, CachedFont *, CachedFont *) {
             static_text_set_align(it[2], DT_RIGHT);
             static_text_set_text(it[2], "Title");
         },
         true},
        {"a font changed alone",
         [](StaticTextVwnd **it, CachedFont *small, CachedFont *) {
             static_text_set_font(it[0], small);
             virtual_window_invalidate(&it[0]->base);
         },
         true},
        {"a colour changed alone",
         [](StaticTextVwnd **it, CachedFont *, CachedFont *) {
             static_text_set_colors(it[0], 0xFFFF0000, 0xFF202020);
             virtual_window_invalidate(&it[0]->base);
         },
         true},
        {"an item moved down",
         [](StaticTextVwnd **it, CachedFont *, CachedFont *) {
             // The item leaves its old place for rows 65 to 88, so its old area must be erased and
             // its new one drawn, both within what was marked stale.
             RECT r = {40, 65, 154, 88};
             virtual_window_set_position(&it[2]->base, &r);
         },
         true},
        {"emptied", [](StaticTextVwnd **it, CachedFont *, CachedFont *) { static_text_set_text(it[1], ""); }, true},
    };
    std::vector<uint32_t> before;
    for (const Step &step : steps) {
        // Snapshot of the kept bitmap, so pixels changed by this step's repaint can be found.
        before.assign(kept->bits, kept->bits + 160 * 90);
        step.apply(items, small, large);
        // Copied before painting because virtual_window_paint_stale must leave root.stale empty.
        RECT stale = root.stale;
        virtual_window_paint_stale(&root, kept, kBackground);
        EXPECT_TRUE(IsRectEmpty(&root.stale)) << step.name;
        ClearBitmap(full, kBackground);
        virtual_window_paint(&root, full, 0, 0);
        int wrong = 0, outside = 0, changed = 0;
        for (int y = 0; y < 90; y++)
            for (int x = 0; x < 160; x++) {
                uint32_t pixel = system_bitmap_pixel(kept, x, y);
                POINT p = {x, y};
                wrong += pixel != system_bitmap_pixel(full, x, y);
                changed += pixel != before[(size_t)y * 160 + x];
                // A change outside the saved stale rect would mean the repaint touched pixels that
                // were never invalidated.
                outside += pixel != before[(size_t)y * 160 + x] && !PtInRect(&stale, p);
            }
        EXPECT_EQ(wrong, 0) << step.name;
        EXPECT_EQ(outside, 0) << step.name << ": changed outside the stale part";
        // Steps marked false, such as setting the same text again, must leave every pixel as it
        // was.
        EXPECT_EQ(changed > 0, step.changes) << step.name;
    }
    system_bitmap_destroy(kept);
    system_bitmap_destroy(full);
    virtual_window_destroy(&root);
    cached_font_destroy(small);
    cached_font_destroy(large);
}

// The curses window's WM_CHAR units: a surrogate pair makes one code point,
// and a half without its partner is dropped without taking the next unit.
TEST(CursesWindowChars, SurrogatePairsMakeOneCharacter) {
    // Each row feeds three units in order. An expected 0 means that unit gave no character: either
    // a high half held for its partner, or a dropped half. In "two high halves", the first high
    // half is held and gives 0. The second replaces it and also gives 0. The low half then pairs
    // with the second, giving 0x1F600.
    struct Row {
        const char *name;
        unsigned units[3];
        uint32_t expected[3];
    } rows[] = {
        {"plain", {0x41, 0x3A9, 0x65E5}, {0x41, 0x3A9, 0x65E5}},
        {"pair", {0xD83D, 0xDE00, 0x7A}, {0, 0x1F600, 0x7A}},
        {"lone low half", {0xDE00, 0x41, 0x42}, {0, 0x41, 0x42}},
        {"high half then a plain unit", {0xD83D, 0x41, 0x42}, {0, 0x41, 0x42}},
        {"two high halves", {0xD83D, 0xD83D, 0xDE00}, {0, 0, 0x1F600}},
    };
    for (const Row &row : rows) {
        CursesWindow state;
        // A new window per row, so a half held at the end of one row cannot pair with the next
        // row's units.
        curses_window_construct(&state);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(curses_window_take_char_unit(&state, row.units[i]), row.expected[i]) << row.name << " " << i;
        curses_window_destroy(&state);
    }
}

} // namespace
