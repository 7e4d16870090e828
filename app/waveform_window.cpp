// Rows: row r (0-11) starts at y = 100 r, decks 0-3 then samplers 0-7. A
// row's upper lane spans y .. y + 50 (first channel), its lower lane
// y + 53 .. y + 103 (second channel), guide lines lie at y and y + 100, the
// position line runs from y to y + 100. A row therefore reaches 4 pixels
// into the next one, which is drawn over it.
//
// Column levels: the lanes spread the pairs evenly over min(pairs, width)
// columns, each column the mean of its own pairs, so that the whole track
// fills the row whatever its length and the position line, placed over the
// same columns, points at the pair being played. A track with fewer pairs
// than pixels draws one column per pair. The levels are summed once per
// load or width and kept as column heights.
//
// The kept picture: the picture is at all times exactly what a full redraw
// would draw for the states in rows[] (each row as it was last drawn). An
// update takes the new state of every row in view, and where it differs
// redraws rectangles that cover both the old and the new drawing: each
// rectangle is cleared and every row reaching into it is drawn again in row
// order, clipped to it, with primitives that draw inside a clip exactly the
// pixels they would draw without one. A moving position line thus costs its
// old and new columns and labels; a row's whole band is redrawn only when
// its lanes change (load, unload, selection, direction, width). Rows out of
// view keep their old state until they are scrolled into view, and a row in
// view is one that reaches into the view, so every pixel on screen is the
// full redraw's.
//
// Locks: the deck values are copied first (slot_display.h), then each row's
// buffer is read while peak_store_lock is held, from the visibility test to
// the end of its column heights; no lock is taken inside another.
#include "app/waveform_window.h"

#include <new>
#include <stdlib.h>
#include <string.h>

#include "app/main_window.h"
#include "app/slot_display.h"
#include "engine/render_system.h"
#include "io/peak_store.h"
#include "io/track_slots.h"
#include "prefs/app_folders.h"
#include "toolkit/gui/bitmap_draw.h"
#include "toolkit/gui/png_image.h"
#include "toolkit/gui/skinned_scrollbar.h"
#include "toolkit/gui/window_record.h"

WaveformWindow *g_waveform_window;
SystemBitmap *g_scrollbar_skin;

static const char kSkinPath[] = "skin\\mask\\scrollbar.png";
static const char kRepeatForever[] = "R\xE2\x88\x9E"; // "R∞"
static const int kLaneHeight = 50;
static const int kLowerLaneOffset = 53;
static const int kRowReach = kLowerLaneOffset + kLaneHeight + 1; // rows y .. y + 103
static const int kGuidePeriod = 9;                               // one pixel drawn, eight skipped
static const int kLineStep = 50;                                 // SB_LINEUP / SB_LINEDOWN
static const int kKeyStep = 100;                                 // Up / Down keys
static const int kWheelStep = 100;                               // one notch of 120

bool waveform_renderer_construct(WaveformRenderer *renderer) {
    memset(renderer, 0, sizeof(*renderer));
    utf8_string_construct(&renderer->scratch);
    renderer->bitmap = system_bitmap_create(0, 0);
    renderer->slot_label_font = cached_font_create(font_create_plain("Arial", 14, 400), true, true);
    renderer->repeat_font = cached_font_create(font_create_plain("Arial", 14, 400), true, true);
    if (!renderer->bitmap || !renderer->slot_label_font || !renderer->repeat_font) {
        waveform_renderer_destroy(renderer);
        return false;
    }
    return true;
}

void waveform_renderer_destroy(WaveformRenderer *renderer) {
    system_bitmap_destroy(renderer->bitmap);
    renderer->bitmap = nullptr;
    free(renderer->heights);
    renderer->heights = nullptr;
    renderer->picture_width = 0;
    cached_font_destroy(renderer->slot_label_font);
    cached_font_destroy(renderer->repeat_font);
    renderer->slot_label_font = renderer->repeat_font = nullptr;
    utf8_string_destroy(&renderer->scratch);
}

int waveform_column_count(uint64_t count, int width) {
    uint64_t pairs = count / 2;
    if (width <= 0)
        return 0;
    return pairs < (uint64_t)width ? (int)pairs : width;
}

