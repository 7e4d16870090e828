// The scan runs as one pass of the media-library thread under
// media_library_lock, in one write transaction: BEGIN, replace the table and
// its indexes by empty ones, walk every folder of the preference depth first,
// build the short-term index, then COMMIT (or ROLLBACK when `abort` was set
// meanwhile). With the write-ahead journal every other connection keeps
// reading the old rows until that COMMIT, and a pass that is rolled back, or
// a process killed during it, leaves them whole: uncommitted frames in
// vorn.db-wal are ignored when the file is next opened. A row that cannot be
// stored is skipped and logged and the others are kept; a pass is reported
// done only once its rows are committed.
//
// One owner per connection. `db` is opened by media_library_open before the
// thread starts and is the thread's alone from then until media_library_close
// has waited for the thread to end; the rescan command only posts a request
// (state MEDIA_LIBRARY_SCAN_REQUESTED). The search's connection is the
// user-interface thread's. When the thread finds the file damaged, or no
// database at all, it closes its connection, asks the search to let go
// (g_library_file_handover), moves the file aside and starts a fresh one; what
// the user is to be told goes to `report`, which the window's timer takes
// through media_library_poll.
//
// Values reach SQL only as bound parameters; text is bound without a copy and
// stays valid until the row was stepped and the statement reset.
//
// The folder walk keeps one open listing per level on a stack of its own
// rather than recursing: a tree deeper than the thread's stack allows would
// otherwise end the program. It does not enter reparse points, so a link
// back to a parent folder cannot make the walk endless.
#include "library/media_library.h"

#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "library/debug_log.h"
#include "library/library_search.h"
#include "library/short_term_index.h"
#include "plugin_api/input_source.h"
#include "plugin_api/tag_source.h"
#include "pluginhost/service_lookup.h"
#include "prefs/app_folders.h"
#include "prefs/preference_getters.h"
#include "toolkit/base/file_title.h"
#include "toolkit/base/win32_utf8.h"

const char *g_media_extensions = ".flac .mp3 .ogg .wv .wav .aiff .opus";

const char kMediaLibraryInsertSql[] =
    "INSERT OR REPLACE INTO metadata (type,title,artist,album,length,genre,samplerate,file_name,file_path,"
    "file_ext,file_size,comment) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12);";

MediaLibrary *g_media_library = nullptr;

// Splits text at spaces into owned tokens; empty tokens are dropped.
static void media_library_split_extensions(StringList *list, const char *text) {
    if (!list || !text)
        return;
    while (*text) {
        while (*text == ' ')
            text++;
        const char *end = text;
        while (*end && *end != ' ')
            end++;
        if (end > text) {
            char token[64];
            size_t byte_count = (size_t)(end - text);
            if (byte_count < sizeof(token)) {
                memcpy(token, text, byte_count);
                token[byte_count] = 0;
                string_list_append_copy(list, token);
            }
        }
        text = end;
    }
}

MediaLibrary *media_library_construct(MediaLibrary *lib) {
    worker_threads_construct(&lib->worker);
    lib->state = MEDIA_LIBRARY_IDLE;
    lib->scanning = 0;
    lib->pass_count = 0;
    lib->extensions = string_list_create();
    lib->folders = nullptr;
    get_pref_media_library_paths(&lib->folders);
    lib->abort = 0;
    lib->open = 0;
    utf8_string_construct(&lib->db_path);
    lib->db = nullptr;
    lib->insert_stmt = nullptr;
    lib->skipped_row_count = 0;
    lib->stored_row_count = 0;
    utf8_string_construct(&lib->user_message);
    utf8_string_construct(&lib->report);
    InitializeCriticalSection(&lib->report_lock);
    utf8_string_construct(&lib->title_buffer);
    return lib;
}

// Whole, however long the path in it: a text cut at a byte count could split
// a character, and the box would show it through the ANSI call.
static void media_library_tell(MediaLibrary *lib, const char *format, const char *a, const char *b) {
    utf8_string_set_formatted(&lib->user_message, format, a, b);
}

static const char kOpenFailedText[] = "The media library database could not be opened:\n\n%s\n\n%s\n\n"
                                      "The library is off until Vorn is started again.";
static const char kDamagedAtOpenText[] = "The media library database is damaged or is not a database:\n\n%s\n\n%s\n\n"
                                         "Scan the media library paths (Options menu) to keep it aside and build a "
                                         "new one.";

