// The short-term index of the library database: for every one- and
// two-character piece of a title, artist or album, the rows that hold it, so
// that a search for a text too short for the trigram index still reads only
// the rows that can match. Built by the scan thread inside the scan's
// transaction; read by the search on the user-interface thread.
#pragma once
#include <stdint.h>

struct sqlite3;

// The statements that make the index's tables and the triggers that mark it
// stale whenever metadata changes; run where the trigram index is made.
extern const char kShortTermIndexCreateSql[];
// Drops what kShortTermIndexCreateSql made.
extern const char kShortTermIndexDropSql[];

// Rebuilds the index from every row of metadata. Inside the caller's write
// transaction. False (logged) when it could not be written; the index is then
// left stale and searches read the table instead.
bool short_term_index_build(sqlite3 *db);

// True when the index exists and no row of metadata changed since it was built.
bool short_term_index_is_current(sqlite3 *db);

// Row ids in ascending order.
struct RowIdList {
    int64_t *items;
    int count;
    int capacity;
};
void row_id_list_destroy(RowIdList *list);

// When every run of text between its wildcards ('%', '_') is one or two
// characters long and there is at least one: fills out with the rows that
// hold every run (in the search's LIKE sense: folded by text_match_next), a superset
// of the rows "%text%" matches, and returns true. False when the text needs
// another way (a longer run, no run, a stale or missing index, no memory);
// out is then empty.
bool short_term_index_candidates(sqlite3 *db, const char *text, RowIdList *out);

// Bytes [offset, offset + byte_count) of a text.
struct TextPiece {
    int offset;
    int byte_count;
};

// For a run of three or more characters without wildcards (byte_count bytes
// at run), the pieces of it that hold its rarer trigrams (three characters
// each), in the run's order: at most capacity trigrams, the rarest and the
// others no more than a few times as common, as estimated from the postings
// of their character pairs, and trigrams side by side joined into one piece.
// Every row whose text holds the run holds each piece, so asking the trigram
// index for these alone offers every row it matches, without reading the
// long lists of the run's common trigrams. Returns the count of pieces; 0
// when the index is not current or the run is shorter.
int short_term_index_rarest_trigrams(sqlite3 *db, const char *run, int byte_count, TextPiece *pieces, int capacity);