int waveform_position_x(int columns, double position_s, double length_s) {
    if (!(length_s > 0.0))
        return 0;
    double x = columns * position_s / length_s;
    if (!(x > 0.0))
        return 0; // negative or NaN
    if (x > columns)
        return columns;
    return (int)x;
}

// The column heights (0..50) of one lane: which = 0 (first channel) or 1
// (second channel).
static void lane_heights(const float *values, uint64_t pairs, int columns, int which, uint8_t *heights) {
    for (int x = 0; x < columns; x++) {
        uint64_t first = pairs * (uint64_t)x / (uint64_t)columns;
        uint64_t last = pairs * (uint64_t)(x + 1) / (uint64_t)columns;
        if (last <= first)
            last = first + 1;
        float sum = 0.0f;
        for (uint64_t p = first; p < last; p++)
            sum += values[p * 2 + which];
        float v = sum / (float)(last - first);
        int h = (int)(v * kLaneHeight);
        if (h < 0)
            h = 0;
        if (h > kLaneHeight)
            h = kLaneHeight;
        heights[x] = (uint8_t)h;
    }
}

// The look of a drawn row from its slot's values.
static void shown_set_look(WaveformRowShown *shown, int columns, bool selected, bool reverse, int32_t repeat,
                           double position_s, double length_s) {
    shown->column_count = columns;
    shown->bar_color = !selected ? kWaveBarColor : (reverse ? kWaveBarSelectedReverseColor : kWaveBarSelectedColor);
    shown->line_x = waveform_position_x(columns, position_s, length_s);
    shown->line_color = selected ? kWavePositionSelectedColor : kWavePositionColor;
    shown->repeat = repeat;
    shown->repeat_color = selected ? shown->bar_color : kWaveBarColor;
}

static bool lanes_equal(const WaveformRowShown *a, const WaveformRowShown *b) {
    if (a->drawn != b->drawn)
        return false;
    return !a->drawn ||
           (a->generation == b->generation && a->column_count == b->column_count && a->bar_color == b->bar_color);
}

// --- drawing inside a clip rectangle ---------------------------------------

// The vertical line x, top .. bottom (both drawn), inside clip.
static void clipped_vline(SystemBitmap *bitmap, int x, int top, int bottom, uint32_t color, const RECT *clip) {
    if (x < clip->left || x >= clip->right)
        return;
    if (top < clip->top)
        top = clip->top;
    if (bottom > clip->bottom - 1)
        bottom = clip->bottom - 1;
    if (top <= bottom)
        DrawLine(bitmap, x, top, x, bottom, color, 1.0f);
}

// The dotted guide line across the row at y, its pattern counted from x 0.
static void clipped_guide(SystemBitmap *bitmap, int y, int width, const RECT *clip) {
    if (y < clip->top || y >= clip->bottom)
        return;
    int left = clip->left > 0 ? clip->left : 0;
    left = (left + kGuidePeriod - 1) / kGuidePeriod * kGuidePeriod;
    int right = width < clip->right - 1 ? width : clip->right - 1;
    if (left <= right)
        DrawDashedLine(bitmap, left, y, right, y, 1, kGuidePeriod - 1, kWaveGuideColor, 0.4f);
}

static void clipped_lane(SystemBitmap *bitmap, const uint8_t *heights, int columns, int lane_top, uint32_t color,
                         const RECT *clip) {
    if (lane_top >= clip->bottom || lane_top + kLaneHeight < clip->top)
        return;
    int first = clip->left > 0 ? clip->left : 0;
    int end = clip->right < columns ? clip->right : columns;
    for (int x = first; x < end; x++) {
        int h = heights[x];
        int g = (kLaneHeight - h) / 2;
        clipped_vline(bitmap, x, lane_top + g, lane_top + g + h, color, clip);
    }
}

