// Text goes to GDI as UTF-16 (DrawTextW), never through the ANSI code page,
// so that every script the tags carry shows as written.
#include "toolkit/gui/cached_font.h"

#include <new>
#include <stdlib.h>
#include <string.h>

#include "toolkit/base/utf8.h"

HFONT font_create_plain(const char *face, int height, int weight) {
    LOGFONTW description = {};
    description.lfHeight = height;
    description.lfWeight = weight;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfOutPrecision = OUT_DEFAULT_PRECIS;
    description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    description.lfQuality = DEFAULT_QUALITY;
    description.lfPitchAndFamily = DEFAULT_PITCH;
    // The face name must fit in LF_FACESIZE wide units with its terminator. A longer name fails
    // the conversion, and no font is made.
    if (MultiByteToWideChar(CP_UTF8, 0, face, -1, description.lfFaceName, LF_FACESIZE) == 0)
        return nullptr;
    return CreateFontIndirectW(&description);
}

// When owns_font is set, the font is deleted on every failure path and by cached_font_destroy.
// measure_dc is a memory DC that keeps the font selected for measuring.
CachedFont *cached_font_create(HFONT font, bool owns_font, bool transparent_background) {
    if (!font)
        return nullptr;
    CachedFont *cached = new (std::nothrow) CachedFont();
    if (!cached) {
        if (owns_font)
            DeleteObject(font);
        return nullptr;
    }
    cached->font = font;
    cached->owns_font = owns_font;
    cached->transparent_background = transparent_background;
    cached->measure_dc = CreateCompatibleDC(nullptr);
    if (!cached->measure_dc) {
        // Destroy copes with this half-built object: it skips the null DC and still deletes an
        // owned font.
        cached_font_destroy(cached);
        return nullptr;
    }
    // The previous font is kept so that destroy can reselect it before DeleteDC.
    cached->measure_old_font = SelectObject(cached->measure_dc, font);
    return cached;
}

void cached_font_destroy(CachedFont *font) {
    if (!font)
        return;
    if (font->measure_dc) {
        SelectObject(font->measure_dc, font->measure_old_font);
        DeleteDC(font->measure_dc);
    }
    if (font->owns_font && font->font)
        DeleteObject(font->font);
    delete font;
}

// UTF-16 of text in fixed storage when it fits, else on the heap; *heap is
// then set and must be freed. Null when the conversion fails.
static const wchar_t *wide_text(const char *text, wchar_t *fixed, int fixed_units, wchar_t **heap, int *units) {
    *heap = nullptr;
    // Tries the fixed buffer first; a text too long for it fails here. n counts the terminator,
    // because the length is -1, so units excludes it.
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, fixed, fixed_units);
    if (n > 0) {
        *units = n - 1;
        return fixed;
    }
    n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n <= 0)
        return nullptr;
    *heap = (wchar_t *)malloc(sizeof(wchar_t) * (size_t)n);
    // Both a failed malloc and a failed conversion end here. free(nullptr) does nothing, so one
    // path handles both cases.
    if (!*heap || MultiByteToWideChar(CP_UTF8, 0, text, -1, *heap, n) <= 0) {
        free(*heap);
        *heap = nullptr;
        return nullptr;
    }
    *units = n - 1;
    return *heap;
}

void cached_font_measure(CachedFont *font, const char *text, int *width, int *height) {
    *width = 0;
    *height = 0;
    if (!font || !text)
        return;
    size_t length = strlen(text);
    // Only texts shorter than the slot buffer are cached, so the memcpy below, with its
    // terminator, always fits.
    bool cacheable = length < kCachedFontMeasureTextBytes;
    if (cacheable) {
        // A linear search by exact byte match. The first hit returns the stored size without
        // touching GDI.
        for (int i = 0; i < font->measure_count; i++) {
            if (strcmp(font->measures[i].text, text) == 0) {
                *width = font->measures[i].width;
                *height = font->measures[i].height;
                return;
            }
        }
    }
    wchar_t fixed[256];
    wchar_t *heap;
    int units = 0;
    const wchar_t *wide = wide_text(text, fixed, 256, &heap, &units);
    RECT rect = {0, 0, 0, 0};
    if (wide)
        DrawTextW(font->measure_dc, wide, units, &rect, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    // heap is null when the fixed buffer was used, and free(nullptr) does nothing.
    free(heap);
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
    // A failed conversion reports 0 x 0 but is not cached, so each call tries it again.
    if (cacheable && wide) {
        int slot;
        // The slots fill in order. Once all are used, each new text replaces the slot at
        // measure_next, which then moves to the next slot and wraps.
        if (font->measure_count < kCachedFontMeasureSlots) {
            slot = font->measure_count++;
        } else {
            slot = font->measure_next;
            font->measure_next = (font->measure_next + 1) % kCachedFontMeasureSlots;
        }
        memcpy(font->measures[slot].text, text, length + 1);
        font->measures[slot].width = *width;
        font->measures[slot].height = *height;
    }
}

void cached_font_draw(CachedFont *font, SystemBitmap *bitmap, const char *text, const RECT *rect, uint32_t color,
                      UINT flags) {
    if (!font || !bitmap || !bitmap->dc || !bitmap->bits || !text || !*text)
        return;
    wchar_t fixed[256];
    wchar_t *heap;
    int units = 0;
    const wchar_t *wide = wide_text(text, fixed, 256, &heap, &units);
    if (!wide)
        return;
    // The bitmap's DC remembers the font selected last. Only the first selection saves old_font,
    // so later switches still keep the DC's original font for restoring.
    if (bitmap->font != font->font) {
        HGDIOBJ previous = SelectObject(bitmap->dc, font->font);
        if (!previous) {
            free(heap);
            return;
        }
        if (!bitmap->font)
            bitmap->old_font = previous;
        bitmap->font = font->font;
    }
    // Converts 0xAARRGGBB to a COLORREF, with the alpha byte dropped.
    SetTextColor(bitmap->dc, RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF));
    SetBkMode(bitmap->dc, font->transparent_background ? TRANSPARENT : OPAQUE);
    // A copy, since DrawTextW may write back to the rectangle, for example with DT_CALCRECT in
    // flags, and the caller's rect is const.
    RECT r = *rect;
    // GDI writes through its own batch: flush before the image kit touches
    // the pixels again.
    DrawTextW(bitmap->dc, wide, units, &r, flags | DT_SINGLELINE | DT_NOPREFIX);
    GdiFlush();
    free(heap);
}
