/*
 * Tests the waveform view's drawing at three levels: the helpers for column count and
 * position-line x, one slot row drawn into a renderer's bitmap and checked by exact pixel colours,
 * and waveform_draw_all reading every slot from g_peak_store and g_render_system. The KeptPicture
 * fixture then drives one renderer through waveform_update_picture step by step and compares it
 * with a second renderer's full redraw of the same state, pixel for pixel, also checking that
 * every changed pixel lies in a reported rectangle. Each test sets the globals it needs, with the
 * render system's threads stopped right after construction, and resets them to nullptr before it
 * ends. A last test parses the scrollbar skin images.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "app/main_window.h"
#include "app/slot_display.h"
#include "app/waveform_window.h"
#include "engine/render_system.h"
#include "io/cache_stream.h"
#include "io/peak_store.h"
#include "toolkit/gui/bitmap_draw.h"
#include "toolkit/gui/png_image.h"
#include "toolkit/gui/scrollbar_theme.h"

namespace {

// The destructor tears down in reverse order and leaves g_peak_store null, which
// DrawAllNeedsStoreAndRenderSystem and later tests rely on when they check the globals.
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

// Counts over the half-open rectangle x0..x1-1, y0..y1-1, comparing all 32 bits, alpha included,
// so a text pixel with alpha 0 never matches an opaque colour.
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

// Returns 2 * pairs floats, first then second in each pair: the upper lane's value followed by the
// lower lane's.
std::vector<float> flat_pairs(int pairs, float first, float second) {
    std::vector<float> v;
    for (int i = 0; i < pairs; i++) {
        v.push_back(first);
        v.push_back(second);
    }
    return v;
}

// Zero-initialised, so selected, reverse and repeat start off; count is the number of floats,
// twice the number of pairs.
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

// Each case gives count in floats, so 8000 floats are 4000 pairs over 800 pixels and 600 floats
// are 300 pairs, fewer than 800 pixels.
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
        // The expected columns equal the smaller of the pair count and the width: 4000 pairs
        // against 800 pixels give 800, 300 pairs give 300, and width 0 gives 0.
        int columns = waveform_column_count(c.count, c.width);
        EXPECT_EQ(columns, c.columns) << c.name;
        // The expected x is columns * position / length, truncated and held within 0..columns:
        // 1000 * 3.3333 / 10 = 333.33 gives 333, position 20 gives the last edge 800, a negative
        // position or zero length gives 0.
        EXPECT_EQ(waveform_position_x(columns, c.position, c.length), c.x) << c.name;
    }
}

TEST(WaveformDraw, RowColoursHeightsAndLines) {
    RendererGuard g;
    // 1200 rows, so the checks below the slot's row cover plenty of untouched background.
    ASSERT_TRUE(system_bitmap_resize(g.r.bitmap, 400, 1200));
    ClearBitmap(g.r.bitmap, kWaveBackground);
    // Upper lane full (1.0), lower lane half (0.5): 4000 pairs over 400 columns.
    std::vector<float> values = flat_pairs(4000, 1.0f, 0.5f);
    // The row starts at y 100 and spans the full 400-pixel width; 4000 pairs over 400 pixels give
    // 400 columns.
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
    // The strip x 270..298, y 101..115 holds 29 * 15 = 435 pixels of the full upper lane; the
    // label must take more than 5 of them.
    EXPECT_LT(bar_pixels_left, 29 * 15 - 5) << "label drawn left of the line";
    // The strip just right of the line, x 302..329, must keep all 28 * 15 pixels in the bar
    // colour.
    EXPECT_EQ(count_color(b, 302, 101, 330, 116, kWaveBarColor), 28 * 15) << "nothing right of the line";
    // Rows above and below stay background.
    EXPECT_EQ(count_color(b, 0, 0, 400, 100, kWaveBackground), 400 * 100);
    // Rows 204..1199 are 996 rows; rows 201..203 are left unchecked.
    EXPECT_EQ(count_color(b, 0, 204, 400, 1200, kWaveBackground), 400 * 996);
}

// Position 0.1 of 10 seconds on 400 columns puts the line at x 4, so each case reads the line at x
// 4, a bar pixel far right at x 350, and the label just right of the line.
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
        // Pixels that differ from the background but are not the bar colour can only be label
        // text, so more than 5 of them in x 6..29 places the label right of the line.
        EXPECT_GT(count_ink(g.r.bitmap, 6, 1, 30, 15) - count_color(g.r.bitmap, 6, 1, 30, 15, c.bar), 5)
            << c.name << ": label right of the line";
    }
    // Repeat marks end at the middle (x 200), centred on the row's middle.
    struct Repeat {
        int32_t repeat;
        bool drawn;
    } repeats[] = {{3, true}, {-1, true}, {0, false}};
    // Silent values keep the bars out of the looked-at band, so any ink there is the repeat mark.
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

// Runs with a peak store but no render system.
TEST(WaveformDraw, DrawAllNeedsStoreAndRenderSystem) {
    RendererGuard g;
    ASSERT_NE(g_peak_store, nullptr);
    ASSERT_EQ(g_render_system, nullptr);
    SystemBitmap *b = waveform_draw_all(&g.r, 300);
    EXPECT_EQ(b, g.r.bitmap);
    // The renderer's bitmap starts at width 0, and waveform_draw_all returns it without resizing.
    EXPECT_EQ(b->width, 0) << "unchanged without a render system";
}

TEST(WaveformDraw, NothingLoadedIsAUniformField) {
    RendererGuard g;
    RenderSystem *system = new RenderSystem();
    ASSERT_NE(render_system_construct(system), nullptr);
    render_system_stop_threads(system);
    g_render_system = system;
    // With a render system, the bitmap is resized to the asked width and to 1200 rows whether or
    // not any slot is loaded.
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
    // Only after peak_store_show does the buffer's row get drawn; the same values were hidden a
    // moment before.
    peak_store_show(g_peak_store, false, 2);
    b = waveform_draw_all(&g.r, 320);
    EXPECT_EQ(count_color(b, 0, 0, 320, 600, kWaveBackground), 320 * 600) << "rows above sampler 3 stay empty";
    EXPECT_EQ(system_bitmap_pixel(b, 100, 625), kWaveBarColor) << "sampler 3's row at y 600";
    // Rows 704..1199 are 496 rows; rows 700..703 are left unchecked.
    EXPECT_EQ(count_color(b, 0, 704, 320, 1200, kWaveBackground), 320 * 496) << "rows below stay empty";
    g_render_system = nullptr;
    render_system_destroy(system);
    delete system;
}

// The kept picture against a full redraw. Two renderers draw the same
// program state: one is updated as the view does at every tick, the other
// draws everything anew; on the rows in view they must agree pixel for
// pixel, and every pixel the update changed must lie in a rectangle it
// reported (what the view invalidates).
class KeptPicture : public ::testing::Test {
protected:
    // The peak store comes first because both renderers draw from it; g_main_window is set last so
    // the drawing can read the selection from main_.
    void SetUp() override {
        // The program entry makes the peak store in the program; both
        // renderers draw this one.
        g_peak_store = peak_store_construct();
        ASSERT_TRUE(waveform_renderer_construct(&kept_));
        ASSERT_TRUE(waveform_renderer_construct(&full_));
        system_ = new RenderSystem();
        ASSERT_NE(render_system_construct(system_), nullptr);
        render_system_stop_threads(system_);
        g_render_system = system_;
        main_window_construct(&main_);
        main_.selected_is_deck = 1;
        g_main_window = &main_;
    }
    // Tears down in reverse, clearing each global before its object is destroyed.
    void TearDown() override {
        g_main_window = nullptr;
        main_window_destroy(&main_);
        g_render_system = nullptr;
        render_system_destroy(system_);
        delete system_;
        waveform_renderer_destroy(&full_);
        waveform_renderer_destroy(&kept_);
        peak_store_destroy(g_peak_store);
        g_peak_store = nullptr;
    }

public:
    WaveformRenderer kept_, full_;
    RenderSystem *system_ = nullptr;
    MainWindow main_;
    // The view's width and the visible band top_..top_ + height_ handed to
    // waveform_update_picture; steps change all three.
    int width_ = 640, top_ = 0, height_ = 700;
};

Deck *deck_of(bool is_deck, int index) {
    return slot_deck(is_deck, index);
}

// A track of pairs peak pairs whose levels vary from column to column, so
// that a lane redrawn in the wrong place shows.
void load(bool is_deck, int index, int pairs, float level, double length_s, int seed) {
    // ripple = 0.4 + 0.6 * ((i * 7 + seed) % 13) / 12 runs from 0.4 to 1.0, and the lower lane
    // takes 1.4 - ripple, so with seed 0 the first pair is 0.4 * level over 1.0 * level.
    peak_store_reserve(g_peak_store, (uint64_t)pairs * 8, is_deck, index);
    for (int i = 0; i < pairs; i++) {
        float ripple = 0.4f + 0.6f * (float)((i * 7 + seed) % 13) / 12.0f;
        peak_store_append(g_peak_store, level * ripple, level * (1.4f - ripple), is_deck, index);
    }
    peak_store_show(g_peak_store, is_deck, index);
    Deck *deck = deck_of(is_deck, index);
    // The stream and length are swapped under the feeder lock, as the writer in the slot display
    // test does; the shown position is written after the lock is left.
    CacheStream *stream = cache_stream_construct("kept_picture_cache", nullptr, "source.wav", 2, 48000);
    EnterCriticalSection(render_system_feeder_lock(g_render_system, is_deck));
    cache_stream_destroy(deck->stream);
    deck->stream = stream;
    deck->length_s = length_s;
    LeaveCriticalSection(render_system_feeder_lock(g_render_system, is_deck));
    deck->shown_position_s = 0.0;
}

// Clears the slot's peaks and, under the feeder lock, its stream and length, leaving a slot that
// draws as nothing loaded.
void unload(bool is_deck, int index) {
    peak_store_clear(g_peak_store, is_deck, index);
    Deck *deck = deck_of(is_deck, index);
    EnterCriticalSection(render_system_feeder_lock(g_render_system, is_deck));
    cache_stream_destroy(deck->stream);
    deck->stream = nullptr;
    deck->length_s = 0;
    LeaveCriticalSection(render_system_feeder_lock(g_render_system, is_deck));
    deck->shown_position_s = 0.0;
}

void seek(bool is_deck, int index, double position_s) {
    deck_of(is_deck, index)->shown_position_s = position_s;
}

// A plain read then write of the shown position, enough while only the test thread writes it.
void play(bool is_deck, int index, double seconds) {
    Deck *deck = deck_of(is_deck, index);
    deck->shown_position_s = deck->shown_position_s.load() + seconds;
}

// Dereferences the stream, so it must follow a load of that slot.
void set_reverse(bool is_deck, int index, bool reverse) {
    Deck *deck = deck_of(is_deck, index);
    EnterCriticalSection(render_system_feeder_lock(g_render_system, is_deck));
    deck->stream->reverse = reverse;
    LeaveCriticalSection(render_system_feeder_lock(g_render_system, is_deck));
}

void select(KeptPicture *t, bool is_deck, int index) {
    t->main_.selection_active = 1;
    t->main_.selected_is_deck = is_deck ? 1 : 0;
    t->main_.selected_index = index;
}

// Uses RECT's half-open edges: right and bottom are outside.
bool inside_any(int x, int y, const RECT *rects, int count) {
    for (int i = 0; i < count; i++)
        if (x >= rects[i].left && x < rects[i].right && y >= rects[i].top && y < rects[i].bottom)
            return true;
    return false;
}

TEST_F(KeptPicture, MatchesAFullRedrawAcrossASession) {
    struct Step {
        const char *name;
        void (*apply)(KeptPicture *);
        // "D1 plays less than a pixel": 0.001 s of D1's 10 s moves its line by 640 * 0.001 / 10 =
        // 0.064 of a pixel, so nothing may be redrawn.
        bool changes; // false: the update must draw and report nothing
    } steps[] = {
        {"nothing loaded", [](KeptPicture *) {}, true},
        {"load D1", [](KeptPicture *) { load(true, 0, 4000, 0.9f, 10, 0); }, true},
        {"load S3, repeat 3", [](KeptPicture *) { load(false, 2, 2400, 0.6f, 6, 3), deck_of(false, 2)->repeat = 3; },
         true},
        {"load D2, fewer pairs than pixels", [](KeptPicture *) { load(true, 1, 300, 1.0f, 0.75, 5); }, true},
        {"load D3, loud: its lower lane reaches into D4's row", [](KeptPicture *) { load(true, 2, 5000, 1.0f, 12, 1); },
         true},
        {"load D4 under it", [](KeptPicture *) { load(true, 3, 5000, 1.0f, 12, 7); }, true},
        {"a tick with nothing playing", [](KeptPicture *) {}, false},
        {"D1 plays a tick", [](KeptPicture *) { play(true, 0, 0.05); }, true},
        {"D1 plays less than a pixel", [](KeptPicture *) { play(true, 0, 0.001); }, false},
        {"everything loaded plays a tick",
         [](KeptPicture *) {
             for (int i = 0; i < 4; i++)
                 play(true, i, 0.05);
             play(false, 2, 0.05);
         },
         true},
        {"D3 and D4 lines at the same x over the shared rows",
         [](KeptPicture *) { seek(true, 2, 6), seek(true, 3, 6); }, true},
        {"D4 moves away from D3's line end", [](KeptPicture *) { play(true, 3, 0.5); }, true},
        {"seek D1 near the start: the label goes right of the line", [](KeptPicture *) { seek(true, 0, 0.05); }, true},
        {"seek D1 to the end", [](KeptPicture *) { seek(true, 0, 10); }, true},
        {"seek D1 past the end", [](KeptPicture *) { seek(true, 0, 11); }, false},
        {"select D1", [](KeptPicture *t) { select(t, true, 0); }, true},
        {"D1 plays backwards", [](KeptPicture *) { set_reverse(true, 0, true); }, true},
        {"select S3", [](KeptPicture *t) { select(t, false, 2); }, true},
        {"S3 repeats without end", [](KeptPicture *) { deck_of(false, 2)->repeat = -1; }, true},
        {"S3 repeat off", [](KeptPicture *) { deck_of(false, 2)->repeat = 0; }, true},
        {"scroll to S3: nothing new comes into view", [](KeptPicture *t) { t->top_ = 550; }, false},
        {"D1 plays out of view", [](KeptPicture *) { seek(true, 0, 3); }, false},
        {"unload D2 out of view", [](KeptPicture *) { unload(true, 1); }, false},
        {"scroll back to the top: D1 and D2 catch up", [](KeptPicture *t) { t->top_ = 0; }, true},
        {"load D2 again", [](KeptPicture *) { load(true, 1, 300, 1.0f, 0.75, 5); }, true},
        {"D2 unloaded and loaded again between two ticks, same length",
         [](KeptPicture *) { unload(true, 1), load(true, 1, 300, 0.5f, 0.75, 2); }, true},
        {"unload D1 while selected", [](KeptPicture *) { unload(true, 0); }, true},
        {"resize narrower", [](KeptPicture *t) { t->width_ = 333; }, true},
        {"load S8 out of view", [](KeptPicture *) { load(false, 7, 3000, 1.0f, 5, 4), seek(false, 7, 2.5); }, false},
        {"resize taller than the picture, scrolled by a row: S8 comes into view, cut at the picture's end",
         [](KeptPicture *t) { t->top_ = 100, t->height_ = 1300; }, true},
        {"clear the selection", [](KeptPicture *t) { t->main_.selection_active = 0; }, true},
        {"everything plays a tick",
         [](KeptPicture *) {
             for (int i = 1; i < 4; i++)
                 play(true, i, 0.05);
             play(false, 2, 0.05), play(false, 7, 0.05);
         },
         true},
    };
    std::vector<uint32_t> before;
    for (const Step &step : steps) {
        // The width and pixels are taken before the step, so the step's own changes, not earlier
        // ones, are checked against the reported rectangles.
        int old_width = kept_.bitmap->width;
        before.assign(kept_.bitmap->bits, kept_.bitmap->bits + (size_t)old_width * kept_.bitmap->height);
        step.apply(this);
        RECT changed[WAVEFORM_MAX_CHANGED];
        int count = waveform_update_picture(&kept_, width_, top_, top_ + height_, changed);
        // The full redraw starts over at every step and is the reference for the kept picture.
        SystemBitmap *full = waveform_draw_all(&full_, width_);
        SystemBitmap *kept = kept_.bitmap;
        ASSERT_EQ(kept->width, width_) << step.name;
        ASSERT_EQ(full->width, width_) << step.name;
        if (!step.changes)
            EXPECT_EQ(count, 0) << step.name << ": nothing to draw";
        else
            EXPECT_GT(count, 0) << step.name;
        // When the band runs past the picture (top 100, height 1300) only rows up to
        // WAVEFORM_PICTURE_HEIGHT are compared.
        int bottom = top_ + height_ < WAVEFORM_PICTURE_HEIGHT ? top_ + height_ : WAVEFORM_PICTURE_HEIGHT;
        int wrong = 0, unreported = 0;
        for (int y = top_; y < bottom; y++)
            for (int x = 0; x < width_; x++) {
                uint32_t pixel = system_bitmap_pixel(kept, x, y);
                // Every mismatch is counted, but only the first is reported with its position, so
                // one bad step does not flood the output.
                if (pixel != system_bitmap_pixel(full, x, y) && wrong++ == 0)
                    ADD_FAILURE() << step.name << ": first wrong pixel at " << x << ", " << y;
                // Skipped when the width changed, since before holds the old layout and indexing
                // it by the new width would compare the wrong pixels.
                if (old_width == width_ && pixel != before[(size_t)y * width_ + x] &&
                    !inside_any(x, y, changed, count) && unreported++ == 0)
                    ADD_FAILURE() << step.name << ": changed outside the reported rectangles at " << x << ", " << y;
            }
        EXPECT_EQ(wrong, 0) << step.name;
        EXPECT_EQ(unreported, 0) << step.name;
        // Every reported rectangle must be non-empty and lie inside the picture, from x 0 to the
        // width and from y 0 to WAVEFORM_PICTURE_HEIGHT.
        for (int i = 0; i < count; i++)
            EXPECT_TRUE(changed[i].left >= 0 && changed[i].top >= 0 && changed[i].right <= width_ &&
                        changed[i].bottom <= WAVEFORM_PICTURE_HEIGHT && !IsRectEmpty(&changed[i]))
                << step.name << ": rectangle " << i << " inside the picture";
    }
}

TEST(ScrollbarSkin, BuiltImageFollowsTheLayout) {
    SystemBitmap *skin = image_load_png(VORN_SKIN_PATH);
    ASSERT_NE(skin, nullptr) << VORN_SKIN_PATH;
    ScrollbarTheme t;
    // The parse must find five thumb segments of non-zero height along with the track's top and
    // bottom parts.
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
    // The same ScrollbarTheme is reused, so this parse must set has_markers false itself rather
    // than keep the first skin's result.
    scrollbar_theme_parse(&t, skin);
    EXPECT_TRUE(t.usable);
    EXPECT_FALSE(t.has_markers);
    system_bitmap_destroy(skin);
}

} // namespace