// Text in box (which it never leaves: DrawText clips to it), inside clip.
static void clipped_text(CachedFont *font, SystemBitmap *bitmap, const char *text, const RECT *box, uint32_t color,
                         const RECT *clip) {
    RECT visible;
    if (!IntersectRect(&visible, box, clip))
        return;
    bool cut = !EqualRect(&visible, box);
    if (cut)
        IntersectClipRect(bitmap->dc, clip->left, clip->top, clip->right, clip->bottom);
    cached_font_draw(font, bitmap, text, box, color, DT_LEFT | DT_TOP);
    if (cut)
        SelectClipRgn(bitmap->dc, nullptr);
}

// The slot label beside the position line at x: right of it near the left
// edge, else left of it.
static RECT label_box(CachedFont *font, const char *label, int x, int y) {
    int tw, th;
    cached_font_measure(font, label, &tw, &th);
    int left = x > tw ? x - 2 - tw : x + 2;
    RECT box = {left, y, left + tw, y + th};
    return box;
}

// The repeat mark's text in renderer->scratch, or null for none.
static const char *repeat_text(WaveformRenderer *renderer, int32_t repeat) {
    if (repeat == 0)
        return nullptr;
    if (repeat > 0)
        utf8_string_set_formatted(&renderer->scratch, "R%d", (int)repeat);
    else
        utf8_string_set(&renderer->scratch, kRepeatForever);
    return utf8_string_get(&renderer->scratch);
}

// Ends at the row's horizontal middle, centred on its vertical middle.
static RECT repeat_box(CachedFont *font, const char *text, int width, int y) {
    int tw, th;
    cached_font_measure(font, text, &tw, &th);
    int right = width / 2;
    int top = y + kLaneHeight - th / 2;
    RECT box = {right - tw, top, right, top + th};
    return box;
}

struct RowPaint {
    const WaveformRowShown *shown;
    const uint8_t *upper; // column heights
    const uint8_t *lower;
    int y;
    int width;
    const char *label;
};

static void paint_row(WaveformRenderer *renderer, const RowPaint *row, const RECT *clip) {
    SystemBitmap *bitmap = renderer->bitmap;
    const WaveformRowShown *shown = row->shown;
    int y = row->y;
    clipped_lane(bitmap, row->upper, shown->column_count, y, shown->bar_color, clip);
    clipped_guide(bitmap, y, row->width, clip);
    clipped_guide(bitmap, y + WAVEFORM_ROW_HEIGHT, row->width, clip);
    clipped_lane(bitmap, row->lower, shown->column_count, y + kLowerLaneOffset, shown->bar_color, clip);
    clipped_vline(bitmap, shown->line_x, y, y + WAVEFORM_ROW_HEIGHT, shown->line_color, clip);
    RECT box = label_box(renderer->slot_label_font, row->label, shown->line_x, y);
    clipped_text(renderer->slot_label_font, bitmap, row->label, &box, shown->line_color, clip);
    const char *text = repeat_text(renderer, shown->repeat);
    if (!text)
        return;
    box = repeat_box(renderer->repeat_font, text, row->width, y);
    clipped_text(renderer->repeat_font, bitmap, text, &box, shown->repeat_color, clip);
}

void waveform_draw_slot(WaveformRenderer *renderer, const WaveformSlotDraw *slot) {
    WaveformRowShown shown = {};
    shown.drawn = true;
    int columns = waveform_column_count(slot->count, slot->width);
    shown_set_look(&shown, columns, slot->selected, slot->reverse, slot->repeat, slot->position_s, slot->length_s);
    uint8_t *heights = (uint8_t *)malloc(2 * (size_t)columns + 1);
    if (!heights)
        return;
    lane_heights(slot->values, slot->count / 2, columns, 0, heights);
    lane_heights(slot->values, slot->count / 2, columns, 1, heights + columns);
    RowPaint row = {&shown, heights, heights + columns, slot->y, slot->width, slot->label};
    RECT all = {0, 0, renderer->bitmap->width, renderer->bitmap->height};
    paint_row(renderer, &row, &all);
    free(heights);
}

// --- the kept picture --------------------------------------------------------

static void row_label(int row, char label[8]) {
    bool is_deck = row < kDeckCount;
    wsprintfA(label, "%c%d", is_deck ? 'D' : 'S', (is_deck ? row : row - kDeckCount) + 1);
}

