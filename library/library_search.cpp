// The library search reads the metadata table that the media-library scan
// fills, through a connection of its own, so a search never waits for the
// scan thread's lock; the write-ahead journal lets it read beside the scan's
// transaction and commit: during a rescan it finds the rows of the scan
// before, until the new ones are committed.
//
// Three ways answer a query with the same rows in the same order (the
// table's own order, by rowid). A text holding a run of three or more
// characters between its wildcards asks the trigram index for the rows that
// hold the rarer trigrams of every such run (rarity told by the short-term
// index's postings; the whole run when it cannot tell) and then applies the
// LIKE test to those rows alone; the index folds case at least as widely as
// LIKE does, so it may offer more rows but never fewer, and LIKE decides. A
// text whose runs are all one or two characters long asks the short-term
// index the same way. Any other text (only wildcards, or an index that is
// stale) scans the table with LIKE. LIKE is the library's own (text_match),
// folding case in every script the way the short-term index does.
//
// The search text reaches SQLite only as a bound value inside a fixed
// statement, so quotes, semicolons or "--" in it cannot change what the SQL
// does; only '%' and '_' mean something, as LIKE wildcards, on purpose.
#include "library/library_search.h"

#include <stdlib.h>
#include <string.h>
#include <sqlite3.h>

#include "cjson/cJSON.h"
#include "library/debug_log.h"
#include "library/library_database.h"
#include "library/short_term_index.h"
#include "library/text_match.h"
#include "prefs/app_folders.h"
#include "prefs/preference_getters.h"
#include "toolkit/base/utf8.h"

LibrarySearch *g_library_search = nullptr;

static const char kSelectSql[] =
    "SELECT * FROM metadata WHERE title LIKE ?1 OR artist LIKE ?2 OR album LIKE ?3 LIMIT ?4;";
// ?5 is the index's query: every run of the text as a quoted phrase.
static const char kSelectIndexedSql[] =
    "SELECT m.* FROM metadata_fts(?5) AS f CROSS JOIN metadata AS m ON m.rowid = f.rowid "
    "WHERE m.title LIKE ?1 OR m.artist LIKE ?2 OR m.album LIKE ?3 ORDER BY f.rowid LIMIT ?4;";

// One row of the short-term index's answer, tested as the plain query tests it.
static const char kSelectRowSql[] =
    "SELECT * FROM metadata WHERE rowid = ?4 AND (title LIKE ?1 OR artist LIKE ?2 OR album LIKE ?3);";

static const int32_t kDefaultRowLimit = 300;
// The trigram index finds runs of at least this many characters.
static const int kIndexedRunLength = 3;

// The limit as stored by the JSON parser (fraction dropped, saturated to the
// 32-bit range); no range check, since 0 and negative values mean something.
static int32_t read_row_limit() {
    const cJSON *item = preference_find("database_search_query_limit");
    if (!item || (item->type & 0xFF) != cJSON_Number)
        return kDefaultRowLimit;
    return item->valueint;
}

LibrarySearch *library_search_construct(LibrarySearch *s) {
    s->open = 0;
    utf8_string_construct(&s->db_path);
    s->db = nullptr;
    s->stmt = nullptr;
    s->row_limit = read_row_limit();
    utf8_string_construct(&s->like_pattern);
    s->results.items = nullptr;
    s->results.count = 0;
    s->results.capacity = 0;
    s->damaged = 0;
    s->damage_told = 0;
    s->generation = 0;
    return s;
}

bool library_search_open() {
    LibrarySearch *s = g_library_search;
    if (!s)
        return false;
    if (!utf8_string_set(&s->db_path, utf8_string_get(&g_data_folder)) || !utf8_string_append(&s->db_path, "vorn.db"))
        return false;
    s->generation = g_library_file_handover.generation.load();
    LibraryDatabaseError error;
    s->db = library_database_open(utf8_string_get(&s->db_path), g_library_database_waits.ui_busy_timeout_ms,
                                  "cannot execute SQL command (%s)\n", &error);
    if (!s->db) {
        s->damaged = library_database_is_damaged(error.code) ? 1 : 0;
        return false;
    }
    // Without it the search still runs, folding as SQLite's LIKE does.
    if (!text_match_register(s->db))
        debug_log("cannot register the search's LIKE\n");
    s->open = 1;
    s->damaged = 0;
    return true;
}

void library_search_follow_file(LibrarySearch *s) {
    if (s->db && (g_library_file_handover.wanted.load() || g_library_file_handover.generation.load() != s->generation))
        library_search_close(s);
}

// A connection that met a damaged file is closed at once, so that the scan
// thread can set the file aside; the next query opens whatever file is there.
static void library_search_note_result(LibrarySearch *s, int rc) {
    if (!library_database_is_damaged(rc))
        return;
    s->damaged = 1;
    library_search_close(s);
}

