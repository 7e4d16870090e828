// Rows: row r (0-11) starts at y = 100 r, decks 0-3 then samplers 0-7. A
// row's upper lane spans y .. y + 50 (first channel), its lower lane
// y + 53 .. y + 103 (second channel), guide lines lie at y and y + 100, the
// position line runs from y to y + 100.
//
// Column levels: the lanes spread the pairs evenly over min(pairs, width)
// columns, each column the mean of its own pairs, so that the whole track
// fills the row whatever its length and the position line, placed over the
// same columns, points at the pair being played. A track with fewer pairs
// than pixels draws one column per pair.
//
// Locks: the deck values are copied first (slot_display.h), then each row
// is drawn while peak_store_lock is held, from the visibility test to the
// row's end; no lock is taken inside another.
#include "app/waveform_window.h"

#include <new>
#include <string.h>

#include "app/main_window.h"
#include "app/slot_display.h"
#include "engine/render_system.h"
#include "io/peak_store.h"
#include "io/track_slots.h"
#include "prefs/app_folders.h"
#include "toolkit/bitmap_draw.h"
#include "toolkit/png_image.h"
#include "toolkit/skinned_scrollbar.h"
#include "toolkit/window_record.h"

WaveformWindow *g_waveform_window;
SystemBitmap *g_scrollbar_skin;

static const char kSkinPath[] = "skin\\mask\\scrollbar.png";
static const char kRepeatForever[] = "R\xE2\x88\x9E"; // "R∞"
static const int kLaneHeight = 50;
static const int kLowerLaneOffset = 53;
static const int kLineStep = 50;   // SB_LINEUP / SB_LINEDOWN
static const int kKeyStep = 100;   // Up / Down keys
static const int kWheelStep = 100; // one notch of 120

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

// One lane: which = 0 (first channel) or 1 (second channel).
static void draw_lane(SystemBitmap *bitmap, const float *values, uint64_t pairs, int columns, int lane_top, int which,
                      uint32_t color) {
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
        int g = (kLaneHeight - h) / 2;
        DrawLine(bitmap, x, lane_top + g, x, lane_top + g + h, color, 1.0f);
    }
}

static void draw_text_at(CachedFont *font, SystemBitmap *bitmap, const char *text, int left, int top, int width,
                         int height, uint32_t color) {
    RECT r = {left, top, left + width, top + height};
    cached_font_draw(font, bitmap, text, &r, color, DT_LEFT | DT_TOP);
}

void waveform_draw_slot(WaveformRenderer *renderer, const WaveformSlotDraw *slot) {
    SystemBitmap *bitmap = renderer->bitmap;
    uint32_t bar =
        !slot->selected ? kWaveBarColor : (slot->reverse ? kWaveBarSelectedReverseColor : kWaveBarSelectedColor);
    uint64_t pairs = slot->count / 2;
    int columns = waveform_column_count(slot->count, slot->width);
    int y = slot->y;
    draw_lane(bitmap, slot->values, pairs, columns, y, 0, bar);
    DrawDashedLine(bitmap, 0, y, slot->width, y, 1, 8, kWaveGuideColor, 0.4f);
    DrawDashedLine(bitmap, 0, y + WAVEFORM_ROW_HEIGHT, slot->width, y + WAVEFORM_ROW_HEIGHT, 1, 8, kWaveGuideColor,
                   0.4f);
    draw_lane(bitmap, slot->values, pairs, columns, y + kLowerLaneOffset, 1, bar);
    int x = waveform_position_x(columns, slot->position_s, slot->length_s);
    uint32_t line = slot->selected ? kWavePositionSelectedColor : kWavePositionColor;
    DrawLine(bitmap, x, y, x, y + WAVEFORM_ROW_HEIGHT, line, 1.0f);

    int tw, th;
    utf8_string_set(&renderer->scratch, slot->label);
    cached_font_measure(renderer->slot_label_font, utf8_string_get(&renderer->scratch), &tw, &th);
    int left = x > tw ? x - 2 - tw : x + 2;
    draw_text_at(renderer->slot_label_font, bitmap, utf8_string_get(&renderer->scratch), left, y, tw, th, line);

    if (slot->repeat == 0)
        return;
    if (slot->repeat > 0)
        utf8_string_set_formatted(&renderer->scratch, "R%d", (int)slot->repeat);
    else
        utf8_string_set(&renderer->scratch, kRepeatForever);
    cached_font_measure(renderer->repeat_font, utf8_string_get(&renderer->scratch), &tw, &th);
    int right = slot->width / 2;
    int top = y + kLaneHeight - th / 2;
    draw_text_at(renderer->repeat_font, bitmap, utf8_string_get(&renderer->scratch), right - tw, top, tw, th,
                 slot->selected ? bar : kWaveBarColor);
}

