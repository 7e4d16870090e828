// Two connections meet on vorn.db: the scan thread's, which writes one
// transaction per scan, and the search's on the user-interface thread, which
// reads. The file runs with SQLite's write-ahead journal: a reader never
// blocks the scan's COMMIT and a commit never blocks a reader, so the window
// never waits for the scan. Beside vorn.db that keeps two files while a
// connection is open, vorn.db-wal (the committed pages not yet copied back)
// and vorn.db-shm (its index); the last connection to close copies the pages
// back and removes both. Only two writers still meet (another program writing
// the file): the busy time-out waits for that, and a statement that still
// fails is reported, never taken as done.
//
// The trigram index: an FTS5 table over title, artist and album that reads
// its text from metadata itself (external content) and is kept in step by
// triggers, so every insert of a scan fills it in the scan's transaction.
// A database made before the index existed gets it built once at open.
#include "library/library_database.h"

#include <sqlite3.h>
#include <stdio.h>
#include <windows.h>

#include "library/debug_log.h"
#include "library/short_term_index.h"
#include "toolkit/base/wide_path.h"

const char kMediaLibraryCreateTableSql[] =
    "CREATE TABLE IF NOT EXISTS metadata (type TEXT NOT NULL,title TEXT NOT NULL,artist TEXT NOT NULL,"
    "album TEXT NOT NULL,length REAL DEFAULT 0.0,genre TEXT NOT NULL,samplerate REAL DEFAULT 44100.0,"
    "file_name TEXT NOT NULL,file_path TEXT NOT NULL,file_ext TEXT NOT NULL,file_size INTEGER DEFAULT 0,"
    "comment TEXT NOT NULL);";

static const char kCreateIndexSql[] =
    "DROP TRIGGER IF EXISTS metadata_fts_insert;"
    "DROP TRIGGER IF EXISTS metadata_fts_delete;"
    "DROP TRIGGER IF EXISTS metadata_fts_update;"
    "CREATE VIRTUAL TABLE metadata_fts USING fts5(title, artist, album, content='metadata', "
    "tokenize='trigram');"
    "CREATE TRIGGER metadata_fts_insert AFTER INSERT ON metadata BEGIN "
    "INSERT INTO metadata_fts(rowid, title, artist, album) VALUES (new.rowid, new.title, new.artist, new.album); "
    "END;"
    "CREATE TRIGGER metadata_fts_delete AFTER DELETE ON metadata BEGIN "
    "INSERT INTO metadata_fts(metadata_fts, rowid, title, artist, album) "
    "VALUES ('delete', old.rowid, old.title, old.artist, old.album); END;"
    "CREATE TRIGGER metadata_fts_update AFTER UPDATE ON metadata BEGIN "
    "INSERT INTO metadata_fts(metadata_fts, rowid, title, artist, album) "
    "VALUES ('delete', old.rowid, old.title, old.artist, old.album); "
    "INSERT INTO metadata_fts(rowid, title, artist, album) VALUES (new.rowid, new.title, new.artist, new.album); "
    "END;"
    "INSERT INTO metadata_fts(metadata_fts) VALUES ('rebuild');";

LibraryDatabaseWaits g_library_database_waits = {1000, 5, 50};
LibraryFileHandover g_library_file_handover;

