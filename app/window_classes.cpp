#include "app/window_classes.h"

#include "app/waveform_window.h"
#include "resources/resource_ids.h"
#include "toolkit/gui/curses_window.h"

HINSTANCE g_instance = nullptr;

// Every class is wide, so a window's WM_CHAR carries UTF-16 units and text
// outside the ANSI code page arrives whole.
void register_window_classes(HINSTANCE instance) {
    WNDCLASSW wc;
    ZeroMemory(&wc, sizeof wc);
    GetClassInfoW(nullptr, L"#32770", &wc);
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_PROGRAM));
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.lpszClassName = L"#32770";
    RegisterClassW(&wc);

    // The dialog window procedure, extra bytes and brush of the system class.
    wc.style = CS_DBLCLKS;
    static const wchar_t *const kDialogClasses[] = {
        L"" CLASS_MAIN_WINDOW,  L"" CLASS_LICENSE_WINDOW, L"" CLASS_CHANGELOG_WINDOW, L"" CLASS_PREFERENCES_WINDOW,
        L"" CLASS_ABOUT_WINDOW, L"" CLASS_TRACK_PANEL,    L"" CLASS_SEARCH_WINDOW};
    for (const wchar_t *name : kDialogClasses) {
        wc.lpszClassName = name;
        RegisterClassW(&wc);
    }

    curses_window_register_class(instance);

    wc.lpfnWndProc = waveform_window_proc;
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.lpszClassName = L"" CLASS_WAVEFORM;
    RegisterClassW(&wc);
}
