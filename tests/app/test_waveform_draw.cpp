#include <gtest/gtest.h>

#include <vector>

#include "app/waveform_window.h"
#include "engine/render_system.h"
#include "io/peak_store.h"
#include "toolkit/bitmap_draw.h"
#include "toolkit/png_image.h"
#include "toolkit/scrollbar_theme.h"

namespace {

struct RendererGuard {
    WaveformRenderer r;
    // The program entry makes the peak store in the program; here the guard does.
    RendererGuard() {
        EXPECT_TRUE(waveform_renderer_construct(&r));
        g_peak_store = peak_store_construct();
    }
    ~RendererGuard() {
        peak_store_destroy(g_peak_store);
        g_peak_store = nullptr;
        waveform_renderer_destroy(&r);
    }
};

int count_color(const SystemBitmap *b, int x0, int y0, int x1, int y1, uint32_t color) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += system_bitmap_pixel(b, x, y) == color;
    return n;
}

// Pixels that differ in colour from the background (text pixels, which GDI
// leaves with alpha 0).
int count_ink(const SystemBitmap *b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += (system_bitmap_pixel(b, x, y) & 0xFFFFFF) != (kWaveBackground & 0xFFFFFF);
    return n;
}

std::vector<float> flat_pairs(int pairs, float first, float second) {
    std::vector<float> v;
    for (int i = 0; i < pairs; i++) {
        v.push_back(first);
        v.push_back(second);
    }
    return v;
}

WaveformSlotDraw slot_of(const std::vector<float> &values, int y, int width) {
    WaveformSlotDraw s = {};
    s.values = values.data();
    s.count = values.size();
    s.y = y;
    s.width = width;
    s.position_s = 0;
    s.length_s = 10;
    s.label = "D1";
    return s;
}

TEST(WaveformDraw, ColumnsAndPositionLine) {
    struct Case {
        const char *name;
        uint64_t count;
        int width, columns;
        double position, length;
        int x;
    } cases[] = {
        {"more pairs than pixels", 8000, 800, 800, 5, 10, 400},
        {"fewer pairs than pixels", 600, 800, 300, 5, 10, 150},
        {"zero width", 8000, 0, 0, 5, 10, 0},
        {"no length", 8000, 800, 800, 5, 0, 0},
        {"position past the end", 8000, 800, 800, 20, 10, 800},
        {"negative position", 8000, 800, 800, -1, 10, 0},
        {"odd pixel", 1999 * 2, 1000, 1000, 3.3333, 10, 333},
    };
    for (const Case &c : cases) {
        int columns = waveform_column_count(c.count, c.width);
        EXPECT_EQ(columns, c.columns) << c.name;
        EXPECT_EQ(waveform_position_x(columns, c.position, c.length), c.x) << c.name;
    }
}

TEST(WaveformDraw, RowColoursHeightsAndLines) {
    RendererGuard g;
    ASSERT_TRUE(system_bitmap_resize(g.r.bitmap, 400, 1200));
    ClearBitmap(g.r.bitmap, kWaveBackground);
    // Upper lane full (1.0), lower lane half (0.5): 4000 pairs over 400 columns.
    std::vector<float> values = flat_pairs(4000, 1.0f, 0.5f);
    WaveformSlotDraw s = slot_of(values, 100, 400);
    s.position_s = 7.5;
    waveform_draw_slot(&g.r, &s);
    SystemBitmap *b = g.r.bitmap;
    // Upper lane: h 50, G 0, rows 100..150 in the bar colour at a column away from the line and label.
    EXPECT_EQ(system_bitmap_pixel(b, 100, 101), kWaveBarColor);
    EXPECT_EQ(system_bitmap_pixel(b, 100, 150), kWaveBarColor);
    // Lower lane: h 25, G 12, rows 153 + 12 .. 153 + 37.
    EXPECT_EQ(system_bitmap_pixel(b, 100, 164), kWaveBackground);
    EXPECT_EQ(system_bitmap_pixel(b, 100, 165), kWaveBarColor);
    EXPECT_EQ(system_bitmap_pixel(b, 100, 190), kWaveBarColor);
    EXPECT_EQ(system_bitmap_pixel(b, 100, 191), kWaveBackground);
    // The position line at 400 * 7.5 / 10 = 300, rows 100..200.
    EXPECT_EQ(count_color(b, 300, 100, 301, 201, kWavePositionColor), 101);
    // Guide lines: every ninth pixel of rows 100 and 200, blended at 0.4.
    uint32_t guide = system_bitmap_pixel(b, 9, 200);
    EXPECT_NE(guide, kWaveBackground);
    EXPECT_EQ(system_bitmap_pixel(b, 10, 200), kWaveBackground);
    EXPECT_EQ(guide, 0xFF454545u);
    // Label left of the line (x > its width), over the full upper lane: text
    // pixels differ from the bar colour only left of the line.
    int bar_pixels_left = count_color(b, 270, 101, 299, 116, kWaveBarColor);
    EXPECT_LT(bar_pixels_left, 29 * 15 - 5) << "label drawn left of the line";
    EXPECT_EQ(count_color(b, 302, 101, 330, 116, kWaveBarColor), 28 * 15) << "nothing right of the line";
    // Rows above and below stay background.
    EXPECT_EQ(count_color(b, 0, 0, 400, 100, kWaveBackground), 400 * 100);
    EXPECT_EQ(count_color(b, 0, 204, 400, 1200, kWaveBackground), 400 * 996);
}

