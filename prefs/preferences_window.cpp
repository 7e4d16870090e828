// Stub: the preferences window itself is built by its own module, which
// replaces this file.
#include "prefs/preferences_window.h"

void preferences_window_open(HWND owner) {}
