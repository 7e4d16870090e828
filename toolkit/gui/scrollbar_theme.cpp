// Layout of the skin image (pixels; cells are 17 wide):
//   (0, 35) magenta         the image carries marker runs at all
//   column 168, rows 37..   magenta run down = unstretched top of the track,
//                           run up from row 237 = unstretched bottom
//   x 170 / 187, rows 37-237  vertical track, normal / pressed for paging
//   x 0 / 17 / 34, row 91..   vertical thumb normal / hover / dragged; the
//                           runs on column 52 give its five segment heights
//   x 116 / 133 / 150       arrow cells normal / hover / pressed, 17 x 17,
//                           y 121 up, 181 down
// Without markers the track takes rows 34-237 stretched whole and the thumb
// rows 116.. with segments 8, 16, 18, 16, 8.
#include "toolkit/gui/scrollbar_theme.h"

#include <string.h>

#include "toolkit/gui/bitmap_draw.h"

static const int kTrackNormalX = 170;
static const int kTrackPressedX = 187;
static const int kTrackLastRow = 237;
static const int kThumbMarkerX = 52;
static const int kArrowX[3] = {116, 133, 150};
static const int kArrowUpY = 121;
static const int kArrowDownY = 181;
static const int kFallbackThumbRow = 116;
static const int kFallbackThumbHeights[5] = {8, 16, 18, 16, 8};

// Compares the whole 32-bit pixel, so only opaque magenta counts as a marker.
static bool is_marker(const SystemBitmap *image, int x, int y) {
    return system_bitmap_pixel(image, x, y) == kScrollbarMarker;
}

void scrollbar_theme_parse(ScrollbarTheme *theme, const SystemBitmap *image) {
    // Zeroing first leaves both unstretched track heights at 0 on the fallback path, so there the
    // whole track cell is stretched.
    memset(theme, 0, sizeof(*theme));
    theme->usable =
        image && image->bits && image->width >= kScrollbarSkinMinWidth && image->height >= kScrollbarSkinMinHeight;
    theme->track_last_row = kTrackLastRow;
    // usable is tested first, so is_marker never reads a null or undersized image.
    theme->has_markers = theme->usable && is_marker(image, 0, 35);
    if (!theme->has_markers) {
        theme->track_first_row = 34;
        theme->thumb_first_row = kFallbackThumbRow;
        memcpy(theme->thumb_heights, kFallbackThumbHeights, sizeof(kFallbackThumbHeights));
        return;
    }
    theme->track_first_row = 37;
    int y = 37;
    // Counts the marker run down column 168 from row 37: markers on rows 37..41 give a top height
    // of 5.
    while (y <= kTrackLastRow && is_marker(image, 168, y))
        y++;
    theme->track_top_height = y - 37;
    y = kTrackLastRow;
    // The bottom run is counted upward from row 237; on a column marked throughout both runs cover
    // the same rows, which the check below resolves.
    while (y >= 37 && is_marker(image, 168, y))
        y--;
    theme->track_bottom_height = kTrackLastRow - y;
    int rows = kTrackLastRow - 37 + 1;
    // Overlapping runs (an all-marker column gives 201 + 201 against 201 rows) keep the whole cell
    // as the unstretched top and give the bottom nothing.
    if (theme->track_top_height + theme->track_bottom_height > rows) {
        theme->track_top_height = rows;
        theme->track_bottom_height = 0;
    }
    theme->thumb_first_row = 91;
    y = 91;
    // Down column 52 from row 91, even segments (caps and grip) are marker runs and odd ones
    // (fillers) are non-marker runs; each run ends at the first pixel of the other kind or at the
    // image's bottom.
    for (int segment = 0; segment < 5; segment++) {
        bool want_marker = segment % 2 == 0;
        int start = y;
        while (y < image->height && is_marker(image, kThumbMarkerX, y) == want_marker)
            y++;
        theme->thumb_heights[segment] = y - start;
    }
}

