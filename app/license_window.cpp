// Stub: the license window itself is built by its own module, which replaces
// this file.
#include "app/license_window.h"

void license_window_open(HWND owner) {}
