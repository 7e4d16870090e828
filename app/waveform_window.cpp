// Placeholder until the drawn waveform view lands: an empty dark child that
// creates the peak store at its creation and deletes it at its destruction.
#include "app/waveform_window.h"

#include "io/peak_store.h"

LRESULT CALLBACK waveform_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_NCCREATE:
        if (!g_peak_store)
            g_peak_store = peak_store_construct();
        break;
    case WM_NCDESTROY:
        peak_store_destroy(g_peak_store);
        g_peak_store = nullptr;
        break;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH background = CreateSolidBrush(RGB(0x20, 0x20, 0x20));
        FillRect(dc, &r, background);
        DeleteObject(background);
        EndPaint(hwnd, &ps);
        return 0;
    }
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

void waveform_scroll_to_slot(bool is_deck, int index) {}

void scrollbar_skin_release() {}