// Clears clip and draws into it every row that reaches into it, as drawn.
static void redraw_rect(WaveformRenderer *renderer, const RECT *clip) {
    int width = renderer->picture_width;
    FillBitmapRect(renderer->bitmap, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top,
                   kWaveBackground, 1.0f);
    for (int row = 0; row < WAVEFORM_ROW_COUNT; row++) {
        int y = row * WAVEFORM_ROW_HEIGHT;
        if (!renderer->rows[row].drawn || y + kRowReach <= clip->top || y >= clip->bottom)
            continue;
        char label[8];
        row_label(row, label);
        const uint8_t *upper = renderer->heights + (size_t)row * 2 * width;
        RowPaint paint = {&renderer->rows[row], upper, upper + width, y, width, label};
        paint_row(renderer, &paint, clip);
    }
}

// The position line with its label.
static RECT line_box(WaveformRenderer *renderer, const WaveformRowShown *shown, int row) {
    char label[8];
    row_label(row, label);
    int y = row * WAVEFORM_ROW_HEIGHT;
    RECT line = {shown->line_x, y, shown->line_x + 1, y + WAVEFORM_ROW_HEIGHT + 1};
    RECT box = label_box(renderer->slot_label_font, label, shown->line_x, y), both;
    UnionRect(&both, &line, &box);
    return both;
}

static RECT repeat_rect(WaveformRenderer *renderer, const WaveformRowShown *shown, int row) {
    const char *text = repeat_text(renderer, shown->repeat);
    RECT none = {0, 0, 0, 0};
    return text ? repeat_box(renderer->repeat_font, text, renderer->picture_width, row * WAVEFORM_ROW_HEIGHT) : none;
}

// Appends r cut to the picture when anything is left of it.
static void add_changed(WaveformRenderer *renderer, const RECT *r, RECT *changed, int *count) {
    RECT picture = {0, 0, renderer->picture_width, WAVEFORM_PICTURE_HEIGHT};
    if (IntersectRect(&changed[*count], r, &picture))
        (*count)++;
}

// The rectangles that cover the row as drawn (old) and as it is now.
static void add_row_changes(WaveformRenderer *renderer, int row, const WaveformRowShown *old,
                            const WaveformRowShown *now, RECT *changed, int *count) {
    RECT r;
    if (!lanes_equal(old, now)) {
        int y = row * WAVEFORM_ROW_HEIGHT;
        SetRect(&r, 0, y, renderer->picture_width, y + kRowReach);
        add_changed(renderer, &r, changed, count);
        return;
    }
    if (old->line_x != now->line_x || old->line_color != now->line_color) {
        RECT a = line_box(renderer, old, row), b = line_box(renderer, now, row);
        UnionRect(&r, &a, &b);
        add_changed(renderer, &r, changed, count);
    }
    if (old->repeat != now->repeat || old->repeat_color != now->repeat_color) {
        RECT a = repeat_rect(renderer, old, row), b = repeat_rect(renderer, now, row);
        UnionRect(&r, &a, &b);
        add_changed(renderer, &r, changed, count);
    }
}

static bool shown_equal(const WaveformRowShown *a, const WaveformRowShown *b) {
    if (!lanes_equal(a, b))
        return false;
    return !a->drawn || (a->line_x == b->line_x && a->line_color == b->line_color && a->repeat == b->repeat &&
                         a->repeat_color == b->repeat_color);
}

// A picture width pixels wide with no row drawn (its pixels are cleared by
// the redraw that follows). False when GDI or memory ran out: nothing kept.
static bool picture_reset(WaveformRenderer *renderer, int width) {
    renderer->picture_width = 0;
    memset(renderer->rows, 0, sizeof(renderer->rows));
    if (!system_bitmap_resize(renderer->bitmap, width, WAVEFORM_PICTURE_HEIGHT) || !renderer->bitmap->bits)
        return false;
    uint8_t *heights = (uint8_t *)realloc(renderer->heights, (size_t)WAVEFORM_ROW_COUNT * 2 * (size_t)width);
    if (!heights)
        return false;
    renderer->heights = heights;
    renderer->picture_width = width;
    return true;
}

