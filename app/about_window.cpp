// Stub: the about window itself is built by its own module, which replaces
// this file.
#include "app/about_window.h"

void about_window_open(HWND owner) {}
