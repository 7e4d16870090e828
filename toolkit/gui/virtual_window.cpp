/*
 * Implements a tree of windowless controls. Each window keeps its position relative to its parent,
 * an owned list of children, and paint and delete hooks. Moves and invalidations add the affected
 * rectangle, in client coordinates, to the root's stale rectangle. paint_stale later fills that
 * area, widened to whole windows, with the background and repaints through virtual_window_paint,
 * skipping children outside the area. StaticTextVwnd puts the base first, so its hooks can cast
 * the VirtualWindow pointer back to the item.
 */
#include "toolkit/gui/virtual_window.h"

#include <new>
#include <stdlib.h>
#include <string.h>

#include "toolkit/gui/bitmap_draw.h"

void virtual_window_construct(VirtualWindow *w) {
    memset(w, 0, sizeof(*w));
}

void virtual_window_destroy(VirtualWindow *w) {
    // Children without delete_self are not owned, so they are only dropped from the list and never
    // freed.
    for (int i = w->child_count - 1; i >= 0; i--) {
        VirtualWindow *child = w->children[i];
        if (child->delete_self)
            child->delete_self(child);
    }
    free(w->children);
    w->children = nullptr;
    w->child_count = 0;
    w->child_capacity = 0;
}

bool virtual_window_add_child(VirtualWindow *w, VirtualWindow *child) {
    if (w->child_count == w->child_capacity) {
        // Capacity grows 0, 4, 8, 16… On a failed realloc the old list stays valid and the child
        // is not added.
        int capacity = w->child_capacity ? w->child_capacity * 2 : 4;
        VirtualWindow **grown = (VirtualWindow **)realloc(w->children, sizeof(*grown) * (size_t)capacity);
        if (!grown)
            return false;
        w->children = grown;
        w->child_capacity = capacity;
    }
    w->children[w->child_count++] = child;
    child->parent = w;
    return true;
}

static VirtualWindow *root_of(VirtualWindow *w) {
    while (w->parent)
        w = w->parent;
    return w;
}

// Adds w's rectangle in client coordinates to the root's stale part.
static void mark_stale(VirtualWindow *w) {
    RECT rect;
    virtual_window_client_rect(w, &rect);
    VirtualWindow *root = root_of(w);
    // Only the root's stale rectangle grows here. The real window is invalidated by
    // virtual_window_invalidate, not by this.
    UnionRect(&root->stale, &root->stale, &rect);
}

void virtual_window_set_position(VirtualWindow *w, const RECT *position) {
    // An unchanged position returns early, so the stale area does not grow.
    if (EqualRect(&w->position, position))
        return;
    // Marking both before and after the move makes the old area repaint with whatever now shows
    // there, and the new area repaint with w.
    mark_stale(w);
    w->position = *position;
    mark_stale(w);
}

void virtual_window_set_real_window(VirtualWindow *w, HWND window) {
    w->real_window = window;
}

HWND virtual_window_real_window(const VirtualWindow *w) {
    for (; w; w = w->parent)
        if (w->real_window)
            return w->real_window;
    return nullptr;
}

void virtual_window_client_rect(const VirtualWindow *w, RECT *out) {
    *out = w->position;
    // Adds every ancestor's top-left corner, the root's included. For example, a child at (5,5)
    // inside a root at (10,20) gives (15,25).
    for (const VirtualWindow *p = w->parent; p; p = p->parent)
        OffsetRect(out, p->position.left, p->position.top);
}

void virtual_window_invalidate(VirtualWindow *w) {
    // Marked stale even when no real window exists, so a later paint_stale still covers it.
    mark_stale(w);
    HWND window = virtual_window_real_window(w);
    if (!window)
        return;
    RECT rect;
    virtual_window_client_rect(w, &rect);
    InvalidateRect(window, &rect, FALSE);
}

void virtual_window_paint(VirtualWindow *w, SystemBitmap *bitmap, int origin_x, int origin_y, const RECT *clip) {
    if (w->paint)
        w->paint(w, bitmap, origin_x, origin_y);
    // Children are placed in w's coordinates: move the origin to w's corner.
    int child_x = origin_x - w->position.left, child_y = origin_y - w->position.top;
    for (int i = 0; i < w->child_count; i++) {
        VirtualWindow *child = w->children[i];
        // A skipped child's descendants are skipped too.
        if (clip) {
            RECT r, overlap;
            virtual_window_client_rect(child, &r);
            if (!IntersectRect(&overlap, &r, clip))
                continue;
        }
        virtual_window_paint(child, bitmap, child_x, child_y, clip);
    }
}