// Opens lib's connection with the user-interface thread's short wait, then
// gives it the scan thread's longer one. Null with error set on failure.
static sqlite3 *media_library_connect(MediaLibrary *lib, LibraryDatabaseError *error) {
    sqlite3 *db = library_database_open(utf8_string_get(&lib->db_path), g_library_database_waits.ui_busy_timeout_ms,
                                        "cannot execute sql command (%s)\n", error);
    if (db)
        sqlite3_busy_timeout(db, g_library_database_waits.scan_busy_timeout_ms);
    return db;
}

bool media_library_open() {
    MediaLibrary *lib = g_media_library;
    if (!lib)
        return false;
    utf8_string_set(&lib->user_message, "");
    if (!utf8_string_set(&lib->db_path, utf8_string_get(&g_data_folder)) ||
        !utf8_string_append(&lib->db_path, "vorn.db"))
        return false;
    LibraryDatabaseError error;
    lib->db = media_library_connect(lib, &error);
    // A damaged file, or one that is no database at all, keeps the thread:
    // its rescan sets the file aside and starts a fresh one.
    bool damaged = !lib->db && library_database_is_damaged(error.code);
    if (!lib->db && !damaged) {
        media_library_tell(lib, kOpenFailedText, utf8_string_get(&lib->db_path), error.text);
        return false;
    }
    lib->abort = 0;
    // The thread's first pass builds a missing or stale short-term index; the
    // check is made here, before the connection becomes the thread's.
    lib->scanning = lib->db && !short_term_index_is_current(lib->db) ? 1 : 0;
    if (!worker_threads_start(&lib->worker, media_library_thread_proc, lib, get_pref_disk_io_priority())) {
        sqlite3_close(lib->db);
        lib->db = nullptr;
        lib->scanning = 0;
        media_library_tell(lib, kOpenFailedText, utf8_string_get(&lib->db_path), "Its thread could not start.");
        return false;
    }
    if (lib->extensions && lib->extensions->count == 0)
        media_library_split_extensions(lib->extensions, g_media_extensions);
    lib->open = 1;
    if (damaged)
        media_library_tell(lib, kDamagedAtOpenText, utf8_string_get(&lib->db_path), error.text);
    return !damaged;
}

bool media_library_request_rescan() {
    MediaLibrary *lib = g_media_library;
    if (!lib)
        return false;
    utf8_string_set(&lib->user_message, "");
    if (!lib->open) {
        media_library_tell(lib, "The library scan could not start:\n\n%s%s", "The media library is off for this run.",
                           "");
        return false;
    }
    // Set here rather than by the thread, so that a second command before the
    // thread wakes finds the scan under way and is refused.
    uint8_t idle = 0;
    if (!lib->scanning.compare_exchange_strong(idle, 1))
        return false;
    lib->state = MEDIA_LIBRARY_SCAN_REQUESTED;
    return true;
}

// What the scan thread has to tell the window: kept under report_lock until
// media_library_poll takes it. Library thread.
static void media_library_report(MediaLibrary *lib, const char *format, const char *a, const char *b) {
    EnterCriticalSection(&lib->report_lock);
    utf8_string_set_formatted(&lib->report, format, a, b);
    LeaveCriticalSection(&lib->report_lock);
}

bool media_library_poll(MediaLibrary *lib, Utf8String *text) {
    if (g_library_search)
        library_search_follow_file(g_library_search);
    if (!lib)
        return false;
    EnterCriticalSection(&lib->report_lock);
    bool told = lib->report.length > 0 && utf8_string_set(text, utf8_string_get(&lib->report));
    utf8_string_set(&lib->report, "");
    LeaveCriticalSection(&lib->report_lock);
    return told;
}

// How long the scan thread waits for the search to let go of a damaged file
// before it gives up setting it aside: 200 tries 10 ms apart, 2 s, many
// times the window timer's 50 ms.
static const int kSetAsideAttemptCount = 200;
static const DWORD kSetAsideRetryMs = 10;

