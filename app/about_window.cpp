// The About window.
//
// Each tick of timer 330 draws one whole frame into a memory bitmap and
// invalidates the dialog without erasing; WM_PAINT only copies the frame
// onto the credits control, so the credits never flicker. The fade is the
// text colour darkened towards the black background (which is what alpha
// over black gives).
#include "app/about_window.h"

#include <stdlib.h>

#include "app/secondary_window.h"
#include "prefs/window_position_store.h"
#include "resources/resource_ids.h"
#include "toolkit/gui/window_record.h"

// The one open About window's record. about_window_open checks it to focus the open window instead
// of creating a second one, and about_window_close clears it only while it still points at the
// record being freed.
AboutWindow *g_about_window = nullptr;

static INT_PTR CALLBACK about_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

void about_window_open(HWND owner) {
    if (g_about_window) {
        SetFocus(g_about_window->window);
        return;
    }
    AboutWindow *record = window_record_new<AboutWindow>();
    // A null record means nothing was opened, and the call just returns.
    if (!record)
        return;
    window_sizer_construct(&record->sizer);
    about_credits_construct(&record->credits);
    // Set before CreateDialogParamW, so it is already in place while the dialog is being created.
    // If creation fails, it is reset and the record is undone in reverse order.
    g_about_window = record;
    // The record travels as the creation parameter, so WM_INITDIALOG's lParam carries it to
    // secondary_window_bind.
    HWND dialog = CreateDialogParamW(GetModuleHandleA(nullptr), MAKEINTRESOURCEW(IDD_ABOUT_WINDOW), owner,
                                     about_dialog_proc, (LPARAM)record);
    if (!dialog) {
        g_about_window = nullptr;
        window_sizer_destroy(&record->sizer);
        window_record_delete(record);
        return;
    }
    ShowWindow(dialog, SW_SHOW);
}

// Opaque black in the bitmap's 32-bit pixels. about_draw_frame gives the text colour the same 0xFF
// top byte.
static const uint32_t kFrameBlack = 0xFF000000;

// Writes width * height pixels. Both callers first check that bits is non-null.
static void clear_frame(SystemBitmap *bitmap) {
    for (int i = 0; i < bitmap->width * bitmap->height; i++)
        bitmap->bits[i] = kFrameBlack;
}

static void about_on_init(AboutWindow *record) {
    window_sizer_init(&record->sizer, record->window);
    window_sizer_add_window(&record->sizer, GetDlgItem(record->window, IDC_ABOUT_CREDITS), 0, 0, 1, 1);
    secondary_window_place(record->window, kIniAboutWndX, kIniAboutWndY, kAboutFrameWidth, kAboutFrameHeight);
    record->bitmap = system_bitmap_create(kAboutFrameWidth, kAboutFrameHeight);
    record->credits_font = cached_font_create(font_create_plain("Arial", 16, FW_NORMAL), true, true);
    // Clearing here means a paint that comes before the first tick shows a black frame.
    if (record->bitmap && record->bitmap->bits)
        clear_frame(record->bitmap);
    // The timer starts last. Each tick draws one frame, and about_draw_frame skips drawing while
    // the bitmap or font is missing.
    SetTimer(record->window, kAboutFrameTimer, kAboutFrameMs, nullptr);
}

// The context that about_credits_layout hands to draw_line. The colour and the Ctrl state are read
// once per frame, so every line of a frame shares them.
struct FrameDraw {
    AboutWindow *record;
    int control_width;
    uint32_t color;
    bool ctrl_down;
};

static void draw_line(void *context, int index, int top) {
    FrameDraw *draw = (FrameDraw *)context;
    const CreditLine &line = g_credit_lines[index];
    const char *text = draw->ctrl_down && line.alternate ? line.alternate : line.text;
    int width = 0, height = 0;
    cached_font_measure(draw->record->credits_font, text, &width, &height);
    // Centres the line in the control's width. For example, a 630-pixel control and a 200-pixel
    // text give left 315 - 100 = 215.
    int left = draw->control_width / 2 - width / 2;
    // The rectangle reaches 210 pixels below top, so a line near the bottom is drawn down to the
    // frame's edge rather than clipped by its own rectangle.
    RECT rect = {left, top, left + width + 1, top + kAboutFrameHeight};
    cached_font_draw(draw->record->credits_font, draw->record->bitmap, text, &rect, draw->color, DT_LEFT | DT_TOP);
}

