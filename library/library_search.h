// The library search: finds the rows of the library database's metadata table
// whose title, artist or album contains a text, up to a row limit, and keeps
// them until the next query. Its own SQLite connection; user-interface thread only.
#pragma once
#include <stdint.h>
#include "toolkit/base/utf8_string.h"

struct sqlite3;
struct sqlite3_stmt;

// One row of the metadata table, fields named after its columns. Owns its
// strings (copies of the column texts).
struct SearchResult {
    char *type;
    char *title;
    char *artist;
    char *album;
    double length; // seconds
    char *genre;
    double samplerate; // Hz
    char *file_name;
    char *file_path;
    char *file_ext;
    int64_t file_size; // bytes
    char *comment;
};

// An owned list of owned results, in the order SQLite returned the rows.
struct SearchResultList {
    SearchResult **items; // items[0 .. count-1]
    int count;
    int capacity;
};

struct LibrarySearch {
    uint8_t open;             // the connection is open
    Utf8String db_path;       // the user folder followed by "vorn.db"
    sqlite3 *db;              // null while closed
    sqlite3_stmt *stmt;       // the SELECT of the running query; null between queries
    int32_t row_limit;        // LIMIT of every query; negative means no limit
    Utf8String like_pattern;  // "%" + search text + "%"; bound without a copy
    SearchResultList results; // rows of the last query
    // Set when a query or an open met a damaged database file (the
    // connection is then closed); the search window tells the user once
    // (damage_told) and a rescan builds a fresh file.
    uint8_t damaged;
    uint8_t damage_told;
    // g_library_file_handover.generation when the connection was opened.
    uint32_t generation;
};

// The one search; null while it does not exist (the main window owns it).
extern LibrarySearch *g_library_search;

// Empty strings and list, closed, row_limit from "database_search_query_limit"
// (its integer value when it is a JSON number, else 300). Returns s.
LibrarySearch *library_search_construct(LibrarySearch *s);
// Opens g_library_search's connection to the user folder's vorn.db (created
// when missing) and makes sure the metadata table exists. False, with the
// connection closed, when the file cannot be opened or the table created
// (`damaged` set when it is damaged or no database). A query opens it again
// by itself when it is closed.
bool library_search_open();
// Closes the connection while the scan thread sets a damaged file aside, or
// when the file was replaced since the connection opened
// (g_library_file_handover). User-interface thread.
void library_search_follow_file(LibrarySearch *s);
// Runs one query on g_library_search: frees the previous results, then
// collects every row whose title, artist or album is LIKE "%text%" ('%' and
// '_' in text act as wildcards; the text is a bound value, never SQL). True
// when at least one row came back. On any failure results stay empty or short.
bool library_search_query(const char *text);
// Frees every result of list, last to first, and empties it (keeps its storage).
void search_results_clear(SearchResultList *list);
// Frees r's strings and r itself; null is allowed.
void search_result_free(SearchResult *r);
// Closes the connection (keeping the results); library_search_open opens it
// again. Used when the database file is replaced under the search.
void library_search_close(LibrarySearch *s);
// Closes the connection and frees the members; the owner frees the record.
void library_search_destroy(LibrarySearch *s);