SystemBitmap *waveform_draw_all(WaveformRenderer *renderer, int width) {
    if (!g_peak_store || !g_render_system)
        return renderer->bitmap;
    if (!system_bitmap_resize(renderer->bitmap, width, WAVEFORM_PICTURE_HEIGHT))
        return renderer->bitmap;
    ClearBitmap(renderer->bitmap, kWaveBackground);
    // The main window's selection, read once for the whole picture.
    MainWindow *main_window = g_main_window;
    bool selection_active = main_window && main_window->selection_active;
    bool selected_is_deck = main_window && main_window->selected_is_deck;
    int selected_index = main_window ? main_window->selected_index : 0;
    SlotWaveState decks[kDeckCount], samplers[kSamplerCount];
    slot_copy_wave_states(true, decks, kDeckCount);
    slot_copy_wave_states(false, samplers, kSamplerCount);
    for (int row = 0; row < WAVEFORM_ROW_COUNT; row++) {
        bool is_deck = row < kDeckCount;
        int index = is_deck ? row : row - kDeckCount;
        const SlotWaveState &state = is_deck ? decks[index] : samplers[index];
        if (!state.exists)
            continue;
        char label[16];
        wsprintfA(label, "%c%d", is_deck ? 'D' : 'S', index + 1);
        peak_store_lock(g_peak_store);
        PeakBuffer *buffer = peak_store_buffer(g_peak_store, is_deck, index);
        if (buffer && buffer->visible && buffer->count > 0 && buffer->values) {
            WaveformSlotDraw slot;
            slot.values = buffer->values;
            slot.count = buffer->count;
            slot.y = row * WAVEFORM_ROW_HEIGHT;
            slot.width = width;
            slot.position_s = state.shown_position_s;
            slot.length_s = state.length_s;
            slot.selected = selection_active && selected_is_deck == is_deck && selected_index == index;
            slot.reverse = state.reverse;
            slot.repeat = state.repeat;
            slot.label = label;
            waveform_draw_slot(renderer, &slot);
        }
        peak_store_unlock(g_peak_store);
    }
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

static void bar_set_pos_and_invalidate(WaveformWindow *view, int pos) {
    if (skinned_scrollbar_is_attached(view->window))
        skinned_scrollbar_set_pos(view->window, pos);
    else
        SetScrollPos(view->window, SB_VERT, pos, TRUE);
    InvalidateRect(view->window, nullptr, FALSE);
}

int waveform_scroll_pos() {
    if (!g_waveform_window)
        return 0;
    SCROLLINFO info;
    bar_get(g_waveform_window->window, &info);
    return info.nPos;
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

void waveform_window_paint(WaveformWindow *view) {
    RECT client;
    GetClientRect(view->window, &client);
    int w = client.right, h = client.bottom;
    SystemBitmap *target = vwnd_painter_begin(&view->painter, view->window, 0x1F1F1F);
    SystemBitmap *picture = waveform_draw_all(&view->renderer, w);
    SCROLLINFO info;
    bar_get(view->window, &info);
    bar_set(view->window, WAVEFORM_PICTURE_HEIGHT, h, info.nPos);
    // The bar's clamp may have moved the position (a taller view).
    bar_get(view->window, &info);
    if (target && picture && picture->bits)
        BlitBitmap(target, picture, 0, 0, 0, info.nPos, picture->width, WAVEFORM_PICTURE_HEIGHT, 1.0f);
    vwnd_painter_end(&view->painter);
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
    InvalidateRect(view->window, nullptr, FALSE);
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
            InvalidateRect(view->window, nullptr, FALSE);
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
        vwnd_painter_construct(&view->painter);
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
        vwnd_painter_destroy(&view->painter);
        window_record_clear(window);
        if (g_waveform_window == view)
            g_waveform_window = nullptr;
        window_record_delete(view);
        return 0;
    }
    return waveform_window_dispatch(view, message, wparam, lparam);
}
