// The thumb's length is its page's share of the track, and its travel
// (track minus thumb) maps linearly onto the positions min .. max - page + 1.
#include "toolkit/gui/scrollbar_geometry.h"

// The page counts as at least 1, so range 0..99 with page 10 tops out at 90 (99 - 9); a page wider
// than the range gives min.
int scrollbar_max_position(int min, int max, int page) {
    int p = page < 1 ? 1 : page;
    int top = max - (p - 1);
    return top < min ? min : top;
}

int scrollbar_clamp_position(int min, int max, int page, int position) {
    int top = scrollbar_max_position(min, max, page);
    if (position > top)
        position = top;
    if (position < min)
        position = min;
    return position;
}

// Widened to long long so max - min + 1 cannot overflow int; a negative page counts as 0.
bool scrollbar_range_exceeds_page(int min, int max, int page) {
    return (long long)max - min + 1 > (long long)(page < 0 ? 0 : page);
}

void scrollbar_geometry_compute(int length, int width, int min, int max, int page, int position,
                                ScrollbarGeometry *out) {
    if (length < 0)
        length = 0;
    out->length = length;
    out->width = width;
    // Arrows are width high unless the bar is shorter than two widths: length 20, width 17 gives
    // arrows 10 high and an empty track.
    out->arrow_height = width < length / 2 ? width : length / 2;
    out->track_top = out->arrow_height;
    out->track_bottom = length - out->arrow_height;
    int track = out->track_bottom - out->track_top;
    long long span = (long long)max - min + 1;
    int p = page < 1 ? 1 : page;
    // The thumb is hidden when the page holds the whole span or the track is shorter than the
    // minimum thumb.
    out->thumb_shown = span > p && track >= kScrollbarMinThumb;
    if (!out->thumb_shown) {
        out->thumb_top = out->track_top;
        out->thumb_bottom = out->track_top;
        return;
    }
    // Thumb length is track * page / span: track 100, range 0..99, page 10 gives 10 pixels; a
    // 1000-position range would give 1, raised to 8.
    int thumb = (int)((long long)track * p / span);
    if (thumb < kScrollbarMinThumb)
        thumb = kScrollbarMinThumb;
    // span > p here, so this is at least 1 and the division below never divides by zero.
    long long travel_positions = span - p; // positions beyond min
    int offset = scrollbar_clamp_position(min, max, page, position) - min;
    int travel = track - thumb;
    // Example: track 100, thumb 10, positions 0..90, position 45: thumb_top = track_top + 90 * 45
    // / 90 = track_top + 45.
    out->thumb_top = out->track_top + (int)((long long)travel * offset / travel_positions);
    out->thumb_bottom = out->thumb_top + thumb;
}

ScrollbarPart scrollbar_hit_test(const ScrollbarGeometry *g, int y) {
    if (y < 0 || y >= g->length)
        return kScrollbarPartNone;
    if (y < g->track_top)
        return kScrollbarPartUpArrow;
    if (y >= g->track_bottom)
        return kScrollbarPartDownArrow;
    if (!g->thumb_shown)
        return kScrollbarPartNone;
    if (y < g->thumb_top)
        return kScrollbarPartPageUp;
    if (y >= g->thumb_bottom)
        return kScrollbarPartPageDown;
    return kScrollbarPartThumb;
}

int scrollbar_position_for_thumb(const ScrollbarGeometry *g, int min, int max, int page, int thumb_top) {
    int travel = (g->track_bottom - g->track_top) - (g->thumb_bottom - g->thumb_top);
    // With no thumb or no room to move it, every drag means min.
    if (!g->thumb_shown || travel <= 0)
        return min;
    int p = page < 1 ? 1 : page;
    long long travel_positions = (long long)max - min + 1 - p;
    long long offset = thumb_top - g->track_top;
    if (offset < 0)
        offset = 0;
    if (offset > travel)
        offset = travel;
    // The first position whose thumb stands at this pixel (rounded up: the
    // forward mapping truncates), so that the thumb stays where it was dropped.
    int position = min + (int)((offset * travel_positions + travel - 1) / travel);
    return scrollbar_clamp_position(min, max, page, position);
}
