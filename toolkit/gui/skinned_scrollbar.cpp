// The bar lives in the non-client area to the right of the client area:
// WM_NCCALCSIZE takes its width off the client rectangle while it is shown,
// WM_NCHITTEST answers HTVSCROLL over it, and WM_NCPAINT draws it. Window
// styles WS_VSCROLL/WS_HSCROLL stay off (and are taken out while the
// replaced procedure paints), so the system never draws a bar of its own.
//
// A press on an arrow or the track sends its code at once and again while
// the button is held over that part (first after 350 ms, then every 50 ms);
// a press on the thumb captures the mouse and sends SB_THUMBTRACK with the
// dragged position at every move, then SB_THUMBPOSITION and SB_ENDSCROLL on
// release. Bar coordinates equal client y coordinates: the bar starts at
// the client area's top.
#include "toolkit/gui/skinned_scrollbar.h"

#include "toolkit/base/debug_check.h"

#include <new>
#include <string.h>

// One timer id serves both the first delay and the repeats: press_repeat re-arms it on every tick.
static const UINT_PTR kRepeatTimer = 0x5C01;
static const UINT kFirstRepeatMs = 350;
static const UINT kRepeatMs = 50;

enum {
    // Theme indexes at or above this share slot 0.
    kThemeSlotCount = 8
};

// A slot is measured once, at its first use; the image is reached through the holder at every
// paint.
struct ThemeSlot {
    bool measured;
    SystemBitmap **image; // the loader's holder, or s_no_image
    ScrollbarTheme theme;
};

static ScrollbarSkinLoader s_skin_loader;
static ThemeSlot s_theme_slots[kThemeSlotCount];
static ThemeSlot s_default_slot;
// The target of every holder-less slot, so *slot->image can always be read.
static SystemBitmap *s_no_image; // the empty holder: always null

// Per attached window; min, max, page and pos are kept clamped by set_info and set_pos, and
// track_pos is the dragged position, meaningful only while draw.dragging.
struct SkinnedScrollbar {
    HWND window;
    SkinnedScrollbar *next_attached;
    WNDPROC old_proc;
    bool unicode;
    int theme_index;
    int min, max, page, pos, track_pos;
    bool shown;
    bool tracking; // the mouse is captured for a press or a drag
    ScrollbarDrawState draw;
    int drag_offset; // from the thumb's top to the point pressed
    int last_y;      // bar y of the mouse during a press
    bool last_inside;
    bool leave_tracked;
    SystemBitmap *bitmap; // the bar's picture, kept between paints
};

// The attached bars, found by their window. A list of our own rather than a
// window property: under Wine every GetProp is a round trip to its server,
// and the bar's window procedure needs its state for every message. The
// list is the user-interface thread's alone, as the windows are: no lock,
// a check in the Checked build instead.
static SkinnedScrollbar *s_attached;

// A linear walk; null for a null window or one not attached.
static SkinnedScrollbar *state_of(HWND window) {
    DEBUG_CHECK(debug_thread_is_ui());
    if (!window)
        return nullptr;
    SkinnedScrollbar *bar = s_attached;
    while (bar && bar->window != window)
        bar = bar->next_attached;
    return bar;
}

// Pushes at the head; attach has already refused a duplicate window.
static void attached_add(SkinnedScrollbar *bar) {
    DEBUG_CHECK(debug_thread_is_ui());
    bar->next_attached = s_attached;
    s_attached = bar;
}

// Walks links so the head needs no special case; a bar not in the list leaves it unchanged.
static void attached_remove(SkinnedScrollbar *bar) {
    DEBUG_CHECK(debug_thread_is_ui());
    SkinnedScrollbar **link = &s_attached;
    while (*link && *link != bar)
        link = &(*link)->next_attached;
    if (*link)
        *link = bar->next_attached;
}

void skinned_scrollbar_set_skin_loader(ScrollbarSkinLoader loader) {
    s_skin_loader = loader;
}

// Every slot becomes unmeasured, so the next paint re-runs the loader and re-parses its image.
void skinned_scrollbar_reset_themes() {
    memset(s_theme_slots, 0, sizeof(s_theme_slots));
    memset(&s_default_slot, 0, sizeof(s_default_slot));
}

