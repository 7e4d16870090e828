// The scan runs as one pass of the media-library thread under
// media_library_lock: prepare the insert, BEGIN, walk every folder of the
// preference depth first, then COMMIT (or ROLLBACK when `abort` was set
// meanwhile). The rescan command drops and recreates the table outside any
// transaction, so every connection sees an empty table until the pass
// commits. Values reach SQL only as bound parameters; text is bound without a
// copy and stays valid until the row was stepped and the statement reset.
#include "library/media_library.h"

#include <sqlite3.h>
#include <string.h>

#include "library/debug_log.h"
#include "plugin_api/input_source.h"
#include "plugin_api/tag_source.h"
#include "pluginhost/service_lookup.h"
#include "prefs/app_folders.h"
#include "prefs/preference_getters.h"
#include "toolkit/win32_utf8.h"

const char *g_media_extensions = ".flac .mp3 .ogg .wv .wav .aiff .opus";

const char kMediaLibraryCreateTableSql[] =
    "CREATE TABLE IF NOT EXISTS metadata (type TEXT NOT NULL,title TEXT NOT NULL,artist TEXT NOT NULL,"
    "album TEXT NOT NULL,length REAL DEFAULT 0.0,genre TEXT NOT NULL,samplerate REAL DEFAULT 44100.0,"
    "file_name TEXT NOT NULL,file_path TEXT NOT NULL,file_ext TEXT NOT NULL,file_size INTEGER DEFAULT 0,"
    "comment TEXT NOT NULL);";

const char kMediaLibraryInsertSql[] =
    "INSERT OR REPLACE INTO metadata (type,title,artist,album,length,genre,samplerate,file_name,file_path,"
    "file_ext,file_size,comment) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12);";

MediaLibrary *g_media_library = nullptr;

// Runs sql; a failure is logged with SQLite's text (or the result code's text
// when none came back, as on a closed connection).
static void media_library_exec_logged(sqlite3 *db, const char *sql) {
    char *error = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        debug_log("cannot execute sql command (%s)\n", error ? error : sqlite3_errstr(rc));
    sqlite3_free(error);
}

// BEGIN, COMMIT and ROLLBACK fail silently.
static void media_library_exec_quiet(sqlite3 *db, const char *sql) {
    char *error = nullptr;
    sqlite3_exec(db, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
}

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
    utf8_string_construct(&lib->title_buffer);
    return lib;
}

