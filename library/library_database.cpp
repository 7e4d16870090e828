// Two connections meet on vorn.db: the scan thread's, which writes one
// transaction per scan, and the search's on the user-interface thread, which
// reads. In SQLite's rollback-journal mode a reader blocks the writer's
// COMMIT and a committing writer blocks readers, each for moments; the busy
// time-out waits those moments out and the retries here cover a longer one.
// A statement that still fails is reported, never taken as done.
//
// The trigram index: an FTS5 table over title, artist and album that reads
// its text from metadata itself (external content) and is kept in step by
// triggers, so every insert of a scan fills it in the scan's transaction.
// A database made before the index existed gets it built once at open.
#include "library/library_database.h"

#include <sqlite3.h>

#include "library/debug_log.h"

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

LibraryDatabaseWaits g_library_database_waits = {1000, 5, 1000};

static bool library_database_is_busy(int rc) {
    rc &= 0xFF;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

static const char kExecFailureFormat[] = "cannot execute sql command (%s)\n";

static bool library_database_exec_as(sqlite3 *db, const char *sql, int attempt_count, const char *failure_format) {
    for (int attempt = 1;; attempt++) {
        char *error = nullptr;
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        if (rc == SQLITE_OK)
            return true;
        if (!library_database_is_busy(rc) || attempt >= attempt_count) {
            debug_log(failure_format, error ? error : sqlite3_errstr(rc));
            sqlite3_free(error);
            return false;
        }
        sqlite3_free(error);
    }
}

bool library_database_exec(sqlite3 *db, const char *sql, int attempt_count) {
    return library_database_exec_as(db, sql, attempt_count, kExecFailureFormat);
}

// Ends a transaction that failed half-way; a connection that SQLite already
// rolled back (after an I/O error) has none left to end.
static void library_database_rollback(sqlite3 *db) {
    if (db && !sqlite3_get_autocommit(db))
        library_database_exec(db, "ROLLBACK TRANSACTION;", 1);
}

bool library_database_commit(sqlite3 *db, int attempt_count) {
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
            sqlite3_free(error);
            library_database_rollback(db);
            return false;
        }
        sqlite3_free(error);
    }
}

bool library_database_has_index(sqlite3 *db) {
    sqlite3_stmt *stmt = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'metadata_fts';", -1, &stmt,
                           nullptr) == SQLITE_OK)
        found = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    return found;
}

// Inside a transaction. Without the index (a build of SQLite without FTS5)
// the table still serves: the search then scans it.
static void library_database_ensure_index(sqlite3 *db) {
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
static bool library_database_begin(sqlite3 *db, int attempt_count, const char *failure_format) {
    return library_database_exec_as(db, "BEGIN IMMEDIATE TRANSACTION;", attempt_count, failure_format);
}

sqlite3 *library_database_open(const char *path, int busy_timeout_ms, const char *failure_format) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // A failed open may still hand back a handle that holds the error.
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, busy_timeout_ms);
    if (!library_database_begin(db, g_library_database_waits.scan_attempt_count, failure_format) ||
        !library_database_exec_as(db, kMediaLibraryCreateTableSql, 1, failure_format)) {
        library_database_rollback(db);
        sqlite3_close(db);
        return nullptr;
    }
    library_database_ensure_index(db);
    if (!library_database_commit(db, g_library_database_waits.scan_attempt_count)) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

bool library_database_recreate(sqlite3 *db) {
    if (!library_database_begin(db, g_library_database_waits.scan_attempt_count, kExecFailureFormat))
        return false;
    if (!library_database_exec(db, "DROP TABLE IF EXISTS metadata_fts;", 1) ||
        !library_database_exec(db, "DROP TABLE IF EXISTS metadata;", 1) ||
        !library_database_exec(db, kMediaLibraryCreateTableSql, 1)) {
        library_database_rollback(db);
        return false;
    }
    library_database_ensure_index(db);
    return library_database_commit(db, g_library_database_waits.scan_attempt_count);
}
