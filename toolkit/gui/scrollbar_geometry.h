// The arithmetic of a vertical scrollbar as plain functions: where its arrows
// and thumb lie for a range, page and position, which part a point hits, and
// which position a dragged thumb stands for. Pure; any thread.
#pragma once

enum ScrollbarPart {
    kScrollbarPartNone,
    kScrollbarPartUpArrow,
    kScrollbarPartPageUp, // the track above the thumb
    kScrollbarPartThumb,
    kScrollbarPartPageDown, // the track below the thumb
    kScrollbarPartDownArrow
};

// Coordinates run from 0 at the bar's top to length at its bottom.
struct ScrollbarGeometry {
    int length; // the bar's height
    int width;
    int arrow_height; // each arrow button: width high, or half the bar when shorter
    int track_top;    // = arrow_height
    int track_bottom; // = length - arrow_height
    bool thumb_shown; // false when the page covers the range or the track has no room
    int thumb_top;
    int thumb_bottom; // exclusive
};

enum {
    kScrollbarMinThumb = 8 // pixels; a thumb never gets shorter while there is room
};

// The largest position of a range and page: max - (page - 1), at least min.
int scrollbar_max_position(int min, int max, int page);
// position clamped to min .. scrollbar_max_position.
int scrollbar_clamp_position(int min, int max, int page, int position);
// True when the range holds more than one page (the bar is shown).
bool scrollbar_range_exceeds_page(int min, int max, int page);

void scrollbar_geometry_compute(int length, int width, int min, int max, int page, int position,
                                ScrollbarGeometry *out);
// The part at y (bar coordinates); NONE outside 0 .. length.
ScrollbarPart scrollbar_hit_test(const ScrollbarGeometry *g, int y);
// The position a thumb whose top is at thumb_top stands for (clamped).
int scrollbar_position_for_thumb(const ScrollbarGeometry *g, int min, int max, int page, int thumb_top);
