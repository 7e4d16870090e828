// The waveform view: a child control that draws one row of peaks per deck
// and sampler (position line, slot label, repeat mark) into a 1200-pixel
// picture, repaints it every 50 ms and scrolls it with a skinned scrollbar,
// the mouse wheel and six keys. Creating the control creates the program's
// peak store. User-interface thread only.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "toolkit/cached_font.h"
#include "toolkit/system_bitmap.h"
#include "toolkit/utf8_string.h"
#include "toolkit/vwnd_painter.h"

enum {
    WAVEFORM_TIMER = 130, // every 50 ms: repaint
    WAVEFORM_ROW_HEIGHT = 100,
    WAVEFORM_ROW_COUNT = 12, // 4 decks, then 8 samplers
    WAVEFORM_PICTURE_HEIGHT = 1200
};

const uint32_t kWaveBackground = 0xFF1F1F1F;
const uint32_t kWaveBarColor = 0xFF808080;
const uint32_t kWaveBarSelectedColor = 0xFFC0C0C0;
const uint32_t kWaveBarSelectedReverseColor = 0xFFFFFF80;
const uint32_t kWaveGuideColor = 0xFF808080; // drawn at alpha 0.4
const uint32_t kWavePositionColor = 0xFF8080FF;
const uint32_t kWavePositionSelectedColor = 0xFFFF0000;

struct WaveformRenderer {
    SystemBitmap *bitmap; // all rows; resized to width x 1200 at every paint
    Utf8String scratch;   // label and repeat texts while drawn
    CachedFont *slot_label_font;
    CachedFont *repeat_font;
};

struct WaveformWindow {
    HWND window;
    VwndPainter painter;
    WaveformRenderer renderer;
};

// The one view; null before its creation and after its destruction.
extern WaveformWindow *g_waveform_window;
// The scrollbar skin image, loaded at the bar's first non-client paint;
// deleted by the main window with scrollbar_skin_release.
extern SystemBitmap *g_scrollbar_skin;

// The window procedure of the class "waveform_superhost" (dialog item 1003
// of the main window).
LRESULT CALLBACK waveform_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Builds the renderer. False when memory ran out (nothing left behind).
bool waveform_renderer_construct(WaveformRenderer *renderer);
// Destroys the bitmap, fonts and text.
void waveform_renderer_destroy(WaveformRenderer *renderer);

// Draws every row for a picture width pixels wide, the main window's
// selected slot highlighted, and returns the bitmap; unchanged when the peak
// store or the render system does not exist.
SystemBitmap *waveform_draw_all(WaveformRenderer *renderer, int width);

// The values of one row.
struct WaveformSlotDraw {
    const float *values; // pairs: first channel, second channel
    uint64_t count;      // floats
    int y;               // the row's top in the bitmap
    int width;
    double position_s;
    double length_s;
    bool selected;
    bool reverse;
    int32_t repeat; // > 0 repeats, < 0 without end, 0 none
    const char *label;
};
// Draws one row into renderer->bitmap (caller holds peak_store_lock while
// values points into the store).
void waveform_draw_slot(WaveformRenderer *renderer, const WaveformSlotDraw *slot);
// The number of columns the lanes draw for count floats in width pixels
// (the columns the position line is placed over).
int waveform_column_count(uint64_t count, int width);
// The x of the position line over columns columns.
int waveform_position_x(int columns, double position_s, double length_s);

// Scrolling, as the bar, keys and wheel ask (each sets the position and
// invalidates the view).
void waveform_window_on_vscroll(WaveformWindow *view, int code);
void waveform_window_on_key(WaveformWindow *view, WPARAM virtual_key);
void waveform_window_on_wheel(WaveformWindow *view, WPARAM wparam);
void waveform_window_paint(WaveformWindow *view);

// Scrolls so that the slot's row is fully visible (the main window's
// selection); a fully visible row does not scroll. Nothing without a view.
void waveform_scroll_to_slot(bool is_deck, int index);
// The current scroll position (the picture's row at the view's top).
int waveform_scroll_pos();

// The skin loader of the skinned scrollbar: loads g_program_folder +
// "skin\mask\scrollbar.png" into g_scrollbar_skin (null when unreadable) and
// returns its address; null when it is loaded already.
SystemBitmap **load_scrollbar_skin();
// Deletes g_scrollbar_skin (the bar then draws in the system look).
void scrollbar_skin_release();
