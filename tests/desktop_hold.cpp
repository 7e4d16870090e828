// Brings up Wine's desktop process for a test run and keeps it up.
//
// The first window a Wine process makes starts the desktop process
// (explorer.exe /desktop). Under load that start can fail for the program
// that asked for it: when the services of a freshly started wineserver start
// a desktop process of their own at the same moment, one of the two gives
// way, and the program whose desktop process gave way cannot make any window
// for the rest of its life. The desktop process also ends once its last
// program has ended, so every test program that draws would start it again.
//
// This program makes one hidden window, prints "ready" once it has it (or
// the error, and exits 1), then answers messages until it is ended: while it
// runs, no test program has to start the desktop process.
#include <stdio.h>
#include <windows.h>

int main() {
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        printf("no window (error %lu)\n", GetLastError());
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    // A broadcast waits for every top-level window: this one answers.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
