// The preference tree: the two commented-JSON files in the user folder, the
// one parsed tree every getter reads, and opening the user file in Notepad.
// Written and loaded on the user-interface thread at start-up, before any
// other thread exists; read by every thread afterwards without a lock.
#pragma once
#include <stdint.h>
#include <windows.h>
#include "toolkit/base/utf8_string.h"

struct cJSON;

struct PreferenceStore {
    cJSON *root;            // parsed tree of the loaded file; null until a parse succeeds
    Utf8String parse_error; // last parse-error text, empty when none
};

// The one store; null before the program entry creates it and after it is freed.
extern PreferenceStore *g_preferences;

// An empty store: no tree, no error text.
void preference_store_construct(PreferenceStore *store);
// Frees the tree and the error text; the record itself stays the caller's.
void preference_store_destroy(PreferenceStore *store);

// out = g_data_folder + "preferences-default.txt" (use_default) or
// "preferences.txt". False when memory ran out.
bool preference_file_path(Utf8String *out, bool use_default);

// Rewrites "preferences-default.txt" in g_data_folder with the full default
// text, and creates "preferences.txt" as a stub when it does not exist; one
// that exists but cannot be read is left as it is. A file that cannot be
// written is passed over silently.
void write_preference_files();

// Parses "preferences.txt" (use_default false) or "preferences-default.txt"
// (true) from g_data_folder into g_preferences->root. On failure returns
// false and leaves root null. A file that exists but cannot be read whole
// sets parse_error by preferences_set_read_error; a missing one parses as
// an empty text. A parse failure sets parse_error to "Parse error before: "
// followed by the line and column where the parser stopped, the rest of the
// minified text and a newline, at most 2048 bytes in all (cut at a
// character boundary). The file is closed again in either case.
bool load_preferences(bool use_default);

// Minifies text in place (comments and white space outside strings go) and
// parses its first JSON value, as load_preferences does. The tree, owned by
// the caller (cJSON_Delete), or null with parse_error set to "Parse error
// before: line L, column C: " + the rest of the minified text + "\n" (at
// most 2048 bytes in all; without ": " when nothing is left) when cJSON
// reports where it stopped, left as it was when it does not. L and C count
// from 1 in text as given (columns in characters); a stop at the end of the
// minified text is placed just after its last character.
cJSON *preferences_parse_text(char *text, Utf8String *parse_error);
// Where a parse of minified text that cJSON stopped at byte stop really
// failed: stop itself, or the byte before it when cJSON stopped just past a
// key position holding no string, or past a string's opening quote.
size_t preferences_error_offset(const char *minified, size_t stop);
// parse_error = "Parse error before: line L, column C: " + rest + "\n", at
// most 2048 bytes, cut at a character boundary (": " + rest only when rest is
// not empty). Bytes of rest that are not UTF-8 are written "\xHH", and the
// line "The file is not UTF-8 text: the bytes that are not are shown as
// \xNN.\n" follows.
void preferences_set_parse_error(Utf8String *parse_error, int line, int column, const char *rest);

// parse_error = "Vorn cannot read this file (error N).\n": the file exists
// but could not be opened or read whole (error is the Win32 code).
void preferences_set_read_error(Utf8String *parse_error, uint32_t error);

// Opens "preferences.txt" in Notepad; owner is the main window. The result
// of the shell call is not looked at.
void open_preferences_in_notepad(HWND owner);
