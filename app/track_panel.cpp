// Placeholder until the drawn track panels land: it only fills its rectangle
// and marks the selected slot, so the main window's layout can be seen.
#include "app/track_panel.h"

#include <stdlib.h>

TrackPanel *track_panel_construct(bool is_deck, int index) {
    TrackPanel *panel = (TrackPanel *)calloc(1, sizeof(TrackPanel));
    if (!panel)
        return nullptr;
    panel->is_deck = is_deck ? 1 : 0;
    panel->index = index;
    return panel;
}

void track_panel_destroy(TrackPanel *panel) {}

void track_panel_show_selected(TrackPanel *panel, bool selected) {
    if (!panel)
        return;
    panel->selected = selected ? 1 : 0;
    if (panel->window)
        InvalidateRect(panel->window, nullptr, FALSE);
}

static void track_panel_paint(TrackPanel *panel) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(panel->window, &ps);
    RECT r;
    GetClientRect(panel->window, &r);
    HBRUSH background = CreateSolidBrush(RGB(0x33, 0x33, 0x33));
    FillRect(dc, &r, background);
    DeleteObject(background);
    char label[16];
    wsprintfA(label, panel->is_deck ? "D%d" : "S%d", panel->index + 1);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, panel->selected ? RGB(0xFF, 0, 0) : RGB(0x80, 0x80, 0xFF));
    TextOutA(dc, 4, 4, label, lstrlenA(label));
    EndPaint(panel->window, &ps);
}

INT_PTR CALLBACK track_panel_dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    TrackPanel *panel = (TrackPanel *)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    if (!panel) {
        if (message != WM_INITDIALOG)
            return 0;
        panel = (TrackPanel *)lparam;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)panel);
        panel->window = hwnd;
        ShowWindow(hwnd, SW_SHOWNA);
        return 0;
    }
    switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: track_panel_paint(panel); return 0;
    case WM_DESTROY: panel->window = nullptr; return 0;
    }
    return 0;
}