void about_draw_frame(AboutWindow *record) {
    HWND control = GetDlgItem(record->window, IDC_ABOUT_CREDITS);
    // This is the fallback when the control is missing: the frame's own size at the origin.
    RECT rect = {0, 0, kAboutFrameWidth, kAboutFrameHeight};
    if (control) {
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, record->window, (POINT *)&rect, 2);
    }
    record->paint_rect = rect;
    if (!record->bitmap || !record->bitmap->bits || !record->credits_font)
        return;
    clear_frame(record->bitmap);
    // The high bit of GetAsyncKeyState means Ctrl is held at this moment, which switches lines to
    // their alternate text.
    FrameDraw draw = {record, (int)(rect.right - rect.left), 0xFF000000 | about_credits_text_color(&record->credits),
                      (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0};
    int bottom = about_credits_layout(&record->credits, g_credit_lines, g_credit_line_count, draw_line, &draw);
    // Advancing comes after drawing because the first advance needs the layout's bottom to fix
    // end_offset. Each frame is drawn at the offset from before its step.
    about_credits_advance(&record->credits, bottom);
}

// Copies the frame onto the credits control. The control is a black
// rectangle of the dialog manager that paints itself, so the frame goes into
// the control's own device context, over whatever it painted.
static void copy_frame_to_control(AboutWindow *record) {
    HWND control = GetDlgItem(record->window, IDC_ABOUT_CREDITS);
    if (!control || !record->bitmap || !record->bitmap->dc)
        return;
    RECT client;
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    if (dc) {
        // Only the control's client size is copied, from the bitmap's top-left corner.
        BitBlt(dc, 0, 0, client.right, client.bottom, record->bitmap->dc, 0, 0, SRCCOPY);
        ReleaseDC(control, dc);
    }
    // Clears the control's pending update region, so it has no later WM_PAINT of its own to draw
    // over the frame.
    ValidateRect(control, nullptr);
}

static void about_on_paint(AboutWindow *record) {
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint validate the dialog's update region; without them WM_PAINT would
    // keep arriving.
    BeginPaint(record->window, &ps);
    EndPaint(record->window, &ps);
    copy_frame_to_control(record);
}

void about_window_close(AboutWindow *record) {
    // Cleared first: WM_NCDESTROY then knows the close is already under way.
    HWND window = record->window;
    record->window = nullptr;
    if (window)
        DestroyWindow(window);
    // DestroyWindow has already run WM_DESTROY, which killed the timer, so no tick can reach the
    // bitmap or font freed here.
    system_bitmap_destroy(record->bitmap);
    cached_font_destroy(record->credits_font);
    window_sizer_destroy(&record->sizer);
    if (g_about_window == record)
        g_about_window = nullptr;
    window_record_delete(record);
}

static INT_PTR CALLBACK about_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    AboutWindow *record = (AboutWindow *)secondary_window_bind(dialog, message, lparam);
    // Messages for which secondary_window_bind gives no record are left to the dialog manager.
    if (!record)
        return 0;
    switch (message) {
    case WM_INITDIALOG:
        record->window = dialog;
        about_on_init(record);
        // Returning 0 keeps the dialog manager from choosing the focus.
        return 0;
    case WM_TIMER:
        if (wparam == kAboutFrameTimer) {
            about_draw_frame(record);
            InvalidateRect(dialog, nullptr, FALSE);
        }
        return 0;
    case WM_PAINT: about_on_paint(record); return TRUE;
    // A dialog procedure reports results through DWLP_MSGRESULT. A result of 1 says the background
    // is erased, so nothing paints over the frame between ticks.
    case WM_ERASEBKGND: SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 1); return TRUE;
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED)
            window_sizer_on_resize(&record->sizer);
        return 0;
    case WM_COMMAND:
        // The record is freed here, so nothing after this point may touch it.
        if (LOWORD(wparam) == IDCANCEL)
            about_window_close(record);
        return 0;
    case WM_DESTROY:
        // Killed before the record is freed, so no later tick reads freed memory.
        KillTimer(dialog, kAboutFrameTimer);
        secondary_window_save_position(dialog, kIniAboutWndX, kIniAboutWndY);
        return 0;
    case WM_NCDESTROY:
        // Destroyed with its owner rather than closed: the record goes too.
        if (secondary_window_unbind(dialog, &record->window))
            about_window_close(record);
        return 0;
    default: return 0;
    }
}