// Widens area until every painted descendant of w that reaches into it lies
// wholly inside it; true when it grew.
static bool widen_to_windows(const VirtualWindow *w, RECT *area) {
    bool grew = false;
    for (int i = 0; i < w->child_count; i++) {
        const VirtualWindow *child = w->children[i];
        RECT r, overlap, both;
        virtual_window_client_rect(child, &r);
        // Windows without paint do not widen the area themselves, but their children are still
        // checked by the recursion below.
        if (child->paint && IntersectRect(&overlap, &r, area)) {
            UnionRect(&both, &r, area);
            if (!EqualRect(&both, area)) {
                *area = both;
                grew = true;
            }
        }
        // The recursion runs before the OR, so every subtree is visited even after a growth.
        grew = widen_to_windows(child, area) || grew;
    }
    return grew;
}

void virtual_window_paint_stale(VirtualWindow *root, SystemBitmap *bitmap, uint32_t background) {
    RECT area = root->stale;
    // Cleared before painting, so invalidations made during the paint count toward the next one.
    SetRectEmpty(&root->stale);
    // A root that paints itself covers everything below it.
    if (root->paint && !IsRectEmpty(&area))
        UnionRect(&area, &area, &root->position);
    if (IsRectEmpty(&area))
        return;
    // Repainting a window whole is exact only when everything it overlaps is
    // repainted too: widen until no window is cut by the area's edge.
    while (widen_to_windows(root, &area)) {
    }
    // The background fill erases the old picture inside the area. The clipped paint then redraws
    // every window that reaches into it.
    FillBitmapRect(bitmap, area.left, area.top, area.right - area.left, area.bottom - area.top, background, 1.0f);
    virtual_window_paint(root, bitmap, 0, 0, &area);
}

static void static_text_paint(VirtualWindow *w, SystemBitmap *bitmap, int origin_x, int origin_y) {
    StaticTextVwnd *item = (StaticTextVwnd *)w;
    RECT rect = w->position;
    // The position is in the parent's coordinates; subtracting the origin gives bitmap pixels.
    OffsetRect(&rect, -origin_x, -origin_y);
    FillBitmapRect(bitmap, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, item->background_color,
                   1.0f);
    if (item->font)
        cached_font_draw(item->font, bitmap, utf8_string_get(&item->text), &rect, item->text_color,
                         item->align | DT_VCENTER);
}

static void static_text_delete(VirtualWindow *w) {
    StaticTextVwnd *item = (StaticTextVwnd *)w;
    // Children are deleted before the item's own text and memory.
    virtual_window_destroy(w);
    utf8_string_destroy(&item->text);
    delete item;
}

StaticTextVwnd *static_text_create() {
    StaticTextVwnd *item = new (std::nothrow) StaticTextVwnd();
    if (!item)
        return nullptr;
    virtual_window_construct(&item->base);
    item->base.paint = static_text_paint;
    item->base.delete_self = static_text_delete;
    utf8_string_construct(&item->text);
    item->font = nullptr;
    item->text_color = 0xFFFFFFFF;
    item->background_color = 0xFF000000;
    item->align = DT_CENTER;
    return item;
}

bool static_text_set_text(StaticTextVwnd *item, const char *text) {
    if (!text)
        text = "";
    // Identical bytes change nothing and cause no invalidation. A failed set also returns false
    // and keeps the old text.
    if (strcmp(utf8_string_get(&item->text), text) == 0)
        return false;
    if (!utf8_string_set(&item->text, text))
        return false;
    virtual_window_invalidate(&item->base);
    return true;
}

void static_text_set_font(StaticTextVwnd *item, CachedFont *font) {
    item->font = font;
}

void static_text_set_colors(StaticTextVwnd *item, uint32_t text_color, uint32_t background_color) {
    item->text_color = text_color;
    item->background_color = background_color;
}

void static_text_set_align(StaticTextVwnd *item, UINT align) {
    item->align = align;
}
