// Stub: the changelog window itself is built by its own module, which replaces
// this file.
#include "app/changelog_window.h"

void changelog_window_open(HWND owner) {}