int waveform_update_picture(WaveformRenderer *renderer, int width, int visible_top, int visible_bottom,
                            RECT changed[WAVEFORM_MAX_CHANGED]) {
    if (!g_peak_store || !g_render_system)
        return 0;
    bool fresh = renderer->picture_width != width || renderer->bitmap->width != width;
    if (fresh && !picture_reset(renderer, width))
        return 0;
    // The main window's selection, read once for the whole picture.
    MainWindow *main_window = g_main_window;
    bool selection_active = main_window && main_window->selection_active;
    bool selected_is_deck = main_window && main_window->selected_is_deck;
    int selected_index = main_window ? main_window->selected_index : 0;
    SlotWaveState decks[kDeckCount], samplers[kSamplerCount];
    slot_copy_wave_states(true, decks, kDeckCount);
    slot_copy_wave_states(false, samplers, kSamplerCount);
    int count = 0;
    for (int row = 0; row < WAVEFORM_ROW_COUNT; row++) {
        int y = row * WAVEFORM_ROW_HEIGHT;
        if (y + kRowReach <= visible_top || y >= visible_bottom)
            continue;
        bool is_deck = row < kDeckCount;
        int index = is_deck ? row : row - kDeckCount;
        const SlotWaveState &state = is_deck ? decks[index] : samplers[index];
        WaveformRowShown *old = &renderer->rows[row];
        WaveformRowShown now = {};
        peak_store_lock(g_peak_store);
        PeakBuffer *buffer = peak_store_buffer(g_peak_store, is_deck, index);
        if (state.exists && buffer && buffer->visible && buffer->count > 0 && buffer->values) {
            now.drawn = true;
            now.generation = buffer->generation;
            bool selected = selection_active && selected_is_deck == is_deck && selected_index == index;
            shown_set_look(&now, waveform_column_count(buffer->count, width), selected, state.reverse, state.repeat,
                           state.shown_position_s, state.length_s);
            if (!old->drawn || old->generation != now.generation || old->column_count != now.column_count) {
                uint8_t *upper = renderer->heights + (size_t)row * 2 * width;
                lane_heights(buffer->values, buffer->count / 2, now.column_count, 0, upper);
                lane_heights(buffer->values, buffer->count / 2, now.column_count, 1, upper + width);
            }
        }
        peak_store_unlock(g_peak_store);
        if (shown_equal(old, &now))
            continue;
        if (!fresh)
            add_row_changes(renderer, row, old, &now, changed, &count);
        *old = now;
    }
    if (fresh) {
        SetRect(&changed[0], 0, 0, width, WAVEFORM_PICTURE_HEIGHT);
        count = 1;
    }
    for (int i = 0; i < count; i++)
        redraw_rect(renderer, &changed[i]);
    return count;
}

SystemBitmap *waveform_draw_all(WaveformRenderer *renderer, int width) {
    RECT changed[WAVEFORM_MAX_CHANGED];
    if (g_peak_store && g_render_system)
        renderer->picture_width = 0; // nothing kept: every row anew
    waveform_update_picture(renderer, width, 0, WAVEFORM_PICTURE_HEIGHT, changed);
    return renderer->bitmap;
}

// The vertical bar's state, skinned or (when the skin could not be
// attached) the standard one.
static void bar_get(HWND window, SCROLLINFO *info) {
    memset(info, 0, sizeof(*info));
    info->cbSize = sizeof(*info);
    info->fMask = SIF_ALL;
    if (!skinned_scrollbar_get_info(window, info))
        GetScrollInfo(window, SB_VERT, info);
}

static void bar_set(HWND window, int max, int page, int pos) {
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = max;
    info.nPage = (UINT)(page < 0 ? 0 : page);
    info.nPos = pos;
    if (skinned_scrollbar_is_attached(window))
        skinned_scrollbar_set_info(window, &info);
    else
        SetScrollInfo(window, SB_VERT, &info, TRUE);
}

static int bar_pos(HWND window) {
    SCROLLINFO info;
    bar_get(window, &info);
    return info.nPos;
}

