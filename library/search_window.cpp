// Stub: the search window itself is built by its own module, which replaces
// this file.
#include "library/search_window.h"

void search_window_open(HWND owner) {}

HWND search_window_handle() {
    return nullptr;
}

void search_window_run_query() {}
