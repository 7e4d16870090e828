/*
 * Builds and frees SystemBitmap's GDI objects. Resize drops the current section and makes a new
 * 32-bit top-down DIB section selected into the bitmap's memory DC. Create allocates the struct
 * and its DC before sizing it. Destroy also puts back the DC's original font and deletes the DC.
 */
#include "toolkit/gui/system_bitmap.h"

#include <new>

// Undoes one resize: the DC gets back what it held before, so the section is no longer selected
// when deleted; the DC itself is kept for the next resize.
static void system_bitmap_release(SystemBitmap *bitmap) {
    if (bitmap->dc) {
        if (bitmap->old_object)
            SelectObject(bitmap->dc, bitmap->old_object);
    }
    if (bitmap->section)
        DeleteObject(bitmap->section);
    bitmap->section = nullptr;
    bitmap->old_object = nullptr;
    bitmap->bits = nullptr;
    bitmap->width = 0;
    bitmap->height = 0;
}

bool system_bitmap_resize(SystemBitmap *bitmap, int width, int height) {
    // A same-size call on a bitmap without a section, as after a failed resize, still rebuilds it
    // unless the size is non-positive.
    if (width == bitmap->width && height == bitmap->height && (bitmap->section || width <= 0 || height <= 0))
        return true;
    system_bitmap_release(bitmap);
    if (width <= 0 || height <= 0)
        return true;
    if (!bitmap->dc) {
        bitmap->dc = CreateCompatibleDC(nullptr);
        if (!bitmap->dc)
            return false;
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // negative: row 0 is the top row
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP section = CreateDIBSection(bitmap->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Failure leaves the bitmap 0 x 0, since the old section was already released.
    if (!section || !bits) {
        if (section)
            DeleteObject(section);
        return false;
    }
    bitmap->section = section;
    bitmap->old_object = SelectObject(bitmap->dc, section);
    bitmap->bits = (uint32_t *)bits;
    bitmap->width = width;
    bitmap->height = height;
    return true;
}

SystemBitmap *system_bitmap_create(int width, int height) {
    SystemBitmap *bitmap = new (std::nothrow) SystemBitmap();
    if (!bitmap)
        return nullptr;
    bitmap->dc = CreateCompatibleDC(nullptr);
    if (!bitmap->dc || !system_bitmap_resize(bitmap, width, height)) {
        system_bitmap_destroy(bitmap);
        return nullptr;
    }
    return bitmap;
}

void system_bitmap_destroy(SystemBitmap *bitmap) {
    if (!bitmap)
        return;
    system_bitmap_release(bitmap);
    if (bitmap->dc && bitmap->font)
        SelectObject(bitmap->dc, bitmap->old_font);
    if (bitmap->dc)
        DeleteDC(bitmap->dc);
    delete bitmap;
}

uint32_t system_bitmap_pixel(const SystemBitmap *bitmap, int x, int y) {
    if (!bitmap || !bitmap->bits || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height)
        return 0;
    // The index is computed in size_t so y * width does not overflow int on large bitmaps.
    return bitmap->bits[(size_t)y * bitmap->width + x];
}