void scrollbar_theme_thumb_segments(const ScrollbarTheme *theme, int width, int thumb_length, int out[5]) {
    // Widths 16 and 17 draw the image's own heights; other widths scale caps and grip, so width 34
    // turns an 8-pixel cap into 16.
    double scale = (width == 16 || width == 17) ? 1.0 : width / 17.0;
    int fixed = 0;
    for (int i = 0; i < 5; i += 2) {
        out[i] = (int)(theme->thumb_heights[i] * scale + 0.5);
        fixed += out[i];
    }
    // With the fallback heights the fixed parts take 8 + 18 + 8 = 34: a 50-pixel thumb leaves 16
    // for fillers of 8 and 8, a 51-pixel one 8 and 9.
    int rest = thumb_length - fixed;
    if (rest >= 0) {
        out[1] = rest / 2;
        out[3] = rest - out[1];
        return;
    }
    // Squeezed: caps and grip shrink in proportion, the fillers vanish.
    out[1] = out[3] = 0;
    // Example: fixed 34, thumb 17: top cap 8 * 17 / 34 = 4, grip 18 * 17 / 34 = 9, bottom cap
    // takes the remaining 4, so the five heights always add up to the thumb length.
    int given = 0;
    for (int i = 0; i < 4; i += 2) {
        out[i] = fixed > 0 ? out[i] * thumb_length / fixed : 0;
        given += out[i];
    }
    out[4] = thumb_length - given;
}

// The track cells of column x drawn over rows top .. bottom of target.
static void draw_track(const ScrollbarTheme *theme, const SystemBitmap *image, SystemBitmap *target, int width, int top,
                       int bottom, int x) {
    // An empty or inverted span draws nothing.
    int length = bottom - top;
    if (length <= 0)
        return;
    int first = theme->track_first_row;
    int rows = theme->track_last_row - first + 1;
    int top_h = theme->track_top_height, bottom_h = theme->track_bottom_height;
    // Ends taller than the target share it in proportion: ends of 10 and 30 rows in 20 pixels get
    // 5 and 15.
    if (top_h + bottom_h > length) {
        int both = top_h + bottom_h;
        top_h = top_h * length / both;
        bottom_h = length - top_h;
    }
    // Taken from the image's own end heights, not the squeezed ones; when the ends cover the whole
    // cell there is no middle to stretch.
    int middle_rows = rows - theme->track_top_height - theme->track_bottom_height;
    // Each end is scaled from its full image height into top_h or bottom_h pixels, so it keeps its
    // size unless squeezed.
    ScaledBlitBitmap(target, image, 0, top, width, top_h, x, first, kScrollbarSkinCell, theme->track_top_height);
    if (middle_rows > 0)
        ScaledBlitBitmap(target, image, 0, top + top_h, width, length - top_h - bottom_h, x,
                         first + theme->track_top_height, kScrollbarSkinCell, middle_rows);
    ScaledBlitBitmap(target, image, 0, bottom - bottom_h, width, bottom_h, x,
                     theme->track_last_row + 1 - theme->track_bottom_height, kScrollbarSkinCell,
                     theme->track_bottom_height);
}

// The index into kArrowX: 2 while pressed with the mouse over it, 1 when hovered while no part is
// held, else 0.
static int arrow_cell(const ScrollbarDrawState *state, ScrollbarPart part) {
    if (state->pressed == part && state->pressed_shown)
        return 2;
    return state->hover == part && state->pressed == kScrollbarPartNone ? 1 : 0;
}