// Closes the thread's connection to the damaged file, takes the file from the
// search connection, moves it aside and opens a fresh one. Library thread.
// False when it could not be moved (db is then a connection to it again, or
// null) or no fresh file could be made; error says why.
static bool media_library_replace_damaged(MediaLibrary *lib, Utf8String *kept, LibraryDatabaseError *error) {
    sqlite3_close(lib->db);
    lib->db = nullptr;
    g_library_file_handover.wanted = 1;
    bool moved = false;
    for (int attempt = 0; attempt < kSetAsideAttemptCount && !moved && !lib->worker.quit.load(); attempt++) {
        moved = library_database_set_aside(utf8_string_get(&lib->db_path), kept);
        if (!moved)
            Sleep(kSetAsideRetryMs);
    }
    // The search opens the fresh file, never one it held before.
    g_library_file_handover.generation.fetch_add(1);
    g_library_file_handover.wanted = 0;
    if (!moved) {
        snprintf(error->text, sizeof error->text, "%s", "It is damaged and could not be renamed.");
        return false;
    }
    lib->db = media_library_connect(lib, error);
    return lib->db != nullptr;
}

// Opens the rescan's transaction with empty tables; a damaged file (or none
// that opened) is set aside first and the transaction opened in a fresh one.
// False, with the old rows whole and the reason reported, when no
// transaction could be opened. Library thread.
static bool media_library_begin_scan(MediaLibrary *lib) {
    LibraryDatabaseError error = {SQLITE_OK, ""};
    if (lib->db && library_database_begin_replace(lib->db, g_library_database_waits.scan_attempt_count, &error))
        return true;
    if (lib->db && !library_database_is_damaged(error.code)) {
        const char *why = (error.code & 0xFF) == SQLITE_BUSY
                              ? "Another program is writing to the library database; try again when it is done."
                              : error.text;
        media_library_report(lib, "The library scan could not start:\n\n%s%s", why, "");
        return false;
    }
    Utf8String kept;
    utf8_string_construct(&kept);
    bool fresh = media_library_replace_damaged(lib, &kept, &error) &&
                 library_database_begin_replace(lib->db, g_library_database_waits.scan_attempt_count, &error);
    if (fresh)
        media_library_report(lib,
                             "The library database was damaged. It was kept as\n\n%s\n\n"
                             "and the scan builds a new one.%s",
                             utf8_string_get(&kept), "");
    else
        media_library_report(lib, "The library database is damaged and no new one could be made:\n\n%s%s", error.text,
                             "");
    utf8_string_destroy(&kept);
    return fresh;
}

unsigned __stdcall media_library_thread_proc(void *argument) {
    MediaLibrary *lib = (MediaLibrary *)argument;
    int sleep_ms = get_pref_disk_io_sleepstep();
    // A file scanned before the short-term index existed (or with an index
    // of an older format), or changed by someone else since, gets it built
    // once, off the user-interface thread. It counts as a scan
    // (media_library_open set `scanning`).
    EnterCriticalSection(&lib->worker.lock);
    if (lib->scanning && lib->state != MEDIA_LIBRARY_SCAN_REQUESTED) {
        if (library_database_exec(lib->db, "BEGIN IMMEDIATE TRANSACTION;",
                                  g_library_database_waits.scan_attempt_count)) {
            if (short_term_index_build(lib->db))
                library_database_commit(lib->db, g_library_database_waits.scan_attempt_count);
            else
                library_database_exec(lib->db, "ROLLBACK TRANSACTION;", 1);
        }
        lib->scanning = 0;
    }
    LeaveCriticalSection(&lib->worker.lock);
    do {
        EnterCriticalSection(&lib->worker.lock);
        while (media_library_process(lib)) {
        }
        LeaveCriticalSection(&lib->worker.lock);
        lib->pass_count.fetch_add(1);
        Sleep((DWORD)sleep_ms);
    } while (!lib->worker.quit.load());
    return 0;
}

bool media_library_process(MediaLibrary *lib) {
    if (lib->state != MEDIA_LIBRARY_SCAN_REQUESTED || lib->worker.quit.load())
        return false;
    lib->scanning = 1;
    lib->skipped_row_count = 0;
    lib->stored_row_count = 0;
    bool committed = false;
    // The old rows stay whole and readable until the COMMIT below: the
    // tables are replaced inside the scan's own transaction.
    if (media_library_begin_scan(lib)) {
        bool prepared =
            sqlite3_prepare_v2(lib->db, kMediaLibraryInsertSql, -1, &lib->insert_stmt, nullptr) == SQLITE_OK;
        if (!prepared)
            debug_log("cannot prepare statement %s\n", kMediaLibraryInsertSql);
        else if (lib->folders)
            for (int i = 0; i < lib->folders->count; i++)
                media_library_scan_folder(lib, lib->folders->items[i]);
        // The short-term index follows the rows into the same commit; one
        // that cannot be built stays stale and searches read the table.
        if (prepared && !lib->abort)
            short_term_index_build(lib->db);
        sqlite3_finalize(lib->insert_stmt);
        lib->insert_stmt = nullptr;
        // Without its insert the pass stores nothing: the old rows are kept.
        if (!prepared || lib->abort)
            library_database_exec(lib->db, "ROLLBACK TRANSACTION;", 1);
        else
            committed = library_database_commit(lib->db, g_library_database_waits.scan_attempt_count);
    }
    // state before scanning: a rescan issued once scanning reads 0 is kept.
    lib->state = committed ? MEDIA_LIBRARY_SCAN_DONE : MEDIA_LIBRARY_SCAN_FAILED;
    lib->scanning = 0;
    return committed;
}

