// Windowless controls: a VirtualWindow is a rectangle inside a real window
// that paints itself (and its children) into a bitmap and invalidates its
// part of the real window; StaticTextVwnd is one line of text on a filled
// background. They let a panel redraw one changed text without child windows.
// User-interface thread only.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "toolkit/gui/cached_font.h"
#include "toolkit/gui/system_bitmap.h"
#include "toolkit/base/utf8_string.h"

struct VirtualWindow;

// Paints w into bitmap, whose pixel (0, 0) lies at (origin_x, origin_y) of the
// coordinates w's position is given in.
typedef void (*VwndPaintFunction)(VirtualWindow *w, SystemBitmap *bitmap, int origin_x, int origin_y);
// Frees everything w owns, w itself included.
typedef void (*VwndDeleteFunction)(VirtualWindow *w);

struct VirtualWindow {
    RECT position;    // in the parent's coordinates (the real window's client area at the top)
    HWND real_window; // where invalidation goes; inherited from the parent when null
    VirtualWindow *parent;
    VirtualWindow **children; // owned, painted in order
    int child_count;
    int child_capacity;
    VwndPaintFunction paint;        // null: the container paints only its children
    VwndDeleteFunction delete_self; // null: not owned by its parent
    // At the root of a tree: the part of the real window's client area whose
    // kept picture is out of date (every invalidation and move below adds to
    // it); empty when the picture is current.
    RECT stale;
};

void virtual_window_construct(VirtualWindow *w);
// Deletes every child through its delete_self (last first) and frees the list.
void virtual_window_destroy(VirtualWindow *w);
// Takes over child. False (child still the caller's) when memory ran out.
bool virtual_window_add_child(VirtualWindow *w, VirtualWindow *child);
// A new position marks the old and the new rectangle stale.
void virtual_window_set_position(VirtualWindow *w, const RECT *position);
void virtual_window_set_real_window(VirtualWindow *w, HWND window);
// The real window of w or of its nearest ancestor that has one.
HWND virtual_window_real_window(const VirtualWindow *w);
// w's rectangle in the real window's client coordinates.
void virtual_window_client_rect(const VirtualWindow *w, RECT *out);
// Marks w's rectangle stale at the root and invalidates it in its real
// window without erasing.
void virtual_window_invalidate(VirtualWindow *w);
// Paints w and then its children. With a clip rectangle (in the real
// window's client coordinates), children lying wholly outside it are skipped.
void virtual_window_paint(VirtualWindow *w, SystemBitmap *bitmap, int origin_x, int origin_y,
                          const RECT *clip = nullptr);
// Brings a kept picture of root up to date: bitmap (client pixel (0, 0) at
// its (0, 0)) holds what was painted before; the stale part, widened to
// every window it reaches into, is filled with background and painted again,
// so the picture equals a full paint on background. Nothing is drawn when
// nothing is stale; the stale part is empty afterwards. Each window must
// paint inside its own rectangle only.
void virtual_window_paint_stale(VirtualWindow *root, SystemBitmap *bitmap, uint32_t background);

struct StaticTextVwnd {
    VirtualWindow base; // first, so that a StaticTextVwnd is a VirtualWindow
    Utf8String text;
    CachedFont *font;          // not owned
    uint32_t text_color;       // 0xAARRGGBB
    uint32_t background_color; // fills the item's rectangle before the text
    UINT align;                // DT_LEFT, DT_CENTER or DT_RIGHT; always centred vertically
};

// A new item with empty text, no font, white on black, centred. Null when
// memory ran out. Its delete_self frees it.
StaticTextVwnd *static_text_create();
// Sets the text; when it differs byte for byte, the item's rectangle is
// invalidated and true returned. The same text again does nothing.
bool static_text_set_text(StaticTextVwnd *item, const char *text);
void static_text_set_font(StaticTextVwnd *item, CachedFont *font);
void static_text_set_colors(StaticTextVwnd *item, uint32_t text_color, uint32_t background_color);
void static_text_set_align(StaticTextVwnd *item, UINT align);
