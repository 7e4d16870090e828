// SystemBitmap: a 32-bit top-down DIB section with its own memory device
// context, so that the image kit writes pixels directly and GDI draws text
// into the same memory. Pixels are 0xAARRGGBB. User-interface thread only
// (its GDI objects belong to the thread that made them).
#pragma once
#include <stdint.h>
#include <windows.h>

struct SystemBitmap {
    HDC dc;             // memory DC with the section selected; null for a 0 x 0 bitmap
    HBITMAP section;    // null while the bitmap is 0 x 0
    HGDIOBJ old_object; // what dc held before the section
    // The font cached_font_draw left selected into dc (null: none yet) and the
    // one dc held before it, put back when the bitmap is destroyed. Selecting
    // a font costs Wine's X11 driver a look-up of the X resources (files read
    // each time when there are none), so a font stays selected between draws.
    HGDIOBJ font;
    HGDIOBJ old_font;
    uint32_t *bits; // width * height pixels, row after row from the top
    int width;
    int height;
};

// A bitmap of width x height (0 x 0 is allowed and holds no pixels). Its
// pixels are undefined until cleared. Null when GDI or memory ran out.
SystemBitmap *system_bitmap_create(int width, int height);
// Frees the section and the DC. Null does nothing. A font drawn with must
// still exist.
void system_bitmap_destroy(SystemBitmap *bitmap);
// Gives the bitmap width x height pixels; the same size keeps the storage and
// the pixels. False (bitmap 0 x 0) when GDI ran out.
bool system_bitmap_resize(SystemBitmap *bitmap, int width, int height);

// The pixel at x, y; 0 outside the bitmap.
uint32_t system_bitmap_pixel(const SystemBitmap *bitmap, int x, int y);