static bool library_database_is_busy(int rc) {
    rc &= 0xFF;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

static const char kExecFailureFormat[] = "cannot execute sql command (%s)\n";

static void library_database_note_error(LibraryDatabaseError *error, int code, const char *text) {
    if (!error)
        return;
    error->code = code;
    snprintf(error->text, sizeof error->text, "%s", text ? text : sqlite3_errstr(code));
}

// SQLITE_OK, or the result code of the last failed attempt.
static int library_database_exec_as(sqlite3 *db, const char *sql, int attempt_count, const char *failure_format,
                                    LibraryDatabaseError *report = nullptr) {
    for (int attempt = 1;; attempt++) {
        char *error = nullptr;
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        if (rc == SQLITE_OK)
            return SQLITE_OK;
        if (!library_database_is_busy(rc) || attempt >= attempt_count) {
            debug_log(failure_format, error ? error : sqlite3_errstr(rc));
            library_database_note_error(report, rc, error);
            sqlite3_free(error);
            return rc;
        }
        sqlite3_free(error);
    }
}

bool library_database_exec(sqlite3 *db, const char *sql, int attempt_count) {
    return library_database_exec_as(db, sql, attempt_count, kExecFailureFormat) == SQLITE_OK;
}

bool library_database_is_damaged(int code) {
    code &= 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// Ends a transaction that failed half-way; a connection that SQLite already
// rolled back (after an I/O error) has none left to end.
static void library_database_rollback(sqlite3 *db) {
    if (db && !sqlite3_get_autocommit(db))
        library_database_exec(db, "ROLLBACK TRANSACTION;", 1);
}

bool library_database_commit(sqlite3 *db, int attempt_count, LibraryDatabaseError *report) {
    for (int attempt = 1;; attempt++) {
        char *error = nullptr;
        int rc = sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, &error);
        if (rc == SQLITE_OK) {
            sqlite3_free(error);
            return true;
        }
        // A busy COMMIT leaves the transaction open, so it can be tried again.
        bool again = library_database_is_busy(rc) && attempt < attempt_count && db && !sqlite3_get_autocommit(db);
        if (!again) {
            debug_log(kExecFailureFormat, error ? error : sqlite3_errstr(rc));
            library_database_note_error(report, rc, error);
            sqlite3_free(error);
            library_database_rollback(db);
            return false;
        }
        sqlite3_free(error);
    }
}

static bool library_database_has_table(sqlite3 *db, const char *name) {
    sqlite3_stmt *stmt = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1;", -1, &stmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC) == SQLITE_OK)
        found = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    return found;
}

bool library_database_has_index(sqlite3 *db) {
    return library_database_has_table(db, "metadata_fts");
}

static bool library_database_has_indexes(sqlite3 *db) {
    return library_database_has_index(db) && library_database_has_table(db, "metadata_grams");
}

// Inside a transaction. Without the index (a build of SQLite without FTS5)
// the table still serves: the search then scans it.
static void library_database_ensure_index(sqlite3 *db) {
    // An empty table's short-term index is complete as made; one over rows
    // starts stale and the scan thread fills it.
    library_database_exec(db, kShortTermIndexCreateSql, 1);
    if (library_database_has_index(db))
        return;
    if (!library_database_exec(db, "SAVEPOINT metadata_index;", 1))
        return;
    if (!library_database_exec(db, kCreateIndexSql, 1))
        library_database_exec(db, "ROLLBACK TO metadata_index;", 1);
    library_database_exec(db, "RELEASE metadata_index;", 1);
}

// IMMEDIATE: the write lock is taken at once, so the statements that follow
// never meet a busy lock half-way, and two connections creating the table at
// the same moment take turns.
static bool library_database_begin(sqlite3 *db, int attempt_count, const char *failure_format,
                                   LibraryDatabaseError *report) {
    return library_database_exec_as(db, "BEGIN IMMEDIATE TRANSACTION;", attempt_count, failure_format, report) ==
           SQLITE_OK;
}

// The attributes of what lies at path; INVALID_FILE_ATTRIBUTES when nothing.
static DWORD library_database_attributes(const char *path) {
    WidePath wide;
    DWORD attributes = wide_path_construct(&wide, path) ? GetFileAttributesW(wide.text) : INVALID_FILE_ATTRIBUTES;
    wide_path_destroy(&wide);
    return attributes;
}

// True when a folder stands where the database file belongs.
static bool library_database_path_is_folder(const char *path) {
    DWORD attributes = library_database_attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

sqlite3 *library_database_open(const char *path, int busy_timeout_ms, const char *failure_format,
                               LibraryDatabaseError *error) {
    library_database_note_error(error, SQLITE_OK, "");
    // SQLite cannot open a folder at all, which would keep the library off
    // for good; it is no database, and is set aside like any such file.
    if (library_database_path_is_folder(path)) {
        library_database_note_error(error, SQLITE_NOTADB, "It is a folder, not a database file.");
        return nullptr;
    }
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may still hand back a handle that holds the error.
        library_database_note_error(error, rc, db ? sqlite3_errmsg(db) : nullptr);
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, busy_timeout_ms);
    // The journal mode is kept in the file; a file that cannot switch (busy,
    // or on a medium without shared memory) still works in its old mode.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    // A file that has its table and index needs no write lock to be used:
    // another program writing it then does not keep the library closed.
    if (library_database_has_table(db, "metadata") && library_database_has_indexes(db))
        return db;
    if (!library_database_begin(db, 1, failure_format, error) ||
        library_database_exec_as(db, kMediaLibraryCreateTableSql, 1, failure_format, error) != SQLITE_OK) {
        library_database_rollback(db);
        sqlite3_close(db);
        return nullptr;
    }
    library_database_ensure_index(db);
    if (!library_database_commit(db, 1, error)) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

bool library_database_begin_replace(sqlite3 *db, int attempt_count, LibraryDatabaseError *error) {
    library_database_note_error(error, SQLITE_OK, "");
    if (!library_database_begin(db, attempt_count, kExecFailureFormat, error))
        return false;
    if (library_database_exec_as(db, "DROP TABLE IF EXISTS metadata_fts;", 1, kExecFailureFormat, error) != SQLITE_OK ||
        library_database_exec_as(db, kShortTermIndexDropSql, 1, kExecFailureFormat, error) != SQLITE_OK ||
        library_database_exec_as(db, "DROP TABLE IF EXISTS metadata;", 1, kExecFailureFormat, error) != SQLITE_OK ||
        library_database_exec_as(db, kMediaLibraryCreateTableSql, 1, kExecFailureFormat, error) != SQLITE_OK) {
        library_database_rollback(db);
        return false;
    }
    library_database_ensure_index(db);
    return true;
}

static bool library_database_file_exists(const char *path) {
    return library_database_attributes(path) != INVALID_FILE_ATTRIBUTES;
}

static bool library_database_move(const char *from, const char *to) {
    WidePath wide_from, wide_to;
    bool moved = wide_path_construct(&wide_from, from) && wide_path_construct(&wide_to, to) &&
                 MoveFileExW(wide_from.text, wide_to.text, 0);
    wide_path_destroy(&wide_from);
    wide_path_destroy(&wide_to);
    return moved;
}

// path + suffix, or false when memory ran out.
static bool library_database_join(Utf8String *out, const char *path, const char *suffix) {
    return utf8_string_set(out, path) && utf8_string_append(out, suffix);
}

bool library_database_set_aside(const char *path, Utf8String *kept) {
    static const char *const kJournalSuffixes[] = {"-wal", "-shm", "-journal"};
    // Growable names: a long user folder must never move the file to a cut name.
    Utf8String target, from, to;
    utf8_string_construct(&target);
    utf8_string_construct(&from);
    utf8_string_construct(&to);
    bool found = false, ok = true;
    for (int n = 1; n < 1000 && !found && ok; n++) {
        ok = n == 1 ? utf8_string_set_formatted(&target, "%s.damaged", path)
                    : utf8_string_set_formatted(&target, "%s.damaged-%d", path, n);
        found = ok && !library_database_file_exists(utf8_string_get(&target));
        for (const char *suffix : kJournalSuffixes) {
            ok = ok && library_database_join(&to, utf8_string_get(&target), suffix);
            found = found && ok && !library_database_file_exists(utf8_string_get(&to));
        }
    }
    bool moved = found && ok && library_database_move(path, utf8_string_get(&target));
    // The journals belong to the damaged file: left behind, SQLite would
    // replay them into the new one.
    for (const char *suffix : kJournalSuffixes) {
        if (moved && library_database_join(&from, path, suffix) &&
            library_database_join(&to, utf8_string_get(&target), suffix) &&
            library_database_file_exists(utf8_string_get(&from)))
            library_database_move(utf8_string_get(&from), utf8_string_get(&to));
    }
    if (moved && kept)
        utf8_string_set(kept, utf8_string_get(&target));
    utf8_string_destroy(&target);
    utf8_string_destroy(&from);
    utf8_string_destroy(&to);
    return moved;
}
