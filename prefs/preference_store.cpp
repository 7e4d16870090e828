// Preference files.
//
// Both files are UTF-8 JSON with comments, "\n" line ends. The default file
// is rewritten at every start from the built-in text; the user file is only
// ever created here (as a three-line stub) when it does not exist, never
// overwritten: one that exists but cannot be read is told when it is loaded. Loading reads the whole file, strips comments and white space
// with json_minify and parses the first complete JSON value; whatever
// follows it is ignored. The tree is parsed once and never re-read.
//
// Both files are read with the file reader in mode 1 (8192-byte buffers, 4 of
// them) and written with the file writer in mode 1 (8192 bytes, 16 and 16
// buffers): small files, overlapped I/O like every other file of the program.
#include "prefs/preference_store.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cjson/cJSON.h"
#include "fileio/file_reader.h"
#include "fileio/file_writer.h"
#include "fileio/whole_file.h"
#include "prefs/app_folders.h"
#include "prefs/json_minify.h"
#include "prefs/default_preferences_text.h"
#include "toolkit/base/win32_utf8.h"

PreferenceStore *g_preferences = nullptr;

static const char kDefaultFileName[] = "preferences-default.txt";
static const char kUserFileName[] = "preferences.txt";
static const char kStubText[] = "{\n  // Add your personal preferences here.\n}\n";
static const char kParseErrorPrefix[] = "Parse error before: ";
static const int kParseErrorMaxByteCount = 2048;
static const char kNotUtf8Text[] = "The file is not UTF-8 text: the bytes that are not are shown as \\xNN.\n";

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
    file_writer_open(&writer, path, kSmallWriteMode, kSmallWriteBufferBytes, kSmallWriteBufferCount,
                     kSmallWriteBufferCount);
    if (writer.handle != INVALID_HANDLE_VALUE) {
        file_writer_write(&writer, bytes, byte_count);
        file_writer_drain(&writer, true);
    }
    file_writer_close(&writer);
}

bool preference_file_path(Utf8String *out, bool use_default) {
    return preference_path(out, use_default ? kDefaultFileName : kUserFileName);
}

void write_preference_files() {
    Utf8String path;
    utf8_string_construct(&path);
    if (preference_path(&path, kDefaultFileName))
        write_whole_file(utf8_string_get(&path), g_default_preferences_text, g_default_preferences_text_byte_count);

    if (preference_path(&path, kUserFileName)) {
        FileReader reader;
        file_reader_open(&reader, utf8_string_get(&path), kSmallReadMode, kSmallReadBufferBytes, kSmallReadBufferCount);
        // Only a file that is not there gets the stub: one that exists but
        // cannot be read now (locked, denied, no memory for the reader) is
        // the user's and stays as it is; loading it tells why it failed.
        bool missing = file_reader_file_missing(&reader);
        file_reader_close(&reader);
        if (missing)
            write_whole_file(utf8_string_get(&path), kStubText, (int)(sizeof(kStubText) - 1));
    }
    utf8_string_destroy(&path);
}

void preferences_set_parse_error(Utf8String *parse_error, int line, int column, const char *rest) {
    // "Parse error before: line %d, column %d: %s\n" with the rest of the
    // minified text, cut to the maximum; the rest may be the whole of a huge
    // file, so only what can be kept is copied.
    size_t rest_byte_count = strlen(rest);
    if (rest_byte_count > (size_t)kParseErrorMaxByteCount)
        rest_byte_count = kParseErrorMaxByteCount;
    char position[64];
    snprintf(position, sizeof position, "line %d, column %d", line, column);
    utf8_string_set(parse_error, kParseErrorPrefix);
    utf8_string_append(parse_error, position);
    int escaped_count = 0;
    if (rest_byte_count) {
        utf8_string_append(parse_error, ": ");
        // A file in another encoding (UTF-16, a code page) is shown as its
        // bytes: left as they are, they would turn the box to the ANSI call.
        utf8_string_append_escaped(parse_error, rest, (int)rest_byte_count, &escaped_count);
    }
    utf8_string_append(parse_error, "\n");
    if (escaped_count > 0)
        utf8_string_append(parse_error, kNotUtf8Text);
    // Never inside a character: the box that shows the text needs it whole.
    utf8_string_truncate_characters(parse_error, kParseErrorMaxByteCount);
}

