// The library database file vorn.db as both of its connections see it: the
// metadata table with its trigram index, opening with a busy time-out, and
// statements retried while the other connection holds the file's lock.
// Any thread; a connection is used by the threads its owner names.
#pragma once

struct sqlite3;

// The statement that makes the table, exactly as every version has made it.
extern const char kMediaLibraryCreateTableSql[];

// How long a statement waits for the other connection's lock before SQLite
// reports it busy, and how often a statement of the scan is run again after
// that: a search holds its read lock for milliseconds, a commit for longer.
// The search runs on the user-interface thread: it waits out a commit in
// progress, not a whole scan (which it could not see anyway).
struct LibraryDatabaseWaits {
    int scan_busy_timeout_ms;
    int scan_attempt_count;
    int search_busy_timeout_ms;
};
// {1000, 5, 1000}; changed by tests only, before a connection opens.
extern LibraryDatabaseWaits g_library_database_waits;

// Opens path (read-write, created when missing) with the busy time-out and
// makes sure the table and its index exist. Null, with nothing left open,
// when the file cannot be opened or the table not created (logged with
// failure_format, a printf text taking SQLite's message).
sqlite3 *library_database_open(const char *path, int busy_timeout_ms,
                               const char *failure_format = "cannot execute sql command (%s)\n");

// Runs sql, run again while SQLite reports the database busy or locked, up to
// attempt_count times. A final failure is logged with "cannot execute sql
// command (%s)\n" and returns false.
bool library_database_exec(sqlite3 *db, const char *sql, int attempt_count);

// Replaces the table and its index by empty ones in one transaction: false,
// with the old rows whole, when that cannot be done (logged).
bool library_database_recreate(sqlite3 *db);

// Ends the running transaction with COMMIT, tried attempt_count times; when
// it cannot commit it rolls back. True only when the rows are committed.
bool library_database_commit(sqlite3 *db, int attempt_count);

// True when the trigram index exists on this connection's database.
bool library_database_has_index(sqlite3 *db);
