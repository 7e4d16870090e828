// The library database file vorn.db as both of its connections see it: the
// metadata table with its trigram index, the write-ahead journal, opening with
// a busy time-out, statements retried while another connection holds the
// file's write lock, and a damaged file set aside for a fresh one.
// Any thread; a connection is used by the threads its owner names.
#pragma once

#include <stdint.h>

#include <atomic>

#include "toolkit/base/utf8_string.h"

struct sqlite3;

// The statement that makes the table, exactly as every version has made it.
extern const char kMediaLibraryCreateTableSql[];

// How long a statement waits for another connection's write lock before
// SQLite reports it busy, and how often a statement of the scan thread is run
// again after that. With the write-ahead journal readers and the writer never
// block each other; only two writers meet (another program writing vorn.db).
// Every call on the user-interface thread waits at most ui_busy_timeout_ms,
// once, so the window never stalls on the database.
struct LibraryDatabaseWaits {
    int scan_busy_timeout_ms;
    int scan_attempt_count;
    int ui_busy_timeout_ms;
};
// {1000, 5, 50}; changed by tests only, before a connection opens.
extern LibraryDatabaseWaits g_library_database_waits;

// Why an open or a rescan failed, for the message the user sees: SQLite's
// result code (SQLITE_OK when nothing failed) and its message.
struct LibraryDatabaseError {
    int code;
    char text[256];
};

// Opens path (read-write, created when missing) with the busy time-out,
// switches it to the write-ahead journal and makes sure the table and its
// index exist; one attempt at the write lock, waiting busy_timeout_ms. Null,
// with nothing left open, when the file cannot be opened or the table not
// created (logged with failure_format, a printf text taking SQLite's message;
// error, when given, says why). A folder at path fails as a file that is no
// database (SQLITE_NOTADB), so that a rescan sets it aside.
sqlite3 *library_database_open(const char *path, int busy_timeout_ms,
                               const char *failure_format = "cannot execute sql command (%s)\n",
                               LibraryDatabaseError *error = nullptr);

// Runs sql, run again while SQLite reports the database busy or locked, up to
// attempt_count times. A final failure is logged with "cannot execute sql
// command (%s)\n" and returns false.
bool library_database_exec(sqlite3 *db, const char *sql, int attempt_count);

// Begins the write transaction of a rescan (trying the write lock
// attempt_count times) and replaces the table and its indexes by empty ones
// inside it. Every other connection keeps reading the old rows until the
// caller commits (library_database_commit); a rollback, or a process that
// ends first, leaves them whole. False, with no transaction left open and
// the old rows whole, when that cannot be done (logged; error says why).
bool library_database_begin_replace(sqlite3 *db, int attempt_count, LibraryDatabaseError *error = nullptr);

// True for the result codes of a file whose pages are damaged or that is no
// database at all: only a fresh file helps.
bool library_database_is_damaged(int code);

// How the scan thread takes vorn.db from the search connection to set a
// damaged file aside: it sets `wanted` and waits for the file to be free; the
// search (user-interface thread) closes its connection while `wanted` is set
// or `generation` differs from the one it opened, and opens again by itself
// afterwards. Atomics; no lock.
struct LibraryFileHandover {
    std::atomic<uint8_t> wanted;      // the scan thread is setting the file aside
    std::atomic<uint32_t> generation; // files set aside so far
};
extern LibraryFileHandover g_library_file_handover;

// Moves the file at path, with its journal files, aside under the first free
// name path + ".damaged", ".damaged-2", ...; nothing is deleted. Every
// connection to it must be closed. kept (may be null) gets the new name of
// the database file. False when it could not be moved (path is then as it was).
bool library_database_set_aside(const char *path, Utf8String *kept);

// Ends the running transaction with COMMIT, tried attempt_count times; when
// it cannot commit it rolls back. True only when the rows are committed.
bool library_database_commit(sqlite3 *db, int attempt_count, LibraryDatabaseError *error = nullptr);

// True when the trigram index exists on this connection's database.
bool library_database_has_index(sqlite3 *db);
