// The search list's cell texts, without a window: the numeric columns'
// formats and the field each column shows.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>

#include "library/library_search.h"
#include "app/search_window.h"

TEST(SearchWindowCells, EachColumnShowsItsField) {
    char type[] = "MP3", title[] = "T\xc3\xadtulo", artist[] = "Artist", album[] = "Album", genre[] = "Jazz",
         name[] = "a.mp3", path[] = "C:\\Music\\a.mp3", ext[] = ".mp3", comment[] = "note";
    // Each case sets only the length before the call, so every other column reads these same
    // fields in every pass. The size is 5 × 1024 × 1024 bytes, which is exactly 5 in 1024-based
    // megabytes and is expected as "5.00 MB" with two decimals.
    SearchResult r = {type, title, artist, album, 3725.9, genre, 44100.0, name, path, ext, 5 * 1024 * 1024, comment};
    // Column 1 is expected to be the row index plus one: row 0 gives "1" and row 41 gives "42".
    // The length column truncates: 3725.9 s is 3720 s (62 min) plus 5.9 s, shown as "62:05". 59.99
    // stays "0:59", and a negative length shows like zero.
    struct Case {
        int column;
        int row;
        double length;
        const char *expected;
    } cases[] = {
        {0, 0, 3725.9, "MP3"},
        {1, 0, 3725.9, "1"},
        {1, 41, 3725.9, "42"},
        {2, 0, 3725.9, "T\xc3\xadtulo"},
        {3, 0, 3725.9, "Artist"},
        {4, 0, 3725.9, "Album"},
        {5, 0, 3725.9, "62:05"}, // 62 minutes 5.9 seconds: whole seconds
        {5, 0, 0.0, "0:00"},
        {5, 0, -3.0, "0:00"},
        {5, 0, 59.99, "0:59"},
        {6, 0, 3725.9, "Jazz"},
        {7, 0, 3725.9, "44100 Hz"},
        {8, 0, 3725.9, "a.mp3"},
        {9, 0, 3725.9, "C:\\Music\\a.mp3"},
        {10, 0, 3725.9, ".mp3"},
        {11, 0, 3725.9, "5.00 MB"},
        {12, 0, 3725.9, "note"},
    };
    // One string serves every case, so each expectation relies on search_cell_text leaving only
    // the new cell's text in it.
    Utf8String text;
    utf8_string_construct(&text);
    for (const Case &c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.column) + " length " + std::to_string(c.length));
        r.length = c.length;
        search_cell_text(&r, c.column, c.row, &text);
        EXPECT_STREQ(c.expected, utf8_string_get(&text));
    }
    utf8_string_destroy(&text);
}