// From the last '.' to the end when no separator follows it, else "".
static const char *media_library_extension(const char *path) {
    const char *dot = strrchr(path, '.');
    if (!dot || strchr(dot, '\\') || strchr(dot, '/'))
        return "";
    return dot;
}

static bool media_library_extension_supported(const MediaLibrary *lib, const char *extension) {
    if (!lib->extensions)
        return false;
    for (int i = 0; i < lib->extensions->count; i++)
        if (_stricmp(extension, lib->extensions->items[i]) == 0)
            return true;
    return false;
}

static void media_library_bind_text(MediaLibrary *lib, int index, const char *text) {
    if (sqlite3_bind_text(lib->insert_stmt, index, text ? text : "", -1, SQLITE_STATIC) != SQLITE_OK)
        debug_log("cannot bind value %s\n", sqlite3_errmsg(lib->db));
}

static void media_library_bind_double(MediaLibrary *lib, int index, double value) {
    if (sqlite3_bind_double(lib->insert_stmt, index, value) != SQLITE_OK)
        debug_log("cannot bind value %s\n", sqlite3_errmsg(lib->db));
}

// The stored title: the tag's, else the file name less its last extension.
static const char *media_library_title(MediaLibrary *lib, TagSource *tag) {
    const char *title = tag->GetTitle();
    if (title && *title)
        return title;
    if (!title_from_file_name(tag->GetFileNamePart(), &lib->title_buffer))
        return "";
    return utf8_string_get(&lib->title_buffer);
}

// Opens one file through the plug-ins and inserts its row; a file no plug-in
// accepts gets none.
static void media_library_insert_file(MediaLibrary *lib, const char *path) {
    InputSource *input = open_input_for_file(path);
    if (!input)
        return;
    TagSource *tag = open_tag_for_file(path);
    if (!tag) {
        input->Destroy(1);
        return;
    }
    media_library_bind_text(lib, 1, tag->GetType());
    media_library_bind_text(lib, 2, media_library_title(lib, tag));
    media_library_bind_text(lib, 3, tag->GetArtist());
    media_library_bind_text(lib, 4, tag->GetAlbum());
    media_library_bind_double(lib, 5, input->GetLength());
    media_library_bind_text(lib, 6, tag->GetGenre());
    media_library_bind_double(lib, 7, input->GetSampleRate());
    media_library_bind_text(lib, 8, tag->GetFileNamePart());
    media_library_bind_text(lib, 9, tag->GetFilePath());
    media_library_bind_text(lib, 10, tag->GetFileExtension());
    if (sqlite3_bind_int64(lib->insert_stmt, 11, (sqlite3_int64)tag->GetFileSize()) != SQLITE_OK)
        debug_log("cannot bind value %s\n", sqlite3_errmsg(lib->db));
    media_library_bind_text(lib, 12, tag->GetComment());
    // The write lock is held since BEGIN IMMEDIATE; only a page-cache spill
    // can still wait for a reader, and the busy time-out covers that.
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < g_library_database_waits.scan_attempt_count && (rc & 0xFF) == SQLITE_BUSY;
         attempt++)
        rc = sqlite3_step(lib->insert_stmt);
    // One row that cannot be stored costs only that row.
    if (rc == SQLITE_DONE) {
        lib->stored_row_count.fetch_add(1);
    } else {
        debug_log("cannot insert statement %s\n", sqlite3_errmsg(lib->db));
        debug_log("skipped %s\n", path);
        lib->skipped_row_count.fetch_add(1);
    }
    if (sqlite3_reset(lib->insert_stmt) != SQLITE_OK)
        debug_log("cannot bind value %s\n", sqlite3_errmsg(lib->db));
    tag->Destroy(1);
    input->Destroy(1);
}

