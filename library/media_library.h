// The media library: the SQLite database vorn.db in the user folder with the
// table metadata, refilled on the user's command by the media-library thread,
// which walks the folders of media_library_paths and stores each supported
// file's tags, length and rate in one transaction per scan. The user-interface
// thread constructs, opens, posts rescans, reads `scanning` and `state`, polls
// for reports, closes and destroys; the thread owns the connection and runs
// every pass under media_library_lock.
#pragma once
#include <stdint.h>
#include <windows.h>

#include <atomic>

#include "library/library_database.h"
#include "toolkit/base/string_list.h"
#include "toolkit/base/worker_threads.h"
#include "toolkit/base/utf8_string.h"

struct sqlite3;
struct sqlite3_stmt;

enum {
    MEDIA_LIBRARY_IDLE = 0,
    MEDIA_LIBRARY_SCAN_DONE = 1,
    MEDIA_LIBRARY_SCAN_REQUESTED = 2,
    // The pass ended without its rows: aborted, or they could not be stored
    // or committed (rolled back and logged).
    MEDIA_LIBRARY_SCAN_FAILED = 3,
};

// The supported extensions, separated by spaces, dot included.
extern const char *g_media_extensions;

// The insert of one row with its twelve parameters.
extern const char kMediaLibraryInsertSql[];

struct MediaLibrary {
    // The thread (worker.thread_list, null handle while none runs), `stop`
    // (worker.quit: the thread ends after the pass in which it finds it set)
    // and media_library_lock (worker.lock: held by the thread for every pass,
    // so for a whole scan).
    WorkerThreads worker;
    // MEDIA_LIBRARY_*; written by the rescan command and by the end of a pass.
    std::atomic<int32_t> state;
    // 1 from a posted rescan (or the open's index build) until its pass has
    // ended; set by the rescan command, cleared by the thread after `state`.
    std::atomic<uint8_t> scanning;
    // Passes the thread has finished (each after releasing the lock), so that
    // a test can wait for one whole pass instead of sleeping.
    std::atomic<uint32_t> pass_count;
    StringList *extensions; // tokens of g_media_extensions, in order
    StringList *folders;    // media_library_paths, read once at construction
    // Set: a running scan stops at its next test and is rolled back.
    std::atomic<uint8_t> abort;
    uint8_t open; // thread started (the connection may wait for a rescan)
    Utf8String db_path;
    // The thread's connection: opened before the thread starts, then used by
    // the thread alone until it has ended. Null while closed, and while the
    // file is damaged and waits for a rescan to set it aside.
    sqlite3 *db;
    sqlite3_stmt *insert_stmt; // the running pass's insert; null between passes
    // Rows of the last pass that could not be stored (skipped and logged),
    // and that were stored so far (a test waits for a scan half-way).
    std::atomic<uint32_t> skipped_row_count;
    std::atomic<uint32_t> stored_row_count;
    // What the user is to be told after media_library_open or the rescan
    // command: why the library is off or a scan refused, or that the file is
    // damaged. Empty when there is nothing to tell. UI thread.
    Utf8String user_message;
    // What the thread has to tell after a rescan began (a damaged file set
    // aside, a scan that could not start), until media_library_poll takes
    // it; guarded by report_lock, which is innermost and held only to copy.
    Utf8String report;
    CRITICAL_SECTION report_lock;
    // The file-name title of the row being stepped: bound without a copy, so
    // it lives until the statement is reset.
    Utf8String title_buffer;
};

// The one instance; null while it does not exist.
extern MediaLibrary *g_media_library;

// Lock, empty strings and lists, flags clear, state idle, folders from the
// preferences. The database is not touched. Returns lib.
MediaLibrary *media_library_construct(MediaLibrary *lib);
// Opens g_media_library's database (g_data_folder + "vorn.db"), makes sure
// the table exists and starts the thread. False, with the connection closed,
// no thread and user_message saying why, on any failure (also when
// g_media_library is null). A file that is damaged or no database at all
// also gives false and user_message, but the thread runs (`open` set) so that
// a rescan can set the file aside. User-interface thread: waits at most
// g_library_database_waits.ui_busy_timeout_ms for the file.
bool media_library_open();
// Posts a rescan to the thread: `scanning` set at once, state
// MEDIA_LIBRARY_SCAN_REQUESTED. The thread replaces the rows in one
// transaction (the old ones stay readable until it commits); a damaged file
// is set aside (renamed, never deleted) and the scan goes into a fresh one,
// reported through media_library_poll. False, nothing posted: while a scan
// runs or waits, and on a library that is off (user_message says why).
// User-interface thread.
bool media_library_request_rescan();
// Called by the window's timer on the user-interface thread: lets
// g_library_search follow the file when the thread sets it aside, and copies
// into text what the thread has to tell (true) once.
bool media_library_poll(MediaLibrary *lib, Utf8String *text);
// Body of the media-library thread; lib is the record. Returns 0.
unsigned __stdcall media_library_thread_proc(void *lib);
// Runs one whole scan pass when one is requested. True when its rows are
// committed (state MEDIA_LIBRARY_SCAN_DONE); false when no scan was requested
// or the pass ended without its rows (MEDIA_LIBRARY_SCAN_FAILED).
// Media-library thread, under media_library_lock.
bool media_library_process(MediaLibrary *lib);
// Inserts the rows of one folder tree, depth first, in the order the file
// system lists each folder. Junctions and symbolic links to folders are not
// entered (they can lead back into the tree). Inside a scan pass.
void media_library_scan_folder(MediaLibrary *lib, const char *folder);
// Waits for a running pass, stops the thread, closes the connection.
void media_library_close(MediaLibrary *lib);
// Aborts a running scan (rolled back), closes, frees the members; the owner
// frees the record.
void media_library_destroy(MediaLibrary *lib);
