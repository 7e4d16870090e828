// Preference files.
//
// Both files are UTF-8 JSON with comments, "\n" line ends. The default file
// is rewritten at every start from the built-in text; the user file is only
// ever created here (as a three-line stub) when it cannot be opened, never
// overwritten. Loading reads the whole file, strips comments and white space
// with json_minify and parses the first complete JSON value; whatever
// follows it is ignored. The tree is parsed once and never re-read.
//
// Both files are read with the file reader in mode 1 (8192-byte buffers, 4 of
// them) and written with the file writer in mode 1 (8192 bytes, 16 and 16
// buffers): small files, overlapped I/O like every other file of the program.
#include "prefs/preference_store.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "cjson/cJSON.h"
#include "fileio/file_reader.h"
#include "prefs/json_minify.h"
#include "fileio/file_writer.h"
#include "prefs/app_folders.h"
#include "prefs/default_preferences_text.h"
#include "toolkit/win32_utf8.h"

PreferenceStore *g_preferences = nullptr;

static const char k_default_file_name[] = "preferences-default.txt";
static const char k_user_file_name[] = "preferences.txt";
static const char k_stub_text[] = "{\n  // Add your personal preferences here.\n}\n";
static const char k_parse_error_prefix[] = "Parse error before: ";
static const int k_parse_error_max_byte_count = 2048;

void preference_store_construct(PreferenceStore *store) {
    store->root = nullptr;
    utf8_string_construct(&store->parse_error);
}

void preference_store_destroy(PreferenceStore *store) {
    cJSON_Delete(store->root);
    store->root = nullptr;
    utf8_string_destroy(&store->parse_error);
}

// out = user folder + file_name. False when memory ran out (out is then not
// a usable path, so nothing must be opened with it).
static bool preference_path(Utf8String *out, const char *file_name) {
    return utf8_string_set(out, utf8_string_get(&g_data_folder)) && utf8_string_append(out, file_name);
}

// Creates or truncates path and writes the bytes; silent on failure.
static void write_whole_file(const char *path, const char *bytes, int byte_count) {
    FileWriter writer;
    file_writer_open(&writer, path, 1, 8192, 16, 16);
    if (writer.handle != INVALID_HANDLE_VALUE) {
        file_writer_write(&writer, bytes, byte_count);
        file_writer_drain(&writer, true);
    }
    file_writer_close(&writer);
}

void write_preference_files() {
    Utf8String path;
    utf8_string_construct(&path);
    if (preference_path(&path, k_default_file_name))
        write_whole_file(utf8_string_get(&path), g_default_preferences_text, g_default_preferences_text_byte_count);

    if (preference_path(&path, k_user_file_name)) {
        FileReader reader;
        file_reader_open(&reader, utf8_string_get(&path), 1, 8192, 4);
        bool exists = file_reader_is_open(&reader);
        file_reader_close(&reader);
        if (!exists)
            write_whole_file(utf8_string_get(&path), k_stub_text, (int)(sizeof(k_stub_text) - 1));
    }
    utf8_string_destroy(&path);
}

// The whole file as a malloc'd NUL-terminated text, the reader closed again
// before returning. A file that does not open, or one too large to hold in
// memory, yields an empty text (which then fails to parse). Null only when
// not even one byte could be allocated.
static char *read_whole_text(const char *path) {
    FileReader reader;
    file_reader_open(&reader, path, 1, 8192, 4);
    int64_t size = file_reader_get_size(&reader);
    char *text = nullptr;
    if (size > 0 && (uint64_t)size < SIZE_MAX)
        text = (char *)malloc((size_t)size + 1);
    if (!text) {
        size = 0;
        text = (char *)malloc(1);
    }
    int64_t total = 0;
    if (text) {
        // The reader counts in int, so a large file is read in chunks.
        while (total < size) {
            int64_t left = size - total;
            int chunk = (int)(left < (1 << 30) ? left : (1 << 30));
            int got = file_reader_read(&reader, text + total, chunk);
            if (got <= 0)
                break;
            total += got;
        }
        text[total] = '\0';
    }
    file_reader_close(&reader);
    return text;
}

static void set_parse_error(Utf8String *parse_error, const char *rest) {
    // "Parse error before: %s\n" with the rest of the minified text, cut to
    // the maximum; the rest may be the whole of a huge file, so only what can
    // be kept is copied.
    size_t rest_byte_count = strlen(rest);
    if (rest_byte_count > (size_t)k_parse_error_max_byte_count)
        rest_byte_count = k_parse_error_max_byte_count;
    utf8_string_set(parse_error, k_parse_error_prefix);
    utf8_string_append_bytes(parse_error, rest, (int)rest_byte_count);
    utf8_string_append(parse_error, "\n");
    utf8_string_truncate(parse_error, k_parse_error_max_byte_count);
}

bool load_preferences(bool use_default) {
    if (!g_preferences)
        return false;
    Utf8String path;
    utf8_string_construct(&path);
    char *text = nullptr;
    if (preference_path(&path, use_default ? k_default_file_name : k_user_file_name))
        text = read_whole_text(utf8_string_get(&path));
    utf8_string_destroy(&path);

    char no_text[1] = {'\0'};
    char *json = text ? text : no_text;
    json_minify(json);
    cJSON *root = cJSON_ParseWithLengthOpts(json, strlen(json) + 1, nullptr, 0);
    cJSON_Delete(g_preferences->root);
    g_preferences->root = root;
    if (!root) {
        // The error pointer points into json, so the text is copied out
        // before json is freed.
        const char *rest = cJSON_GetErrorPtr();
        if (rest)
            set_parse_error(&g_preferences->parse_error, rest);
    }
    free(text);
    return root != nullptr;
}

void open_preferences_in_notepad(HWND owner) {
    Utf8String path;
    utf8_string_construct(&path);
    if (preference_path(&path, k_user_file_name))
        shell_execute_utf8(owner, "", "notepad.exe", utf8_string_get(&path), "", SW_SHOWNORMAL);
    utf8_string_destroy(&path);
}