// One level of the walk: the open listing of a folder and that folder's path
// without a trailing separator.
struct ScanLevel {
    DirectoryScan scan;
    Utf8String folder;
    bool more; // the listing has a current entry
};

struct ScanStack {
    ScanLevel **levels;
    int count;
    int capacity;
};

// Opens the listing of folder on top of the stack; a folder that cannot be
// listed gets a level without entries. False when memory ran out.
static bool scan_stack_push(ScanStack *stack, const char *folder, int byte_count) {
    if (stack->count == stack->capacity) {
        int capacity = stack->capacity ? stack->capacity * 2 : 16;
        void *levels = realloc(stack->levels, sizeof(ScanLevel *) * capacity);
        if (!levels)
            return false;
        stack->levels = (ScanLevel **)levels;
        stack->capacity = capacity;
    }
    ScanLevel *level = (ScanLevel *)malloc(sizeof(ScanLevel));
    if (!level)
        return false;
    utf8_string_construct(&level->folder);
    if (!utf8_string_set_bytes(&level->folder, folder, byte_count)) {
        free(level);
        return false;
    }
    level->more = directory_scan_first(&level->scan, utf8_string_get(&level->folder));
    stack->levels[stack->count++] = level;
    return true;
}

static void scan_stack_pop(ScanStack *stack) {
    ScanLevel *level = stack->levels[--stack->count];
    directory_scan_close(&level->scan);
    utf8_string_destroy(&level->folder);
    free(level);
}

void media_library_scan_folder(MediaLibrary *lib, const char *folder) {
    // An empty entry would otherwise list the root of the current drive.
    if (!folder || !*folder)
        return;
    int byte_count = (int)strlen(folder);
    if (folder[byte_count - 1] == '\\' || folder[byte_count - 1] == '/')
        byte_count--;
    ScanStack stack = {nullptr, 0, 0};
    Utf8String path;
    utf8_string_construct(&path);
    if (!scan_stack_push(&stack, folder, byte_count))
        debug_log("cannot list folder %s\n", folder);
    while (stack.count > 0 && !lib->abort) {
        ScanLevel *top = stack.levels[stack.count - 1];
        if (!top->more) {
            scan_stack_pop(&stack);
            continue;
        }
        const char *name = directory_scan_name(&top->scan);
        bool is_directory = directory_scan_is_directory(&top->scan);
        bool enter = is_directory && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
                     !directory_scan_is_reparse_point(&top->scan);
        bool joined = utf8_string_set(&path, utf8_string_get(&top->folder)) && utf8_string_append(&path, "\\") &&
                      utf8_string_append(&path, name);
        top->more = directory_scan_next(&top->scan);
        if (!joined)
            continue;
        if (enter) {
            // The sub-folder is walked whole before this folder's next entry.
            if (!scan_stack_push(&stack, utf8_string_get(&path), path.length))
                debug_log("cannot list folder %s\n", utf8_string_get(&path));
        } else if (!is_directory &&
                   media_library_extension_supported(lib, media_library_extension(utf8_string_get(&path)))) {
            media_library_insert_file(lib, utf8_string_get(&path));
        }
    }
    while (stack.count > 0)
        scan_stack_pop(&stack);
    free(stack.levels);
    utf8_string_destroy(&path);
}

void media_library_close(MediaLibrary *lib) {
    EnterCriticalSection(&lib->worker.lock);
    lib->abort = 1;
    lib->worker.quit = true;
    LeaveCriticalSection(&lib->worker.lock);
    worker_threads_stop(&lib->worker);
    if (lib->insert_stmt) {
        sqlite3_finalize(lib->insert_stmt);
        lib->insert_stmt = nullptr;
    }
    if (lib->db) {
        sqlite3_close(lib->db);
        lib->db = nullptr;
    }
    lib->open = 0;
}

void media_library_destroy(MediaLibrary *lib) {
    if (lib->scanning)
        lib->abort = 1;
    if (lib->open)
        media_library_close(lib);
    string_list_free(lib->folders);
    lib->folders = nullptr;
    string_list_free(lib->extensions);
    lib->extensions = nullptr;
    utf8_string_destroy(&lib->db_path);
    utf8_string_destroy(&lib->user_message);
    utf8_string_destroy(&lib->report);
    DeleteCriticalSection(&lib->report_lock);
    utf8_string_destroy(&lib->title_buffer);
    worker_threads_destroy(&lib->worker);
}
