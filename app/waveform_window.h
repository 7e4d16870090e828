// The waveform view: a child control that draws one row of peaks per deck
// and sampler (position line, slot label, repeat mark) into a 1200-pixel
// picture kept between paints, and scrolls it with a skinned scrollbar, the
// mouse wheel and six keys. Every 50 ms it redraws only what changed in the
// rows on screen and invalidates only those rectangles. Creating the control
// creates the program's peak store. User-interface thread only.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "toolkit/gui/cached_font.h"
#include "toolkit/gui/system_bitmap.h"
#include "toolkit/base/utf8_string.h"

enum {
    WAVEFORM_TIMER = 130, // every 50 ms: repaint
    WAVEFORM_ROW_HEIGHT = 100,
    WAVEFORM_ROW_COUNT = 12, // 4 decks, then 8 samplers
    WAVEFORM_PICTURE_HEIGHT = 1200,
    WAVEFORM_MAX_CHANGED = 2 * WAVEFORM_ROW_COUNT // rectangles one update reports
};

const uint32_t kWaveBackground = 0xFF1F1F1F;
const uint32_t kWaveBarColor = 0xFF808080;
const uint32_t kWaveBarSelectedColor = 0xFFC0C0C0;
const uint32_t kWaveBarSelectedReverseColor = 0xFFFFFF80;
const uint32_t kWaveGuideColor = 0xFF808080; // drawn at alpha 0.4
const uint32_t kWavePositionColor = 0xFF8080FF;
const uint32_t kWavePositionSelectedColor = 0xFFFF0000;

// What the picture shows of one row; the row is drawn again where this
// differs from its slot's state.
struct WaveformRowShown {
    bool drawn;          // the row holds a track (else it is background)
    uint32_t generation; // of the peak buffer drawn
    int column_count;
    uint32_t bar_color;
    int line_x;
    uint32_t line_color;
    int32_t repeat;
    uint32_t repeat_color;
};

struct WaveformRenderer {
    SystemBitmap *bitmap; // all rows, picture_width x 1200, kept between paints
    Utf8String scratch;   // repeat texts while drawn
    CachedFont *slot_label_font;
    CachedFont *repeat_font;
    WaveformRowShown rows[WAVEFORM_ROW_COUNT];
    uint8_t *heights;  // per row 2 x picture_width column heights: upper lane, then lower
    int picture_width; // what rows and heights were made for; 0: nothing kept
};

struct WaveformWindow {
    HWND window;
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

// Draws every row anew for a picture width pixels wide, the main window's
// selected slot highlighted, and returns the bitmap; unchanged when the peak
// store or the render system does not exist.
SystemBitmap *waveform_draw_all(WaveformRenderer *renderer, int width);
// Brings the picture, width pixels wide, up to date for the rows that reach
// into picture rows visible_top .. visible_bottom - 1 (the others keep what
// they show until they come into view). Writes the rectangles of picture
// pixels that changed to changed and returns their number: 0, with nothing
// drawn, when nothing changed; the whole picture after a new width. Nothing
// without the peak store or the render system, or when GDI or memory ran out.
int waveform_update_picture(WaveformRenderer *renderer, int width, int visible_top, int visible_bottom,
                            RECT changed[WAVEFORM_MAX_CHANGED]);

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
// Updates the picture for the rows on screen and invalidates what changed
// (each tick of the timer).
void waveform_window_refresh(WaveformWindow *view);
// Copies the invalid part of the picture at the scroll position to the
// window, after bringing it up to date.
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