// A copy of a column's text; a NULL value (a table made by someone else) or a
// column the row does not have gives "" rather than a null field.
static char *copy_column_text(sqlite3_stmt *stmt, int column) {
    const unsigned char *text = sqlite3_column_text(stmt, column);
    const char *source = text ? reinterpret_cast<const char *>(text) : "";
    size_t byte_count = strlen(source) + 1;
    char *copy = static_cast<char *>(malloc(byte_count));
    if (copy)
        memcpy(copy, source, byte_count);
    return copy;
}

// The current row as a new record; null when memory ran out.
static SearchResult *search_result_from_row(sqlite3_stmt *stmt) {
    SearchResult *r = static_cast<SearchResult *>(calloc(1, sizeof(SearchResult)));
    if (!r)
        return nullptr;
    r->type = copy_column_text(stmt, 0);
    r->title = copy_column_text(stmt, 1);
    r->artist = copy_column_text(stmt, 2);
    r->album = copy_column_text(stmt, 3);
    r->length = sqlite3_column_double(stmt, 4);
    r->genre = copy_column_text(stmt, 5);
    r->samplerate = sqlite3_column_double(stmt, 6);
    r->file_name = copy_column_text(stmt, 7);
    r->file_path = copy_column_text(stmt, 8);
    r->file_ext = copy_column_text(stmt, 9);
    r->file_size = sqlite3_column_int64(stmt, 10);
    r->comment = copy_column_text(stmt, 11);
    if (!r->type || !r->title || !r->artist || !r->album || !r->genre || !r->file_name || !r->file_path ||
        !r->file_ext || !r->comment) {
        search_result_free(r);
        return nullptr;
    }
    return r;
}

// Takes over r. False, with r freed and the list unchanged, when memory ran out.
static bool search_results_append(SearchResultList *list, SearchResult *r) {
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 64;
        void *items = realloc(list->items, sizeof(SearchResult *) * capacity);
        if (!items) {
            search_result_free(r);
            return false;
        }
        list->items = static_cast<SearchResult **>(items);
        list->capacity = capacity;
    }
    list->items[list->count++] = r;
    return true;
}

static void bind_pattern(LibrarySearch *s, int index) {
    // SQLITE_STATIC: like_pattern is not touched again before the statement
    // is finalized at the end of this query.
    if (sqlite3_bind_text(s->stmt, index, utf8_string_get(&s->like_pattern), -1, SQLITE_STATIC) != SQLITE_OK)
        debug_log("cannot bind value %s\n", sqlite3_errmsg(s->db));
}

// Appends bytes [begin, end) as one quoted phrase of the index query (a '"'
// doubled), joined to what is there with AND.
static void search_index_query_append(Utf8String *out, const char *begin, const char *end) {
    if (out->length > 0)
        utf8_string_append(out, " AND ");
    utf8_string_append(out, "\"");
    for (const char *q = begin; q < end; q++)
        utf8_string_append_bytes(out, *q == '"' ? "\"\"" : q, *q == '"' ? 2 : 1);
    utf8_string_append(out, "\"");
}

// The most trigrams of one run the index is asked for.
static const int kTrigramsPerRun = 6;

// The index query for text: for each run of kIndexedRunLength or more
// characters between the wildcards '%' and '_', its rarer trigrams (the
// whole run when the short-term index cannot tell), each quoted and joined
// with AND. False when text has no such run or is not valid UTF-8.
static bool search_index_query(sqlite3 *db, const char *text, Utf8String *out) {
    wchar_t *wide = utf8_to_wide_alloc(text);
    if (!wide)
        return false;
    free(wide);
    utf8_string_set(out, "");
    const char *run = text;
    for (const char *p = text;; p++) {
        if (*p != 0 && *p != '%' && *p != '_')
            continue;
        int character_count = 0;
        for (const char *q = run; q < p; q++)
            character_count += ((unsigned char)*q & 0xC0) != 0x80;
        if (character_count >= kIndexedRunLength) {
            TextPiece pieces[kTrigramsPerRun];
            int count = short_term_index_rarest_trigrams(db, run, (int)(p - run), pieces, kTrigramsPerRun);
            for (int i = 0; i < count; i++)
                search_index_query_append(out, run + pieces[i].offset, run + pieces[i].offset + pieces[i].byte_count);
            if (count == 0)
                search_index_query_append(out, run, p);
        }
        if (*p == 0)
            break;
        run = p + 1;
    }
    return out->length > 0;
}