TEST(WaveformDraw, SelectionReverseRepeatAndLabelSide) {
    RendererGuard g;
    ASSERT_TRUE(system_bitmap_resize(g.r.bitmap, 400, 1200));
    std::vector<float> values = flat_pairs(4000, 0.8f, 0.8f);
    struct Case {
        const char *name;
        bool selected, reverse;
        uint32_t bar, line;
    } cases[] = {
        {"not selected", false, false, kWaveBarColor, kWavePositionColor},
        {"selected", true, false, kWaveBarSelectedColor, kWavePositionSelectedColor},
        {"selected reverse", true, true, kWaveBarSelectedReverseColor, kWavePositionSelectedColor},
        {"reverse not selected", false, true, kWaveBarColor, kWavePositionColor},
    };
    for (const Case &c : cases) {
        ClearBitmap(g.r.bitmap, kWaveBackground);
        WaveformSlotDraw s = slot_of(values, 0, 400);
        s.selected = c.selected;
        s.reverse = c.reverse;
        s.position_s = 0.1; // x 4: the label goes right of the line
        waveform_draw_slot(&g.r, &s);
        EXPECT_EQ(system_bitmap_pixel(g.r.bitmap, 350, 25), c.bar) << c.name;
        EXPECT_EQ(system_bitmap_pixel(g.r.bitmap, 4, 50), c.line) << c.name;
        EXPECT_GT(count_ink(g.r.bitmap, 6, 1, 30, 15) - count_color(g.r.bitmap, 6, 1, 30, 15, c.bar), 5)
            << c.name << ": label right of the line";
    }
    // Repeat marks end at the middle (x 200), centred on the row's middle.
    struct Repeat {
        int32_t repeat;
        bool drawn;
    } repeats[] = {{3, true}, {-1, true}, {0, false}};
    std::vector<float> silent = flat_pairs(4000, 0.0f, 0.0f);
    for (const Repeat &r : repeats) {
        ClearBitmap(g.r.bitmap, kWaveBackground);
        WaveformSlotDraw s = slot_of(silent, 0, 400);
        s.repeat = r.repeat;
        s.position_s = 9.9; // line at the far right, away from the mark
        waveform_draw_slot(&g.r, &s);
        // Silent lanes draw a dot per column at rows 25 and 78; look between them.
        int ink = count_ink(g.r.bitmap, 150, 40, 200, 49) + count_ink(g.r.bitmap, 150, 51, 200, 60);
        EXPECT_EQ(ink > 5, r.drawn) << "repeat " << r.repeat;
        EXPECT_EQ(count_ink(g.r.bitmap, 201, 40, 260, 49), 0)
            << "repeat " << r.repeat << ": nothing right of the middle";
    }
}

TEST(WaveformDraw, DrawAllNeedsStoreAndRenderSystem) {
    RendererGuard g;
    ASSERT_NE(g_peak_store, nullptr);
    ASSERT_EQ(g_render_system, nullptr);
    SystemBitmap *b = waveform_draw_all(&g.r, 300);
    EXPECT_EQ(b, g.r.bitmap);
    EXPECT_EQ(b->width, 0) << "unchanged without a render system";
}

TEST(WaveformDraw, NothingLoadedIsAUniformField) {
    RendererGuard g;
    RenderSystem *system = new RenderSystem();
    ASSERT_NE(render_system_construct(system), nullptr);
    render_system_stop_threads(system);
    g_render_system = system;
    SystemBitmap *b = waveform_draw_all(&g.r, 320);
    ASSERT_EQ(b->width, 320);
    ASSERT_EQ(b->height, 1200);
    EXPECT_EQ(count_color(b, 0, 0, 320, 1200, kWaveBackground), 320 * 1200) << "no rows, no guide lines";
    // A buffer with values but not yet shown (its load not attached) is not drawn.
    peak_store_reserve(g_peak_store, 4000 * 8, false, 2);
    for (int i = 0; i < 4000; i++)
        peak_store_append(g_peak_store, 0.5f, 0.5f, false, 2);
    b = waveform_draw_all(&g.r, 320);
    EXPECT_EQ(count_color(b, 0, 0, 320, 1200, kWaveBackground), 320 * 1200) << "hidden buffer";
    peak_store_show(g_peak_store, false, 2);
    b = waveform_draw_all(&g.r, 320);
    EXPECT_EQ(count_color(b, 0, 0, 320, 600, kWaveBackground), 320 * 600) << "rows above sampler 3 stay empty";
    EXPECT_EQ(system_bitmap_pixel(b, 100, 625), kWaveBarColor) << "sampler 3's row at y 600";
    EXPECT_EQ(count_color(b, 0, 704, 320, 1200, kWaveBackground), 320 * 496) << "rows below stay empty";
    g_render_system = nullptr;
    render_system_destroy(system);
    delete system;
}

TEST(ScrollbarSkin, BuiltImageFollowsTheLayout) {
    SystemBitmap *skin = image_load_png(VORN_SKIN_PATH);
    ASSERT_NE(skin, nullptr) << VORN_SKIN_PATH;
    ScrollbarTheme t;
    scrollbar_theme_parse(&t, skin);
    EXPECT_TRUE(t.usable);
    EXPECT_TRUE(t.has_markers);
    EXPECT_GT(t.track_top_height, 0);
    EXPECT_GT(t.track_bottom_height, 0);
    for (int i = 0; i < 5; i++)
        EXPECT_GT(t.thumb_heights[i], 0) << "segment " << i;
    system_bitmap_destroy(skin);
    skin = image_load_png(VORN_SKIN_NO_MARKERS_PATH);
    ASSERT_NE(skin, nullptr);
    scrollbar_theme_parse(&t, skin);
    EXPECT_TRUE(t.usable);
    EXPECT_FALSE(t.has_markers);
    system_bitmap_destroy(skin);
}

} // namespace
