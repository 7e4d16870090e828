// CachedFont: a GDI font with the text measurements it has made, so that the
// labels drawn at every 50 ms repaint are measured once, and the drawing of
// UTF-8 text into SystemBitmaps through the wide GDI API. User-interface
// thread only.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "toolkit/gui/system_bitmap.h"

enum {
    kCachedFontMeasureSlots = 16,
    kCachedFontMeasureTextBytes = 32 // longer texts are measured every time
};

struct CachedFontMeasure {
    char text[kCachedFontMeasureTextBytes];
    int width;
    int height;
};

struct CachedFont {
    HFONT font;
    bool owns_font;              // font is deleted with the cached font
    bool transparent_background; // text is drawn without filling its cell
    HDC measure_dc;              // memory DC holding font, for measuring
    HGDIOBJ measure_old_font;
    CachedFontMeasure measures[kCachedFontMeasureSlots];
    int measure_count;
    int measure_next; // slot replaced next once all are used
};

// A GDI font of the face (UTF-8), height in pixels and weight, no italic,
// underline or strike-out, DEFAULT_CHARSET, default precision, quality and
// pitch. Null when GDI refuses.
HFONT font_create_plain(const char *face, int height, int weight);

// Wraps font (taking it over when owns_font; then it is deleted also when
// this fails). Null when font is null or GDI ran out.
CachedFont *cached_font_create(HFONT font, bool owns_font, bool transparent_background);
// Deletes the measuring DC and, when owned, the GDI font. Null does nothing.
void cached_font_destroy(CachedFont *font);

// Width and height in pixels of one line of UTF-8 text.
void cached_font_measure(CachedFont *font, const char *text, int *width, int *height);
// Draws one line of UTF-8 text into bitmap inside rect with DrawText flags
// (DT_CENTER, DT_RIGHT, DT_VCENTER...; DT_SINGLELINE and DT_NOPREFIX are
// always added), in color 0xAARRGGBB (its alpha is not used). The font
// stays selected into the bitmap's DC (SystemBitmap.font): destroy the
// bitmap before the font.
void cached_font_draw(CachedFont *font, SystemBitmap *bitmap, const char *text, const RECT *rect, uint32_t color,
                      UINT flags);