// A new position shows other picture rows: the whole view is painted again.
static void bar_set_pos_and_invalidate(WaveformWindow *view, int pos) {
    int old = bar_pos(view->window);
    if (skinned_scrollbar_is_attached(view->window))
        skinned_scrollbar_set_pos(view->window, pos);
    else
        SetScrollPos(view->window, SB_VERT, pos, TRUE);
    if (bar_pos(view->window) != old)
        InvalidateRect(view->window, nullptr, FALSE);
}

int waveform_scroll_pos() {
    if (!g_waveform_window)
        return 0;
    return bar_pos(g_waveform_window->window);
}

void waveform_window_on_vscroll(WaveformWindow *view, int code) {
    SCROLLINFO info;
    bar_get(view->window, &info);
    int m = info.nMax, page = (int)info.nPage, p = info.nPos, pos;
    switch (code) {
    case SB_LINEUP: pos = p - kLineStep; break;
    case SB_LINEDOWN: pos = p + kLineStep; break;
    case SB_PAGEUP: pos = p - page; break;
    case SB_PAGEDOWN: pos = p + page; break;
    case SB_THUMBTRACK: pos = info.nTrackPos; break;
    case SB_TOP: pos = 0; break;
    case SB_BOTTOM: pos = m - page; break;
    default: pos = p; break;
    }
    if (pos > m - page)
        pos = m - page;
    if (pos < 0)
        pos = 0;
    bar_set_pos_and_invalidate(view, pos);
}

void waveform_window_on_key(WaveformWindow *view, WPARAM virtual_key) {
    SCROLLINFO info;
    bar_get(view->window, &info);
    int m = info.nMax, page = (int)info.nPage, p = info.nPos, pos;
    switch (virtual_key) {
    case VK_PRIOR: pos = p - page < 0 ? 0 : p - page; break;
    case VK_NEXT: pos = p + page > m ? m : p + page; break;
    case VK_END: pos = m; break;
    case VK_HOME: pos = 0; break;
    case VK_UP: pos = p - kKeyStep < 0 ? 0 : p - kKeyStep; break;
    case VK_DOWN: pos = p + kKeyStep > m ? m : p + kKeyStep; break;
    default: return;
    }
    bar_set_pos_and_invalidate(view, pos);
}

void waveform_window_on_wheel(WaveformWindow *view, WPARAM wparam) {
    SCROLLINFO info;
    bar_get(view->window, &info);
    int delta = (short)HIWORD(wparam);
    double pos = info.nPos - delta / 120.0 * kWheelStep;
    if (pos > info.nMax - kWheelStep)
        pos = info.nMax - kWheelStep;
    if (pos < 0)
        pos = 0;
    bar_set_pos_and_invalidate(view, (int)(pos + 0.5));
}

void waveform_window_refresh(WaveformWindow *view) {
    RECT client;
    GetClientRect(view->window, &client);
    if (client.right <= 0 || client.bottom <= 0)
        return;
    int pos = bar_pos(view->window);
    RECT changed[WAVEFORM_MAX_CHANGED];
    int count = waveform_update_picture(&view->renderer, client.right, pos, pos + client.bottom, changed);
    for (int i = 0; i < count; i++) {
        OffsetRect(&changed[i], 0, -pos);
        InvalidateRect(view->window, &changed[i], FALSE);
    }
}

void waveform_window_paint(WaveformWindow *view) {
    RECT client;
    GetClientRect(view->window, &client);
    SCROLLINFO info;
    bar_get(view->window, &info);
    bar_set(view->window, WAVEFORM_PICTURE_HEIGHT, client.bottom, info.nPos);
    // Before BeginPaint, so that what the update changes joins this paint.
    waveform_window_refresh(view);
    // The bar's clamp may have moved the position (a taller view).
    int pos = bar_pos(view->window);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(view->window, &paint);
    if (!dc) {
        EndPaint(view->window, &paint);
        return;
    }
    const SystemBitmap *picture = view->renderer.bitmap;
    RECT shown = {0, 0, 0, 0}, part;
    if (picture && picture->dc && picture->bits)
        SetRect(&shown, 0, 0, picture->width, picture->height - pos);
    if (IntersectRect(&part, &paint.rcPaint, &shown))
        BitBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, picture->dc, part.left,
               part.top + pos, SRCCOPY);
    // Below the picture and beside it (a narrower picture): the background.
    if (!EqualRect(&part, &paint.rcPaint)) {
        ExcludeClipRect(dc, shown.left, shown.top, shown.right, shown.bottom);
        SetDCBrushColor(dc, RGB(0x1F, 0x1F, 0x1F));
        FillRect(dc, &paint.rcPaint, (HBRUSH)GetStockObject(DC_BRUSH));
    }
    EndPaint(view->window, &paint);
}

