// Program entry of vorn.exe.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // The start-up sequence (folders, preferences, plug-ins, main window)
    // is built on top of this entry as its parts arrive.
    return 0;
}
