// How the library compares text: characters read the way SQLite reads UTF-8
// and folded by case_fold, one rule for the short-term index, the trigram
// index's final test and the search's LIKE, which replaces SQLite's own (that
// one ignores case for ASCII letters only). Pure functions; any thread.
#pragma once
#include <stdint.h>

struct sqlite3;

// The next character of *p, folded, advancing *p; 0 at the end. Malformed
// sequences read as U+FFFD, as SQLite's LIKE reads them.
uint32_t text_match_next(const unsigned char **p);

// True when text matches the LIKE pattern: '%' any run of characters, '_'
// one character, every other character equal after folding.
bool text_match_like(const char *pattern, const char *text);

// Makes like(pattern, text), so every "x LIKE y" on db, use
// text_match_like. False when SQLite refused it (LIKE then keeps its own
// folding, and the indexes may offer rows it does not match).
bool text_match_register(sqlite3 *db);
