// The About window of the Help menu: credits scrolling up a black frame and
// fading out before they start again. A modeless dialog owned by the main
// window, one at a time. User-interface thread.
#pragma once
#include <windows.h>
#include "app/about_credits.h"

constexpr UINT_PTR kAboutFrameTimer = 330;
constexpr int kAboutFrameMs = 41; // about 24 frames, and pixels, a second

struct AboutWindow {
    HWND window;
    RECT paint_rect;      // the credits control in the dialog's client area
    HDC frame_dc;         // memory DC holding the frame bitmap
    HBITMAP frame_bitmap; // kAboutFrameWidth x kAboutFrameHeight, one credits frame
    HGDIOBJ frame_old_bitmap;
    HFONT credits_font; // Arial, 16 pixels, weight 400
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
