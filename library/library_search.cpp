// The library search reads the metadata table that the media-library scan
// fills, through a connection of its own, so a search never waits for the
// scan thread's lock. No busy time-out: while a scan holds its transaction a
// query simply gets no rows, which the search window shows as an empty list.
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
#include "library/media_library.h"
#include "prefs/app_folders.h"
#include "prefs/preference_getters.h"

LibrarySearch *g_library_search = nullptr;

static const char k_select_sql[] =
    "SELECT * FROM metadata WHERE title LIKE ?1 OR artist LIKE ?2 OR album LIKE ?3 LIMIT ?4;";

static const int32_t k_default_row_limit = 300;

// The limit as stored by the JSON parser (fraction dropped, saturated to the
// 32-bit range); no range check, since 0 and negative values mean something.
static int32_t read_row_limit() {
    const cJSON *item = preference_find("database_search_query_limit");
    if (!item || (item->type & 0xFF) != cJSON_Number)
        return k_default_row_limit;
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
    return s;
}

bool library_search_open() {
    LibrarySearch *s = g_library_search;
    if (!s)
        return false;
    if (!utf8_string_set(&s->db_path, utf8_string_get(&g_data_folder)) || !utf8_string_append(&s->db_path, "vorn.db"))
        return false;
    if (sqlite3_open_v2(utf8_string_get(&s->db_path), &s->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // A failed open may still hand back a handle that holds the error.
        sqlite3_close(s->db);
        s->db = nullptr;
        return false;
    }
    char *error_text = nullptr;
    if (sqlite3_exec(s->db, kMediaLibraryCreateTableSql, nullptr, nullptr, &error_text) != SQLITE_OK) {
        debug_log("cannot execute SQL command (%s)\n", error_text ? error_text : "");
        sqlite3_free(error_text);
        sqlite3_close(s->db);
        s->db = nullptr;
        return false;
    }
    s->open = 1;
    return true;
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

    // A failed prepare leaves stmt null; SQLite answers the binds and the
    // step on a null statement with SQLITE_MISUSE, so the query ends empty.
    sqlite3_prepare_v2(s->db, k_select_sql, -1, &s->stmt, nullptr);
    bind_pattern(s, 1);
    bind_pattern(s, 2);
    bind_pattern(s, 3);
    if (sqlite3_bind_int64(s->stmt, 4, s->row_limit) != SQLITE_OK)
        debug_log("cannot bind value %s\n", sqlite3_errmsg(s->db));

    int rc = sqlite3_step(s->stmt);
    bool found = rc == SQLITE_ROW;
    while (rc == SQLITE_ROW) {
        SearchResult *r = search_result_from_row(s->stmt);
        // Out of memory: keep the rows collected so far, as for a failed step.
        if (!r || !search_results_append(&s->results, r))
            break;
        rc = sqlite3_step(s->stmt);
    }
    sqlite3_finalize(s->stmt);
    s->stmt = nullptr;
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

void library_search_destroy(LibrarySearch *s) {
    if (s->open) {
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
    search_results_clear(&s->results);
    free(s->results.items);
    s->results.items = nullptr;
    s->results.capacity = 0;
    utf8_string_destroy(&s->db_path);
    utf8_string_destroy(&s->like_pattern);
}
