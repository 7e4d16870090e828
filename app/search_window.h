// The search window of the media library: a modeless dialog owned by the
// main window (template 125) with a text field (1013) above a report list
// (1011) of the rows the library search found; Shift+F1..F12 or the context
// menu load the chosen row to a deck or sampler. Columns and the window's
// rectangle persist in vorn.ini. User-interface thread only.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "toolkit/base/utf8_string.h"
#include "toolkit/gui/window_sizer.h"

struct SearchResult;

const int kLibraryColumnCount = 13;

// One list column: its header-menu command, caption, width when shown by
// default (pixels) and alignment (0 LVCFMT_LEFT, 1 LVCFMT_RIGHT).
struct LibraryColumn {
    int32_t menu_id;
    const char *caption;
    int32_t default_width;
    int32_t alignment;
};
// In list-column order: Type, #, Title, Artist, Album, Length, Genre, Sample
// rate, File name, File path, File extension, File size, Comment.
extern const LibraryColumn kLibraryColumns[kLibraryColumnCount];

struct SearchWindow {
    HWND hwnd;
    WindowSizer sizer;
    int32_t x, y, w, h; // the window rectangle last recorded (screen pixels)
    HWND edit;
    HWND list;
    LibraryColumn columns[kLibraryColumnCount];
    HMENU header_menu; // popup 0 of menu 118
    HMENU load_menu;   // popup 1 of menu 118
    HMENU menus[2];    // the two loaded copies of menu 118, destroyed with the window
    Utf8String cell_text;
    // Queries run since the window opened: what the list shows is observable
    // to tests, which otherwise could not tell one filling from the next.
    uint32_t query_count;
};

// The open window's record; null while closed.
extern SearchWindow *g_search_window;

// Focuses the window when it is open, else creates and shows it.
void search_window_open(HWND owner);
// The open window, or null. The keyboard translator tries the search rows
// for messages of this window and its controls.
HWND search_window_handle();
// Runs the search for the text field and refills the list (Enter in the field).
void search_window_run_query();
// Loads the focused and selected row to a slot (commands 40231..40242): the
// path comes from that row's search result itself, whatever its length.
void search_window_load_selected(SearchWindow *w, bool is_deck, int index);
// Destroys the window, frees the record and clears g_search_window.
void search_window_free(SearchWindow *w);

// The text of list column `column` for result r shown at position row (from
// 0): the result's field, or "%d" of row + 1, "%01d:%02d" of the length's
// whole seconds (0:00 when not above 0), "%.0f Hz", "%.2f MB" of the size.
void search_cell_text(const SearchResult *r, int column, int row, Utf8String *out);
