// The scan runs as one pass of the media-library thread under
// media_library_lock: prepare the insert, BEGIN, walk every folder of the
// preference depth first, then COMMIT (or ROLLBACK when `abort` was set
// meanwhile). The rescan command drops and recreates the table in a
// transaction of its own, so every connection sees an empty table until the
// pass commits. A row that cannot be stored is skipped and logged and the
// others are kept; a pass is reported done only once its rows are committed,
// and a COMMIT that keeps failing rolls the pass back, leaving the table as
// empty as the rescan command left it.
//
// The user-interface thread never waits long for the file: the open and the
// rescan command wait at most ui_busy_timeout_ms for another writer, and a
// file found damaged by the rescan command is set aside for a fresh one.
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
    utf8_string_construct(&lib->user_message);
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
    if (!lib->db) {
        media_library_tell(lib, kOpenFailedText, utf8_string_get(&lib->db_path), error.text);
        return false;
    }
    lib->abort = 0;
    // The thread's first pass builds a missing or stale short-term index; the
    // check is made here, before the thread could meet a rescan command on
    // the shared connection.
    lib->scanning = short_term_index_is_current(lib->db) ? 0 : 1;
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
    return true;
}

// The recreate of the rescan command, waiting at most the user-interface
// thread's time for another writer.
static bool media_library_recreate_now(MediaLibrary *lib, LibraryDatabaseError *error) {
    if (lib->db)
        sqlite3_busy_timeout(lib->db, g_library_database_waits.ui_busy_timeout_ms);
    bool recreated = library_database_recreate(lib->db, 1, error);
    if (lib->db)
        sqlite3_busy_timeout(lib->db, g_library_database_waits.scan_busy_timeout_ms);
    return recreated;
}

// Closes both connections to the damaged file, moves it aside and opens a
// fresh one. The thread is idle (no scan is requested) but takes the lock for
// every pass, so the connection is swapped under it.
static bool media_library_replace_damaged(MediaLibrary *lib, Utf8String *kept, LibraryDatabaseError *error) {
    EnterCriticalSection(&lib->worker.lock);
    if (g_library_search)
        library_search_close(g_library_search);
    sqlite3_close(lib->db);
    lib->db = nullptr;
    bool moved = library_database_set_aside(utf8_string_get(&lib->db_path), kept);
    lib->db = media_library_connect(lib, error);
    LeaveCriticalSection(&lib->worker.lock);
    if (g_library_search)
        library_search_open();
    if (!moved) {
        snprintf(error->text, sizeof error->text, "%s", "It is damaged and could not be renamed.");
        return false;
    }
    return lib->db != nullptr;
}

bool media_library_request_rescan() {
    MediaLibrary *lib = g_media_library;
    if (!lib)
        return false;
    utf8_string_set(&lib->user_message, "");
    // A table that could not be emptied is not scanned into: its rows would
    // be doubled.
    LibraryDatabaseError error;
    if (!media_library_recreate_now(lib, &error)) {
        if (!lib->open || !library_database_is_damaged(error.code)) {
            const char *why = !lib->open ? "The media library is off for this run."
                              : (error.code & 0xFF) == SQLITE_BUSY
                                  ? "Another program is writing to the library database; try again when it is done."
                                  : error.text;
            media_library_tell(lib, "The library scan could not start:\n\n%s%s", why, "");
            return false;
        }
        Utf8String kept;
        utf8_string_construct(&kept);
        bool fresh = media_library_replace_damaged(lib, &kept, &error) && media_library_recreate_now(lib, &error);
        if (fresh)
            media_library_tell(lib,
                               "The library database was damaged. It was kept as\n\n%s\n\n"
                               "and the scan builds a new one.%s",
                               utf8_string_get(&kept), "");
        else
            media_library_tell(lib, "The library database is damaged and no new one could be made:\n\n%s%s", error.text,
                               "");
        utf8_string_destroy(&kept);
        if (!fresh)
            return false;
    }
    lib->state = MEDIA_LIBRARY_SCAN_REQUESTED;
    return true;
}

unsigned __stdcall media_library_thread_proc(void *argument) {
    MediaLibrary *lib = (MediaLibrary *)argument;
    int sleep_ms = get_pref_disk_io_sleepstep();
    // A file scanned before the short-term index existed, or changed by
    // someone else since, gets it built once, off the user-interface thread.
    // It counts as a scan (media_library_open set `scanning`): the connection
    // is the thread's until it ends.
    EnterCriticalSection(&lib->worker.lock);
    if (lib->scanning) {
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
    if (lib->state != MEDIA_LIBRARY_SCAN_REQUESTED)
        return false;
    lib->scanning = 1;
    lib->skipped_row_count = 0;
    bool committed = false;
    if (sqlite3_prepare_v2(lib->db, kMediaLibraryInsertSql, -1, &lib->insert_stmt, nullptr) != SQLITE_OK) {
        debug_log("cannot prepare statement %s\n", kMediaLibraryInsertSql);
    } else if (library_database_exec(lib->db, "BEGIN IMMEDIATE TRANSACTION;",
                                     g_library_database_waits.scan_attempt_count)) {
        if (lib->folders)
            for (int i = 0; i < lib->folders->count; i++)
                media_library_scan_folder(lib, lib->folders->items[i]);
        // The short-term index follows the rows into the same commit; one
        // that cannot be built stays stale and searches read the table.
        if (!lib->abort)
            short_term_index_build(lib->db);
        if (lib->abort)
            library_database_exec(lib->db, "ROLLBACK TRANSACTION;", 1);
        else
            committed = library_database_commit(lib->db, g_library_database_waits.scan_attempt_count);
    }
    sqlite3_finalize(lib->insert_stmt);
    lib->insert_stmt = nullptr;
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
    if (rc != SQLITE_DONE) {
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
    utf8_string_destroy(&lib->title_buffer);
    worker_threads_destroy(&lib->worker);
}
