// Window-test support: runs commands of the X server's side (xdotool,
// ImageMagick's import) from inside a Wine test while the test's own
// windows keep handling their messages, and takes screenshots kept under the
// build folder. User-interface thread of the test.
#pragma once
#include <string>

#include "toolkit/system_bitmap.h"

// Runs a /bin/sh command line and waits (pumping the thread's messages
// through the program's message loop step) until it ended or timeout_ms
// passed. False on a timeout, a start failure or a non-zero exit status.
bool x_run(const std::string &shell_command, int timeout_ms = 10000);
// Handles the thread's messages for about milliseconds.
void x_pump(int milliseconds);
// Screenshot of the whole X screen as <screenshot folder>/<name>.png, loaded
// back; null when it could not be taken. The caller destroys it.
SystemBitmap *x_screenshot(const std::string &name);
// The screen pixel's colour without alpha, 0x00RRGGBB.
unsigned x_rgb(const SystemBitmap *screen, int x, int y);
// The Linux path of a Windows path "Z:\..." (the drive Wine maps to /).
std::string x_unix_path(const std::string &windows_path);