// Answers a text of one- and two-character runs from the short-term index:
// its candidate rows, ascending as the table scan meets them, each tested
// with LIKE until the limit, all in one read snapshot so a commit between the
// steps cannot mix two scans. False when the index cannot answer text (the
// caller then runs the SQL path), with nothing collected.
static bool library_search_by_short_terms(LibrarySearch *s, const char *text, bool *found) {
    if (sqlite3_exec(s->db, "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    RowIdList candidates = {nullptr, 0, 0};
    int damage = SQLITE_OK;
    bool answered = short_term_index_candidates(s->db, text, &candidates) &&
                    sqlite3_prepare_v2(s->db, kSelectRowSql, -1, &s->stmt, nullptr) == SQLITE_OK;
    if (answered) {
        bind_pattern(s, 1);
        bind_pattern(s, 2);
        bind_pattern(s, 3);
        for (int i = 0; i < candidates.count && (s->row_limit < 0 || s->results.count < s->row_limit); i++) {
            sqlite3_bind_int64(s->stmt, 4, candidates.items[i]);
            int rc = sqlite3_step(s->stmt);
            bool go_on = rc == SQLITE_ROW || rc == SQLITE_DONE;
            if (rc == SQLITE_ROW) {
                SearchResult *r = search_result_from_row(s->stmt);
                go_on = r && search_results_append(&s->results, r);
            }
            if (library_database_is_damaged(rc))
                damage = rc;
            sqlite3_reset(s->stmt);
            if (!go_on)
                break;
        }
        *found = s->results.count > 0;
    }
    sqlite3_finalize(s->stmt);
    s->stmt = nullptr;
    sqlite3_exec(s->db, "COMMIT;", nullptr, nullptr, nullptr);
    row_id_list_destroy(&candidates);
    library_search_note_result(s, damage);
    return answered;
}

bool library_search_query(const char *text) {
    LibrarySearch *s = g_library_search;
    if (!s)
        return false;
    if (!text)
        text = "";
    // Wildcards in text are kept: a search for "%" lists every row.
    utf8_string_set(&s->like_pattern, "%");
    utf8_string_append(&s->like_pattern, text);
    utf8_string_append(&s->like_pattern, "%");

    search_results_clear(&s->results);

    // The connection follows the file: closed while the scan thread sets a
    // damaged one aside, opened again by itself once it may.
    library_search_follow_file(s);
    if (!s->db && !g_library_file_handover.wanted.load())
        library_search_open();

    bool found = false;
    if (s->db && library_search_by_short_terms(s, text, &found))
        return found;

    // A failed prepare leaves stmt null; SQLite answers the binds and the
    // step on a null statement with SQLITE_MISUSE, so the query ends empty.
    // Without the index (a database another program made) the table scan
    // answers every text.
    Utf8String index_query;
    utf8_string_construct(&index_query);
    if (s->db && search_index_query(s->db, text, &index_query) &&
        sqlite3_prepare_v2(s->db, kSelectIndexedSql, -1, &s->stmt, nullptr) == SQLITE_OK) {
        if (sqlite3_bind_text(s->stmt, 5, utf8_string_get(&index_query), -1, SQLITE_STATIC) != SQLITE_OK)
            debug_log("cannot bind value %s\n", sqlite3_errmsg(s->db));
    } else {
        sqlite3_finalize(s->stmt);
        s->stmt = nullptr;
        sqlite3_prepare_v2(s->db, kSelectSql, -1, &s->stmt, nullptr);
    }
    bind_pattern(s, 1);
    bind_pattern(s, 2);
    bind_pattern(s, 3);
    if (sqlite3_bind_int64(s->stmt, 4, s->row_limit) != SQLITE_OK)
        debug_log("cannot bind value %s\n", sqlite3_errmsg(s->db));

    int rc = sqlite3_step(s->stmt);
    found = rc == SQLITE_ROW;
    while (rc == SQLITE_ROW) {
        SearchResult *r = search_result_from_row(s->stmt);
        // Out of memory: keep the rows collected so far, as for a failed step.
        if (!r || !search_results_append(&s->results, r))
            break;
        rc = sqlite3_step(s->stmt);
    }
    sqlite3_finalize(s->stmt);
    s->stmt = nullptr;
    utf8_string_destroy(&index_query);
    library_search_note_result(s, rc);
    return found;
}

void search_result_free(SearchResult *r) {
    if (!r)
        return;
    free(r->type);
    free(r->title);
    free(r->artist);
    free(r->album);
    free(r->genre);
    free(r->file_name);
    free(r->file_path);
    free(r->file_ext);
    free(r->comment);
    free(r);
}

void search_results_clear(SearchResultList *list) {
    while (list->count > 0) {
        list->count--;
        search_result_free(list->items[list->count]);
        list->items[list->count] = nullptr;
    }
}

void library_search_close(LibrarySearch *s) {
    if (s->stmt) {
        sqlite3_finalize(s->stmt);
        s->stmt = nullptr;
    }
    if (s->db) {
        sqlite3_close(s->db);
        s->db = nullptr;
    }
    s->open = 0;
}

void library_search_destroy(LibrarySearch *s) {
    library_search_close(s);
    search_results_clear(&s->results);
    free(s->results.items);
    s->results.items = nullptr;
    s->results.capacity = 0;
    utf8_string_destroy(&s->db_path);
    utf8_string_destroy(&s->like_pattern);
}
