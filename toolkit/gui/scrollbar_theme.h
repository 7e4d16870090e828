// The scrollbar skin: how a theme image is read (which cells draw the
// arrows, the track and the thumb, measured from its magenta marker runs)
// and the drawing of a vertical bar from it, or in the system look when
// there is no usable image. User-interface thread (GDI drawing).
#pragma once
#include <stdint.h>

#include "toolkit/gui/scrollbar_geometry.h"
#include "toolkit/gui/system_bitmap.h"

enum {
    kScrollbarSkinMinWidth = 204,
    kScrollbarSkinMinHeight = 238,
    kScrollbarSkinCell = 17 // the width of every cell of the image
};

// Opaque magenta: the marker colour of the image.
const uint32_t kScrollbarMarker = 0xFFFF00FF;

struct ScrollbarTheme {
    bool usable;      // an image at least 204 x 238 was given
    bool has_markers; // pixel (0, 35) is the marker
    // Vertical track cells, columns 170.. (normal) and 187.. (pressed).
    int track_first_row;     // 37 with markers, 34 without
    int track_last_row;      // 237
    int track_top_height;    // rows kept unstretched at the top
    int track_bottom_height; // and at the bottom
    // Vertical thumb cells, columns 0.. / 17.. / 34.., five segments down
    // from thumb_first_row: top cap, upper filler, grip, lower filler,
    // bottom cap.
    int thumb_first_row;
    int thumb_heights[5];
};

// Measures image (null: not usable; the system look is drawn).
void scrollbar_theme_parse(ScrollbarTheme *theme, const SystemBitmap *image);

struct ScrollbarDrawState {
    ScrollbarPart hover;   // the part under the mouse
    ScrollbarPart pressed; // the part held down (shown pressed while the mouse is over it)
    bool pressed_shown;
    bool dragging; // the thumb is being dragged
};

// The heights the five thumb segments get on a thumb of thumb_length pixels
// in a bar width pixels wide: caps and grip scaled by width / 17 (1 for 16 or
// 17), fillers sharing the rest; all squeezed when the thumb is shorter.
void scrollbar_theme_thumb_segments(const ScrollbarTheme *theme, int width, int thumb_length, int out[5]);

// Draws a vertical bar of g->width x g->length into target at (0, 0): from
// image when the theme is usable, else in the system look.
void scrollbar_theme_draw_vertical(const ScrollbarTheme *theme, const SystemBitmap *image, SystemBitmap *target,
                                   const ScrollbarGeometry *g, const ScrollbarDrawState *state);