int skinned_scrollbar_width() {
    int width = GetSystemMetrics(SM_CXVSCROLL);
    // A zero or negative metric falls back to 17, the skin's cell width.
    return width > 0 ? width : 17;
}

// The slot of a theme index, measured at its first use: "scrollbar" (index 0)
// takes the loader's image; the other names have no image of their own.
static ThemeSlot *theme_slot(int index) {
    // Negative indexes get a slot with no image, which always draws the system look.
    if (index < 0) {
        if (!s_default_slot.measured) {
            s_default_slot.image = &s_no_image;
            scrollbar_theme_parse(&s_default_slot.theme, nullptr);
            s_default_slot.measured = true;
        }
        return &s_default_slot;
    }
    if (index >= kThemeSlotCount)
        index = 0;
    ThemeSlot *slot = &s_theme_slots[index];
    if (!slot->measured) {
        SystemBitmap **image = nullptr;
        // Only slot 0 asks the loader; no loader or a null holder gives s_no_image, hence the
        // system look.
        if (index == 0 && s_skin_loader)
            image = s_skin_loader();
        slot->image = image ? image : &s_no_image;
        // Measured once: a bitmap later placed in the holder is drawn with these measurements
        // until skinned_scrollbar_reset_themes.
        scrollbar_theme_parse(&slot->theme, *slot->image);
        slot->measured = true;
    }
    return slot;
}

bool skinned_scrollbar_theme(ScrollbarTheme *out, bool *has_image) {
    // Slot 0 is measured only when a bar of index 0 or an out-of-range index has been drawn; until
    // then there is nothing to report.
    if (!s_theme_slots[0].measured)
        return false;
    *out = s_theme_slots[0].theme;
    *has_image = *s_theme_slots[0].image != nullptr;
    return true;
}

// The bar's rectangle in window coordinates (for GetWindowDC).
static RECT bar_window_rect(SkinnedScrollbar *bar) {
    RECT window_rect, client;
    GetWindowRect(bar->window, &window_rect);
    GetClientRect(bar->window, &client);
    POINT origin = {0, 0};
    ClientToScreen(bar->window, &origin);
    // The client origin relative to the window's corner, moved past the client's right edge: the
    // strip WM_NCCALCSIZE took off.
    int left = origin.x - window_rect.left + client.right;
    int top = origin.y - window_rect.top;
    RECT r = {left, top, left + skinned_scrollbar_width(), top + client.bottom};
    return r;
}

static void bar_geometry(SkinnedScrollbar *bar, ScrollbarGeometry *g) {
    RECT client;
    GetClientRect(bar->window, &client);
    // During a drag the thumb follows track_pos rather than pos.
    int position = bar->draw.dragging ? bar->track_pos : bar->pos;
    scrollbar_geometry_compute(client.bottom, skinned_scrollbar_width(), bar->min, bar->max, bar->page, position, g);
}

static void bar_draw(SkinnedScrollbar *bar, HDC dc) {
    if (!bar->shown)
        return;
    ScrollbarGeometry g;
    bar_geometry(bar, &g);
    if (g.length <= 0)
        return;
    // The picture is kept between paints and resized to follow the client height.
    if (!bar->bitmap)
        bar->bitmap = system_bitmap_create(g.width, g.length);
    else
        system_bitmap_resize(bar->bitmap, g.width, g.length);
    if (!bar->bitmap || !bar->bitmap->bits)
        return;
    ThemeSlot *slot = theme_slot(bar->theme_index);
    scrollbar_theme_draw_vertical(&slot->theme, *slot->image, bar->bitmap, &g, &bar->draw);
    RECT r = bar_window_rect(bar);
    // The whole picture is copied at once into the non-client strip.
    BitBlt(dc, r.left, r.top, g.width, g.length, bar->bitmap->dc, 0, 0, SRCCOPY);
}

static void bar_repaint(SkinnedScrollbar *bar) {
    // Draws outside WM_NCPAINT when the bar's state changes; hidden bars and invisible windows are
    // skipped.
    if (!bar->shown || !IsWindowVisible(bar->window))
        return;
    HDC dc = GetWindowDC(bar->window);
    if (!dc)
        return;
    bar_draw(bar, dc);
    ReleaseDC(bar->window, dc);
}