void waveform_scroll_to_slot(bool is_deck, int index) {
    WaveformWindow *view = g_waveform_window;
    if (!view)
        return;
    int top = WAVEFORM_ROW_HEIGHT * (is_deck ? index : index + 4);
    SCROLLINFO info;
    bar_get(view->window, &info);
    int pos = info.nPos;
    if (top + WAVEFORM_ROW_HEIGHT > pos + (int)info.nPage || top < pos)
        pos = top;
    bar_set(view->window, WAVEFORM_PICTURE_HEIGHT, (int)info.nPage, pos);
    // Unscrolled, only the rows whose selection changed are drawn again.
    if (bar_pos(view->window) != info.nPos)
        InvalidateRect(view->window, nullptr, FALSE);
    else
        waveform_window_refresh(view);
}

SystemBitmap **load_scrollbar_skin() {
    if (g_scrollbar_skin)
        return nullptr;
    Utf8String path;
    utf8_string_construct(&path);
    if (utf8_string_set(&path, utf8_string_get(&g_program_folder)) && utf8_string_append(&path, kSkinPath))
        g_scrollbar_skin = image_load_png(utf8_string_get(&path));
    utf8_string_destroy(&path);
    return &g_scrollbar_skin;
}

void scrollbar_skin_release() {
    system_bitmap_destroy(g_scrollbar_skin);
    g_scrollbar_skin = nullptr;
}

static void waveform_window_attach(WaveformWindow *view) {
    HWND window = view->window;
    skinned_scrollbar_set_skin_loader(load_scrollbar_skin);
    bool skinned = skinned_scrollbar_attach(window);
    RECT r;
    GetWindowRect(window, &r);
    int height = r.bottom - r.top;
    bar_set(window, height, height, 0);
    if (skinned)
        skinned_scrollbar_show(window, false);
    else
        ShowScrollBar(window, SB_VERT, FALSE);
    SetTimer(window, WAVEFORM_TIMER, 50, nullptr);
}

static LRESULT waveform_window_dispatch(WaveformWindow *view, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED && !skinned_scrollbar_is_attached(view->window))
            ShowScrollBar(view->window, SB_VERT, TRUE);
        break;
    case WM_PAINT: waveform_window_paint(view); break;
    case WM_TIMER:
        if (wparam == WAVEFORM_TIMER)
            waveform_window_refresh(view);
        break;
    case WM_KEYDOWN: waveform_window_on_key(view, wparam); break;
    case WM_VSCROLL: waveform_window_on_vscroll(view, LOWORD(wparam)); break;
    case WM_MOUSEWHEEL: waveform_window_on_wheel(view, wparam); break;
    default: break;
    }
    return DefWindowProcW(view->window, message, wparam, lparam);
}

LRESULT CALLBACK waveform_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    WaveformWindow *view = (WaveformWindow *)window_record_get(window, 0, 0);
    if (!view) {
        if (message != WM_NCCREATE)
            return 0;
        view = window_record_new<WaveformWindow>();
        if (!view)
            return 0;
        view->window = window;
        if (!waveform_renderer_construct(&view->renderer)) {
            window_record_delete(view);
            return 0;
        }
        window_record_set(window, view);
        g_waveform_window = view;
        waveform_window_attach(view);
        // The default handling of WM_NCCREATE sets the window text.
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (message == WM_NCDESTROY) {
        KillTimer(window, WAVEFORM_TIMER);
        skinned_scrollbar_detach(window);
        waveform_renderer_destroy(&view->renderer);
        window_record_clear(window);
        if (g_waveform_window == view)
            g_waveform_window = nullptr;
        window_record_delete(view);
        return 0;
    }
    return waveform_window_dispatch(view, message, wparam, lparam);
}
