// Skinned vertical scrollbar for any window: the toolkit takes over the
// window's procedure, reserves the bar in its non-client area, draws it from
// the theme image (or in the system look), and turns clicks, held arrows,
// paging and thumb drags into the WM_VSCROLL codes the window already
// understands. The bar's range, page and position live here, not in Windows.
// User-interface thread only.
#pragma once
#include <windows.h>

#include "toolkit/gui/scrollbar_geometry.h"
#include "toolkit/gui/scrollbar_theme.h"
#include "toolkit/gui/system_bitmap.h"

// Returns the address of the program's skin image for the theme "scrollbar"
// (the image may be null: the system look), or null when there is none to
// give. Called once per theme slot, at the first non-client paint.
typedef SystemBitmap **(*ScrollbarSkinLoader)();
void skinned_scrollbar_set_skin_loader(ScrollbarSkinLoader loader);
// Forgets every measured theme slot, so that the next paint asks the loader
// again (after the skin image was replaced or deleted).
void skinned_scrollbar_reset_themes();

// Gives window a skinned vertical bar (theme slot 0), hidden, range 0..0.
// False when memory ran out or the window already has one.
bool skinned_scrollbar_attach(HWND window);
// Gives the window its own procedure back and frees the bar's state.
void skinned_scrollbar_detach(HWND window);
bool skinned_scrollbar_is_attached(HWND window);

// Range, page, position and the track position (the dragged thumb's
// position while a drag runs, else the position); fMask is ignored on read.
bool skinned_scrollbar_get_info(HWND window, SCROLLINFO *info);
// Sets what fMask names (SIF_RANGE, SIF_PAGE, SIF_POS); the position is
// clamped to min .. max - (page - 1); the bar is shown while the range
// exceeds the page and hidden otherwise, and repainted.
void skinned_scrollbar_set_info(HWND window, const SCROLLINFO *info);
// Sets the position with the same clamp and repaints the bar.
void skinned_scrollbar_set_pos(HWND window, int position);
// Shows or hides the bar; the window's frame is recomputed when that changes.
void skinned_scrollbar_show(HWND window, bool show);
bool skinned_scrollbar_is_shown(HWND window);
// The bar's rectangle in screen coordinates; false while it is hidden.
bool skinned_scrollbar_screen_rect(HWND window, RECT *out);
// The bar's current geometry (for tests and hit-testing callers).
bool skinned_scrollbar_geometry(HWND window, ScrollbarGeometry *out);
// How theme slot 0 was measured; false before the first non-client paint.
bool skinned_scrollbar_theme(ScrollbarTheme *out, bool *has_image);

// The bar's width: the system's vertical scrollbar width.
int skinned_scrollbar_width();