static void bar_set_shown(SkinnedScrollbar *bar, bool shown) {
    if (bar->shown == shown)
        return;
    bar->shown = shown;
    LONG_PTR style = GetWindowLongPtrA(bar->window, GWL_STYLE);
    // WS_VSCROLL is cleared so the system draws no bar of its own.
    if (style & WS_VSCROLL)
        SetWindowLongPtrA(bar->window, GWL_STYLE, style & ~(LONG_PTR)WS_VSCROLL);
    // SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE again, so the client area loses or
    // regains the bar's width.
    SetWindowPos(bar->window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

static void send_scroll(SkinnedScrollbar *bar, int code, int position) {
    // Only the low 16 bits of position fit in the message; skinned_scrollbar_get_info's nTrackPos
    // gives the full value.
    SendMessageA(bar->window, WM_VSCROLL, MAKEWPARAM(code, position & 0xFFFF), 0);
}

static int code_of_part(ScrollbarPart part) {
    switch (part) {
    case kScrollbarPartUpArrow: return SB_LINEUP;
    case kScrollbarPartDownArrow: return SB_LINEDOWN;
    case kScrollbarPartPageUp: return SB_PAGEUP;
    case kScrollbarPartPageDown: return SB_PAGEDOWN;
    // The thumb and NONE have no code; callers pass only arrow and paging parts.
    default: return -1;
    }
}

// The part under a client point, NONE left or right of the bar.
static ScrollbarPart part_at(SkinnedScrollbar *bar, int client_x, int client_y) {
    RECT client;
    GetClientRect(bar->window, &client);
    // Only x inside the strip right of the client area counts; elsewhere the y is not tested.
    if (client_x < client.right || client_x >= client.right + skinned_scrollbar_width())
        return kScrollbarPartNone;
    ScrollbarGeometry g;
    bar_geometry(bar, &g);
    return scrollbar_hit_test(&g, client_y);
}

static void press_begin(SkinnedScrollbar *bar, POINT client_point) {
    ScrollbarPart part = part_at(bar, client_point.x, client_point.y);
    if (part == kScrollbarPartNone)
        return;
    bar->tracking = true;
    bar->draw.pressed = part;
    bar->draw.pressed_shown = true;
    bar->last_y = client_point.y;
    bar->last_inside = true;
    // Capture makes moves and the release arrive as client messages even off the bar.
    SetCapture(bar->window);
    if (part == kScrollbarPartThumb) {
        ScrollbarGeometry g;
        bar_geometry(bar, &g);
        bar->draw.dragging = true;
        bar->track_pos = bar->pos;
        // Keeps the grabbed point under the mouse: thumb top 40 pressed at 47 gives 7, so a move
        // to 60 asks for a thumb top of 53.
        bar->drag_offset = client_point.y - g.thumb_top;
        bar_repaint(bar);
        return;
    }
    bar_repaint(bar);
    // One step at once, then the first repeat after 350 ms.
    send_scroll(bar, code_of_part(part), 0);
    SetTimer(bar->window, kRepeatTimer, kFirstRepeatMs, nullptr);
}

static void press_move(SkinnedScrollbar *bar, int client_x, int client_y) {
    if (bar->draw.dragging) {
        ScrollbarGeometry g;
        bar_geometry(bar, &g);
        // Only a changed position is repainted and sent as SB_THUMBTRACK, so small moves inside
        // one position send nothing.
        int position = scrollbar_position_for_thumb(&g, bar->min, bar->max, bar->page, client_y - bar->drag_offset);
        if (position != bar->track_pos) {
            bar->track_pos = position;
            bar_repaint(bar);
            send_scroll(bar, SB_THUMBTRACK, position);
        }
        return;
    }
    // last_y is what press_repeat tests; pressed_shown follows whether the mouse is still over the
    // pressed part.
    bar->last_y = client_y;
    bool shown = part_at(bar, client_x, client_y) == bar->draw.pressed;
    if (shown != bar->draw.pressed_shown) {
        bar->draw.pressed_shown = shown;
        bar_repaint(bar);
    }
}

// Ends a press; notify: send the closing codes (not when capture was taken
// away by someone else).
static void press_end(SkinnedScrollbar *bar, bool notify) {
    if (!bar->tracking)
        return;
    // Cleared first because ReleaseCapture below sends WM_CAPTURECHANGED, whose handler then sees
    // no press and does not end it a second time.
    bar->tracking = false;
    bool dragged = bar->draw.dragging;
    int track_pos = bar->track_pos;
    KillTimer(bar->window, kRepeatTimer);
    bar->draw.dragging = false;
    bar->draw.pressed = kScrollbarPartNone;
    bar->draw.pressed_shown = false;
    if (GetCapture() == bar->window)
        ReleaseCapture();
    // SB_THUMBPOSITION only after a drag; SB_ENDSCROLL after every press.
    if (notify) {
        if (dragged)
            send_scroll(bar, SB_THUMBPOSITION, track_pos);
        send_scroll(bar, SB_ENDSCROLL, 0);
    }
    bar_repaint(bar);
}

static void press_repeat(SkinnedScrollbar *bar) {
    // Re-arming at 50 ms on every tick turns the 350 ms first delay into the repeat rate.
    SetTimer(bar->window, kRepeatTimer, kRepeatMs, nullptr);
    if (!bar->tracking || bar->draw.dragging || !bar->draw.pressed_shown)
        return;
    RECT client;
    GetClientRect(bar->window, &client);
    // Paging stops once the thumb has reached the mouse.
    if (part_at(bar, client.right, bar->last_y) != bar->draw.pressed) {
        bar->draw.pressed_shown = false;
        bar_repaint(bar);
        return;
    }
    send_scroll(bar, code_of_part(bar->draw.pressed), 0);
}

static void hover_set(SkinnedScrollbar *bar, ScrollbarPart part) {
    // Repaints only on a change, as moves arrive many times over one part.
    if (bar->draw.hover == part)
        return;
    bar->draw.hover = part;
    bar_repaint(bar);
}

static LRESULT call_old(SkinnedScrollbar *bar, UINT message, WPARAM wparam, LPARAM lparam) {
    // The replaced procedure is called through the variant matching the window's character set.
    return bar->unicode ? CallWindowProcW(bar->old_proc, bar->window, message, wparam, lparam)
                        : CallWindowProcA(bar->old_proc, bar->window, message, wparam, lparam);
}

// The scroll styles are removed only around the old procedure's frame painting and then restored,
// so it draws no system bar; the skinned bar is drawn over its result.
static void nc_paint(SkinnedScrollbar *bar, WPARAM region) {
    LONG_PTR style = GetWindowLongPtrA(bar->window, GWL_STYLE);
    LONG_PTR bars = style & (WS_VSCROLL | WS_HSCROLL);
    if (bars)
        SetWindowLongPtrA(bar->window, GWL_STYLE, style & ~bars);
    call_old(bar, WM_NCPAINT, region, 0);
    if (bars)
        SetWindowLongPtrA(bar->window, GWL_STYLE, GetWindowLongPtrA(bar->window, GWL_STYLE) | bars);
    HDC dc = GetWindowDC(bar->window);
    if (dc) {
        bar_draw(bar, dc);
        ReleaseDC(bar->window, dc);
    }
}

static POINT screen_to_client(HWND window, LPARAM lparam) {
    // Through short so screen coordinates left of or above the primary monitor stay negative.
    POINT p = {(short)LOWORD(lparam), (short)HIWORD(lparam)};
    ScreenToClient(window, &p);
    return p;
}

static LRESULT CALLBACK skinned_scrollbar_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    SkinnedScrollbar *bar = state_of(window);
    // Messages for a window not in the list go to DefWindowProcA.
    if (!bar)
        return DefWindowProcA(window, message, wparam, lparam);
    switch (message) {
    case WM_NCCALCSIZE: {
        // The old procedure computes the client rectangle first; the bar's width is then taken off
        // its right edge, never below zero width.
        LRESULT result = call_old(bar, message, wparam, lparam);
        if (bar->shown) {
            // wparam TRUE passes NCCALCSIZE_PARAMS with the proposed rectangle in rgrc[0]; FALSE
            // passes a plain RECT.
            RECT *r = wparam ? &((NCCALCSIZE_PARAMS *)lparam)->rgrc[0] : (RECT *)lparam;
            r->right -= skinned_scrollbar_width();
            if (r->right < r->left)
                r->right = r->left;
        }
        return result;
    }
    case WM_NCPAINT: nc_paint(bar, wparam); return 0;
    case WM_NCHITTEST: {
        RECT r;
        POINT p = {(short)LOWORD(lparam), (short)HIWORD(lparam)};
        // Answering HTVSCROLL makes presses and moves over the bar arrive as non-client messages
        // with that hit code.
        if (skinned_scrollbar_screen_rect(window, &r) && PtInRect(&r, p))
            return HTVSCROLL;
        return call_old(bar, message, wparam, lparam);
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        // A double click counts as another press, so quick clicks on an arrow each scroll.
        if (wparam == HTVSCROLL && bar->shown) {
            press_begin(bar, screen_to_client(window, lparam));
            return 0;
        }
        break;
    case WM_NCMOUSEMOVE:
        if (wparam == HTVSCROLL && bar->shown) {
            POINT p = screen_to_client(window, lparam);
            hover_set(bar, part_at(bar, p.x, p.y));
            // Leave tracking is requested once per entry; WM_NCMOUSELEAVE clears the flag and the
            // hover.
            if (!bar->leave_tracked) {
                TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE | TME_NONCLIENT, window, 0};
                bar->leave_tracked = TrackMouseEvent(&track) != FALSE;
            }
            return 0;
        }
        hover_set(bar, kScrollbarPartNone);
        break;
    case WM_NCMOUSELEAVE:
        bar->leave_tracked = false;
        hover_set(bar, kScrollbarPartNone);
        break;
    case WM_MOUSEMOVE:
        // Captured moves come as client messages in client coordinates, which press_move expects.
        if (bar->tracking) {
            press_move(bar, (short)LOWORD(lparam), (short)HIWORD(lparam));
            return 0;
        }
        break;
    case WM_LBUTTONUP:
        if (bar->tracking) {
            press_end(bar, true);
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
        // Losing capture to another window ends the press; when press_end released capture itself,
        // tracking is already false here.
        if (bar->tracking && (HWND)lparam != window)
            press_end(bar, true);
        break;
    case WM_TIMER:
        if (wparam == kRepeatTimer) {
            press_repeat(bar);
            return 0;
        }
        break;
    case WM_NCDESTROY: {
        // Copied because detach deletes the bar; the original procedure still receives
        // WM_NCDESTROY.
        WNDPROC old_proc = bar->old_proc;
        bool unicode = bar->unicode;
        skinned_scrollbar_detach(window);
        return unicode ? CallWindowProcW(old_proc, window, message, wparam, lparam)
                       : CallWindowProcA(old_proc, window, message, wparam, lparam);
    }
    default: break;
    }
    return call_old(bar, message, wparam, lparam);
}

bool skinned_scrollbar_attach(HWND window) {
    // A window can be attached only once; a second attach returns false.
    if (!window || state_of(window))
        return false;
    // Value-initialised: empty range, hidden, nothing hovered or pressed, theme index 0 (the
    // loader's image).
    SkinnedScrollbar *bar = new (std::nothrow) SkinnedScrollbar();
    if (!bar)
        return false;
    bar->window = window;
    bar->unicode = IsWindowUnicode(window) != FALSE;
    // Listed before the procedure is replaced, so the first message reaching it finds its state.
    attached_add(bar);
    LONG_PTR proc = (LONG_PTR)skinned_scrollbar_proc;
    // The setter matching the window's character set returns a previous procedure usable with the
    // matching CallWindowProc.
    bar->old_proc = (WNDPROC)(bar->unicode ? SetWindowLongPtrW(window, GWLP_WNDPROC, proc)
                                           : SetWindowLongPtrA(window, GWLP_WNDPROC, proc));
    return true;
}

void skinned_scrollbar_detach(HWND window) {
    SkinnedScrollbar *bar = state_of(window);
    if (!bar)
        return;
    KillTimer(window, kRepeatTimer);
    // Capture is released only when this bar holds it for a press.
    if (GetCapture() == window && bar->tracking)
        ReleaseCapture();
    bool shown = bar->shown;
    // The old procedure is restored before the state is freed, so no later message reaches a
    // deleted bar.
    if (bar->unicode)
        SetWindowLongPtrW(window, GWLP_WNDPROC, (LONG_PTR)bar->old_proc);
    else
        SetWindowLongPtrA(window, GWLP_WNDPROC, (LONG_PTR)bar->old_proc);
    attached_remove(bar);
    system_bitmap_destroy(bar->bitmap);
    delete bar;
    // The client area gets the bar's room back.
    if (shown && IsWindow(window))
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool skinned_scrollbar_is_attached(HWND window) {
    return state_of(window) != nullptr;
}

bool skinned_scrollbar_get_info(HWND window, SCROLLINFO *info) {
    SkinnedScrollbar *bar = state_of(window);
    if (!bar || !info)
        return false;
    info->nMin = bar->min;
    info->nMax = bar->max;
    info->nPage = (UINT)bar->page;
    info->nPos = bar->pos;
    // Only these fields are filled; fMask and cbSize are left as the caller set them.
    info->nTrackPos = bar->draw.dragging ? bar->track_pos : bar->pos;
    return true;
}

void skinned_scrollbar_set_info(HWND window, const SCROLLINFO *info) {
    SkinnedScrollbar *bar = state_of(window);
    if (!bar || !info)
        return;
    // Fields not named by fMask keep their current values.
    int min = bar->min, max = bar->max, page = bar->page, pos = bar->pos;
    if (info->fMask & SIF_RANGE) {
        min = info->nMin;
        // A max below min is raised to min, giving a one-position range.
        max = info->nMax < info->nMin ? info->nMin : info->nMax;
    }
    if (info->fMask & SIF_PAGE)
        page = (int)info->nPage < 0 ? 0 : (int)info->nPage;
    if (info->fMask & SIF_POS)
        pos = info->nPos;
    // Always clamped against the new range and page: range 0..99, page 10, nPos 95 becomes 90.
    pos = scrollbar_clamp_position(min, max, page, pos);
    bool changed = min != bar->min || max != bar->max || page != bar->page || pos != bar->pos;
    bar->min = min;
    bar->max = max;
    bar->page = page;
    bar->pos = pos;
    // A change of visibility re-frames the window; otherwise a changed value only repaints the
    // bar.
    bool shown = scrollbar_range_exceeds_page(min, max, page);
    if (shown != bar->shown)
        bar_set_shown(bar, shown);
    else if (changed)
        bar_repaint(bar);
}

void skinned_scrollbar_set_pos(HWND window, int position) {
    SkinnedScrollbar *bar = state_of(window);
    if (!bar)
        return;
    // Clamped like set_info; no scroll message is sent.
    position = scrollbar_clamp_position(bar->min, bar->max, bar->page, position);
    if (position == bar->pos)
        return;
    bar->pos = position;
    bar_repaint(bar);
}

void skinned_scrollbar_show(HWND window, bool show) {
    SkinnedScrollbar *bar = state_of(window);
    // Forced directly; the next set_info that changes the computed visibility overrides it.
    if (bar)
        bar_set_shown(bar, show);
}

bool skinned_scrollbar_is_shown(HWND window) {
    SkinnedScrollbar *bar = state_of(window);
    return bar && bar->shown;
}

bool skinned_scrollbar_screen_rect(HWND window, RECT *out) {
    SkinnedScrollbar *bar = state_of(window);
    if (!bar || !bar->shown)
        return false;
    RECT client;
    GetClientRect(window, &client);
    // The client's top-right corner: the bar spans the client height, one bar width wide.
    POINT origin = {client.right, 0};
    ClientToScreen(window, &origin);
    *out = {origin.x, origin.y, origin.x + skinned_scrollbar_width(), origin.y + client.bottom};
    return true;
}

bool skinned_scrollbar_geometry(HWND window, ScrollbarGeometry *out) {
    SkinnedScrollbar *bar = state_of(window);
    if (!bar)
        return false;
    // Filled even while the bar is hidden.
    bar_geometry(bar, out);
    return true;
}
