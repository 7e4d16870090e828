// The About window of the Help menu: credits scrolling up a black frame and
// fading out before they start again. A modeless dialog owned by the main
// window, one at a time. User-interface thread.
#pragma once
#include <windows.h>
#include "app/about_credits.h"
#include "toolkit/gui/cached_font.h"
#include "toolkit/gui/system_bitmap.h"
#include "toolkit/gui/window_sizer.h"

constexpr UINT_PTR kAboutFrameTimer = 330;
constexpr int kAboutFrameMs = 41; // about 24 frames, and pixels, a second

struct AboutWindow {
    HWND window;
    RECT paint_rect;          // the credits control in the dialog's client area
    WindowSizer sizer;        // keeps the credits control covering the client area
    SystemBitmap *bitmap;     // kAboutFrameWidth x kAboutFrameHeight, one credits frame
    CachedFont *credits_font; // Arial, 16 pixels, weight 400, owning its GDI font
    AboutCredits credits;
};

// The open window's record; null while it is closed.
extern AboutWindow *g_about_window;

// Focuses the window when it is open, else creates and shows it.
void about_window_open(HWND owner);
// Destroys the window (which saves its position) and frees the record.
void about_window_close(AboutWindow *record);
// Draws the current frame into the frame bitmap and moves the credits on.
void about_draw_frame(AboutWindow *record);
