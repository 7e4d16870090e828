// Window-test support for the main window's tests: the X session of
// tests/toolkit/x_session.h with the program's own message-loop step in the
// pump (shortcuts, modeless dialogs), and screenshots loaded back as bitmaps.
// User-interface thread of the test.
#pragma once
#include <string>

#include "tests/toolkit/x_session.h"
#include "toolkit/gui/system_bitmap.h"

// Screenshot of the whole X screen as <screenshot folder>/<name>.png, loaded
// back; null when it could not be taken. The caller destroys it.
SystemBitmap *x_screenshot(const std::string &name);
// The screen pixel's colour without alpha, 0x00RRGGBB.
unsigned x_rgb(const SystemBitmap *screen, int x, int y);
