#include "app/window_classes.h"

#include "app/waveform_window.h"
#include "resources/resource_ids.h"
#include "toolkit/curses_window.h"

void register_window_classes(HINSTANCE instance) {
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof wc);
    GetClassInfoA(nullptr, "#32770", &wc);
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_PROGRAM));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "#32770";
    RegisterClassA(&wc);

    // The dialog window procedure, extra bytes and brush of the system class.
    wc.style = CS_DBLCLKS;
    static const char *const kDialogClasses[] = {CLASS_MAIN_WINDOW,        CLASS_LICENSE_WINDOW, CLASS_CHANGELOG_WINDOW,
                                                 CLASS_PREFERENCES_WINDOW, CLASS_ABOUT_WINDOW,   CLASS_TRACK_PANEL,
                                                 CLASS_SEARCH_WINDOW};
    for (const char *name : kDialogClasses) {
        wc.lpszClassName = name;
        RegisterClassA(&wc);
    }

    curses_window_register_class(instance);

    wc.lpfnWndProc = waveform_window_proc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = CLASS_WAVEFORM;
    RegisterClassA(&wc);
}