void preferences_set_read_error(Utf8String *parse_error, uint32_t error) {
    char text[96];
    snprintf(text, sizeof text, "Vorn cannot read this file (error %lu).\n", (unsigned long)error);
    utf8_string_set(parse_error, text);
}

// Line and column (from 1, columns in characters) of a byte offset of text.
static void text_position(const char *text, size_t offset, int *line, int *column) {
    *line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < offset; i++) {
        if (text[i] == '\n') {
            (*line)++;
            line_start = i + 1;
        }
    }
    int characters = 0;
    for (size_t i = line_start; i < offset; i++)
        characters += ((unsigned char)text[i] & 0xC0) != 0x80;
    *column = characters + 1;
}

// cJSON reports a failed string one byte late: when a key is expected and
// something else stands there, or a string is never closed, it stops just
// after that byte. The minified text up to the stop parsed, so walking it
// with the nesting, the strings and the place of each key is enough to tell
// that case, and the stop is moved back onto the offending byte.
size_t preferences_error_offset(const char *minified, size_t stop) {
    if (stop == 0)
        return stop;
    char nesting[1024]; // '{' or '[' per open level; cJSON stops at 1000
    int depth = 0;
    bool in_string = false, escaped = false, key_expected = false;
    for (size_t i = 0; i + 1 < stop; i++) {
        char c = minified[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        key_expected = false;
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (depth < (int)sizeof nesting)
                nesting[depth] = c;
            depth++;
            key_expected = c == '{';
        } else if (c == '}' || c == ']') {
            depth--;
        } else if (c == ',') {
            key_expected = depth > 0 && depth <= (int)sizeof nesting && nesting[depth - 1] == '{';
        }
    }
    char last = minified[stop - 1];
    bool string_failed = !in_string && (last == '"' || key_expected);
    return string_failed ? stop - 1 : stop;
}

cJSON *preferences_parse_text(char *text, Utf8String *parse_error) {
    // The source is kept to find the error's line and column in it; without
    // the memory for it the error names the start.
    size_t byte_count = strlen(text);
    char *source = (char *)malloc(byte_count + 1);
    if (source)
        memcpy(source, text, byte_count + 1);
    json_minify(text);
    cJSON *root = cJSON_ParseWithLengthOpts(text, strlen(text) + 1, nullptr, 0);
    if (!root) {
        // The error pointer points into text, so the rest is copied out
        // while text still exists.
        const char *rest = cJSON_GetErrorPtr();
        if (rest) {
            rest = text + preferences_error_offset(text, (size_t)(rest - text));
            int line = 1, column = 1;
            if (source)
                text_position(source, json_minify_source_offset(source, (size_t)(rest - text)), &line, &column);
            preferences_set_parse_error(parse_error, line, column, rest);
        }
    }
    free(source);
    return root;
}

bool load_preferences(bool use_default) {
    if (!g_preferences)
        return false;
    Utf8String path;
    utf8_string_construct(&path);
    char *text = nullptr;
    uint32_t error = ERROR_NOT_ENOUGH_MEMORY;
    if (preference_path(&path, use_default ? kDefaultFileName : kUserFileName))
        text = file_read_whole_text(utf8_string_get(&path), kSmallReadMode, kSmallReadBufferBytes,
                                    kSmallReadBufferCount, nullptr, &error);
    utf8_string_destroy(&path);

    // A missing file parses as the empty text it is; one that exists but
    // could not be read whole is told as such, not as a parse error of
    // whatever part of it was read.
    bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    cJSON *root = nullptr;
    if (error != NO_ERROR && !missing) {
        preferences_set_read_error(&g_preferences->parse_error, error);
    } else {
        char no_text[1] = {'\0'};
        root = preferences_parse_text(text ? text : no_text, &g_preferences->parse_error);
    }
    cJSON_Delete(g_preferences->root);
    g_preferences->root = root;
    free(text);
    return root != nullptr;
}

void open_preferences_in_notepad(HWND owner) {
    Utf8String path;
    utf8_string_construct(&path);
    if (preference_path(&path, kUserFileName))
        shell_execute_utf8(owner, "", "notepad.exe", utf8_string_get(&path), "", SW_SHOWNORMAL);
    utf8_string_destroy(&path);
}