bool media_library_open() {
    MediaLibrary *lib = g_media_library;
    if (!lib)
        return false;
    if (!utf8_string_set(&lib->db_path, utf8_string_get(&g_data_folder)) ||
        !utf8_string_append(&lib->db_path, "vorn.db"))
        return false;
    if (sqlite3_open_v2(utf8_string_get(&lib->db_path), &lib->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(lib->db);
        lib->db = nullptr;
        return false;
    }
    char *error = nullptr;
    if (sqlite3_exec(lib->db, kMediaLibraryCreateTableSql, nullptr, nullptr, &error) != SQLITE_OK) {
        debug_log("cannot execute sql command (%s)\n", error ? error : sqlite3_errmsg(lib->db));
        sqlite3_free(error);
        sqlite3_close(lib->db);
        lib->db = nullptr;
        return false;
    }
    lib->abort = 0;
    if (!worker_threads_start(&lib->worker, media_library_thread_proc, lib, get_pref_disk_io_priority())) {
        sqlite3_close(lib->db);
        lib->db = nullptr;
        return false;
    }
    if (lib->extensions && lib->extensions->count == 0)
        media_library_split_extensions(lib->extensions, g_media_extensions);
    lib->open = 1;
    return true;
}

void media_library_request_rescan() {
    MediaLibrary *lib = g_media_library;
    if (!lib)
        return;
    media_library_exec_logged(lib->db, "DROP TABLE IF EXISTS metadata;");
    media_library_exec_logged(lib->db, kMediaLibraryCreateTableSql);
    lib->state = MEDIA_LIBRARY_SCAN_REQUESTED;
}

unsigned __stdcall media_library_thread_proc(void *argument) {
    MediaLibrary *lib = (MediaLibrary *)argument;
    int sleep_ms = get_pref_disk_io_sleepstep();
    do {
        EnterCriticalSection(&lib->worker.lock);
        while (media_library_process(lib) == 0) {
        }
        LeaveCriticalSection(&lib->worker.lock);
        lib->pass_count.fetch_add(1);
        Sleep((DWORD)sleep_ms);
    } while (!lib->worker.quit.load());
    return 0;
}

int media_library_process(MediaLibrary *lib) {
    if (lib->state != MEDIA_LIBRARY_SCAN_REQUESTED)
        return 1;
    lib->scanning = 1;
    if (sqlite3_prepare_v2(lib->db, kMediaLibraryInsertSql, -1, &lib->insert_stmt, nullptr) != SQLITE_OK)
        debug_log("cannot prepare statement %s\n", kMediaLibraryInsertSql);
    media_library_exec_quiet(lib->db, "BEGIN TRANSACTION;");
    if (lib->folders)
        for (int i = 0; i < lib->folders->count; i++)
            media_library_scan_folder(lib, lib->folders->items[i]);
    media_library_exec_quiet(lib->db, lib->abort ? "ROLLBACK TRANSACTION;" : "COMMIT TRANSACTION;");
    sqlite3_finalize(lib->insert_stmt);
    lib->insert_stmt = nullptr;
    // state before scanning: a rescan issued once scanning reads 0 is kept.
    lib->state = MEDIA_LIBRARY_SCAN_DONE;
    lib->scanning = 0;
    return 0;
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
    const char *name = tag->GetFileNamePart();
    if (!utf8_string_set(&lib->title_buffer, name ? name : ""))
        return "";
    const char *text = utf8_string_get(&lib->title_buffer);
    for (size_t k = lib->title_buffer.length; k-- > 0;) {
        if (text[k] == '\\' || text[k] == '/')
            break;
        if (text[k] == '.') {
            utf8_string_truncate(&lib->title_buffer, (int)k);
            break;
        }
    }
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
    if (sqlite3_step(lib->insert_stmt) != SQLITE_DONE)
        debug_log("cannot insert statement %s\n", sqlite3_errmsg(lib->db));
    if (sqlite3_reset(lib->insert_stmt) != SQLITE_OK)
        debug_log("cannot bind value %s\n", sqlite3_errmsg(lib->db));
    tag->Destroy(1);
    input->Destroy(1);
}

void media_library_scan_folder(MediaLibrary *lib, const char *folder) {
    // An empty entry would otherwise list the root of the current drive.
    if (!folder || !*folder)
        return;
    Utf8String base, path;
    utf8_string_construct(&base);
    utf8_string_construct(&path);
    if (utf8_string_set(&base, folder)) {
        if (base.length > 0 && (base.data[base.length - 1] == '\\' || base.data[base.length - 1] == '/'))
            utf8_string_truncate(&base, base.length - 1);
        DirectoryScan scan;
        bool more = directory_scan_first(&scan, utf8_string_get(&base));
        for (; more; more = directory_scan_next(&scan)) {
            const char *name = directory_scan_name(&scan);
            if (!utf8_string_set(&path, utf8_string_get(&base)) || !utf8_string_append(&path, "\\") ||
                !utf8_string_append(&path, name))
                continue;
            if (directory_scan_is_directory(&scan)) {
                if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
                    media_library_scan_folder(lib, utf8_string_get(&path));
                if (lib->abort)
                    break;
                continue;
            }
            if (media_library_extension_supported(lib, media_library_extension(utf8_string_get(&path))))
                media_library_insert_file(lib, utf8_string_get(&path));
            if (lib->abort)
                break;
        }
        directory_scan_close(&scan);
    }
    utf8_string_destroy(&path);
    utf8_string_destroy(&base);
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
    utf8_string_destroy(&lib->title_buffer);
    worker_threads_destroy(&lib->worker);
}