static void draw_skinned(const ScrollbarTheme *theme, const SystemBitmap *image, SystemBitmap *target,
                         const ScrollbarGeometry *g, const ScrollbarDrawState *state) {
    int w = g->width;
    // The normal track covers the whole track first; pressed paging, arrows and thumb are drawn
    // over it in that order.
    draw_track(theme, image, target, w, g->track_top, g->track_bottom, kTrackNormalX);
    // The part being pressed for paging shows the pressed cells; drawn whole
    // into a scratch bitmap so that only that part is copied over.
    if (g->thumb_shown && state->pressed_shown &&
        (state->pressed == kScrollbarPartPageUp || state->pressed == kScrollbarPartPageDown)) {
        // A scratch bar of the full size keeps the pressed cells aligned with the normal ones; if
        // it cannot be made the paging part just stays unpressed.
        SystemBitmap *scratch = system_bitmap_create(w, g->length);
        if (scratch) {
            draw_track(theme, image, scratch, w, g->track_top, g->track_bottom, kTrackPressedX);
            // Page-up spans track top to thumb top, page-down thumb bottom to track bottom.
            int top = state->pressed == kScrollbarPartPageUp ? g->track_top : g->thumb_bottom;
            int bottom = state->pressed == kScrollbarPartPageUp ? g->thumb_top : g->track_bottom;
            BlitBitmap(target, scratch, 0, top, 0, top, w, bottom - top, 1.0f);
            system_bitmap_destroy(scratch);
        }
    }
    int up = arrow_cell(state, kScrollbarPartUpArrow), down = arrow_cell(state, kScrollbarPartDownArrow);
    // The 17 x 17 arrow cells are scaled to width x arrow_height, so a short bar gets flattened
    // arrows.
    ScaledBlitBitmap(target, image, 0, 0, w, g->arrow_height, kArrowX[up], kArrowUpY, kScrollbarSkinCell,
                     kScrollbarSkinCell);
    ScaledBlitBitmap(target, image, 0, g->track_bottom, w, g->arrow_height, kArrowX[down], kArrowDownY,
                     kScrollbarSkinCell, kScrollbarSkinCell);
    if (!g->thumb_shown)
        return;
    // Dragging takes precedence over hover when choosing the thumb column.
    int column = state->dragging ? 34 : (state->hover == kScrollbarPartThumb ? 17 : 0);
    int heights[5];
    scrollbar_theme_thumb_segments(theme, w, g->thumb_bottom - g->thumb_top, heights);
    int src_y = theme->thumb_first_row, dst_y = g->thumb_top;
    // The source advances by the image's segment heights and the target by the scaled ones, so
    // each segment is stretched on its own.
    for (int i = 0; i < 5; i++) {
        ScaledBlitBitmap(target, image, 0, dst_y, w, heights[i], column, src_y, kScrollbarSkinCell,
                         theme->thumb_heights[i]);
        src_y += theme->thumb_heights[i];
        dst_y += heights[i];
    }
}

static void draw_system(SystemBitmap *target, const ScrollbarGeometry *g, const ScrollbarDrawState *state) {
    HDC dc = target->dc;
    RECT track = {0, g->track_top, g->width, g->track_bottom};
    FillRect(dc, &track, GetSysColorBrush(COLOR_SCROLLBAR));
    if (g->thumb_shown && state->pressed_shown &&
        (state->pressed == kScrollbarPartPageUp || state->pressed == kScrollbarPartPageDown)) {
        RECT pressed = state->pressed == kScrollbarPartPageUp ? RECT{0, g->track_top, g->width, g->thumb_top}
                                                              : RECT{0, g->thumb_bottom, g->width, g->track_bottom};
        FillRect(dc, &pressed, GetSysColorBrush(COLOR_3DDKSHADOW));
    }
    RECT up = {0, 0, g->width, g->arrow_height};
    RECT down = {0, g->track_bottom, g->width, g->length};
    UINT up_pushed = state->pressed == kScrollbarPartUpArrow && state->pressed_shown ? DFCS_PUSHED : 0;
    UINT down_pushed = state->pressed == kScrollbarPartDownArrow && state->pressed_shown ? DFCS_PUSHED : 0;
    DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP | up_pushed);
    DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN | down_pushed);
    if (g->thumb_shown) {
        RECT thumb = {0, g->thumb_top, g->width, g->thumb_bottom};
        DrawFrameControl(dc, &thumb, DFC_BUTTON, DFCS_BUTTONPUSH);
    }
    // Finishes GDI's batched drawing so the bitmap holds it before it is copied out.
    GdiFlush();
}

void scrollbar_theme_draw_vertical(const ScrollbarTheme *theme, const SystemBitmap *image, SystemBitmap *target,
                                   const ScrollbarGeometry *g, const ScrollbarDrawState *state) {
    if (!target || !target->bits)
        return;
    // Any missing piece (theme, usable flag, image) gives the system look, so a failed skin still
    // draws a working bar.
    if (theme && theme->usable && image)
        draw_skinned(theme, image, target, g, state);
    else
        draw_system(target, g, state);
}
