// The About window.
//
// Each tick of timer 330 draws one whole frame into a memory bitmap and
// invalidates the dialog without erasing; WM_PAINT only copies the frame, so
// the credits never flicker. The fade is the text colour darkened towards
// the black background (which is what alpha over black gives).
#include "app/about_window.h"

#include <stdlib.h>

#include "app/secondary_window.h"
#include "prefs/window_position_store.h"
#include "resources/resource_ids.h"
#include "toolkit/utf8.h"

AboutWindow *g_about_window = nullptr;

static INT_PTR CALLBACK about_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

void about_window_open(HWND owner) {
    if (g_about_window) {
        SetFocus(g_about_window->window);
        return;
    }
    AboutWindow *record = (AboutWindow *)calloc(1, sizeof(AboutWindow));
    if (!record)
        return;
    about_credits_construct(&record->credits);
    g_about_window = record;
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_ABOUT_WINDOW), owner,
                                     about_dialog_proc, (LPARAM)record);
    if (!dialog) {
        g_about_window = nullptr;
        free(record);
        return;
    }
    ShowWindow(dialog, SW_SHOW);
}

static void about_on_init(AboutWindow *record) {
    secondary_window_fill_client(record->window, IDC_ABOUT_CREDITS);
    secondary_window_place(record->window, kIniAboutWndX, kIniAboutWndY, kAboutFrameWidth, kAboutFrameHeight);
    secondary_window_fill_client(record->window, IDC_ABOUT_CREDITS);
    HDC screen = GetDC(record->window);
    record->frame_dc = CreateCompatibleDC(screen);
    record->frame_bitmap = CreateCompatibleBitmap(screen, kAboutFrameWidth, kAboutFrameHeight);
    ReleaseDC(record->window, screen);
    if (record->frame_dc && record->frame_bitmap)
        record->frame_old_bitmap = SelectObject(record->frame_dc, record->frame_bitmap);
    record->credits_font = CreateFontW(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial");
    if (record->frame_old_bitmap) {
        RECT all = {0, 0, kAboutFrameWidth, kAboutFrameHeight};
        FillRect(record->frame_dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    }
    SetTimer(record->window, kAboutFrameTimer, kAboutFrameMs, nullptr);
}

struct FrameDraw {
    AboutWindow *record;
    int control_width;
    bool ctrl_down;
};

static void draw_line(void *context, int index, int top) {
    FrameDraw *draw = (FrameDraw *)context;
    const CreditLine &line = g_credit_lines[index];
    const char *text = draw->ctrl_down && line.alternate ? line.alternate : line.text;
    wchar_t *wide = utf8_to_wide_alloc(text);
    if (!wide)
        return;
    HDC dc = draw->record->frame_dc;
    SIZE size = {0, 0};
    int length = (int)wcslen(wide);
    GetTextExtentPoint32W(dc, wide, length, &size);
    TextOutW(dc, draw->control_width / 2 - size.cx / 2, top, wide, length);
    free(wide);
}

void about_draw_frame(AboutWindow *record) {
    HWND control = GetDlgItem(record->window, IDC_ABOUT_CREDITS);
    RECT rect = {0, 0, kAboutFrameWidth, kAboutFrameHeight};
    if (control) {
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, record->window, (POINT *)&rect, 2);
    }
    record->paint_rect = rect;
    if (!record->frame_old_bitmap)
        return;
    HDC dc = record->frame_dc;
    RECT all = {0, 0, kAboutFrameWidth, kAboutFrameHeight};
    FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    HGDIOBJ old_font =
        SelectObject(dc, record->credits_font ? (HGDIOBJ)record->credits_font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, (COLORREF)about_credits_text_color(&record->credits));
    FrameDraw draw = {record, (int)(rect.right - rect.left), (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0};
    int bottom = about_credits_layout(&record->credits, g_credit_lines, g_credit_line_count, draw_line, &draw);
    SelectObject(dc, old_font);
    about_credits_advance(&record->credits, bottom);
}

static void about_on_paint(AboutWindow *record) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(record->window, &ps);
    const RECT &r = record->paint_rect;
    if (record->frame_old_bitmap)
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, record->frame_dc, 0, 0, SRCCOPY);
    EndPaint(record->window, &ps);
}

void about_window_close(AboutWindow *record) {
    // Cleared first: WM_NCDESTROY then knows the close is already under way.
    HWND window = record->window;
    record->window = nullptr;
    if (window)
        DestroyWindow(window);
    if (record->frame_old_bitmap)
        SelectObject(record->frame_dc, record->frame_old_bitmap);
    if (record->frame_bitmap)
        DeleteObject(record->frame_bitmap);
    if (record->frame_dc)
        DeleteDC(record->frame_dc);
    if (record->credits_font)
        DeleteObject(record->credits_font);
    if (g_about_window == record)
        g_about_window = nullptr;
    free(record);
}

static INT_PTR CALLBACK about_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    AboutWindow *record = (AboutWindow *)secondary_window_bind(dialog, message, lparam);
    if (!record)
        return 0;
    switch (message) {
    case WM_INITDIALOG:
        record->window = dialog;
        about_on_init(record);
        return 0;
    case WM_TIMER:
        if (wparam == kAboutFrameTimer) {
            about_draw_frame(record);
            InvalidateRect(dialog, nullptr, FALSE);
        }
        return 0;
    case WM_PAINT: about_on_paint(record); return TRUE;
    case WM_ERASEBKGND: SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 1); return TRUE;
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED)
            secondary_window_fill_client(dialog, IDC_ABOUT_CREDITS);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDCANCEL)
            about_window_close(record);
        return 0;
    case WM_DESTROY:
        KillTimer(dialog, kAboutFrameTimer);
        secondary_window_save_position(dialog, kIniAboutWndX, kIniAboutWndY);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrA(dialog, GWLP_USERDATA, 0);
        // Destroyed with its owner rather than closed: the record goes too.
        if (g_about_window == record && record->window) {
            record->window = nullptr;
            about_window_close(record);
        }
        return 0;
    default: return 0;
    }
}
