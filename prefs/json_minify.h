// Strips comments and white space from commented JSON before it is parsed.
// Used by the preference loader; pure, any thread.
#pragma once
#include <stddef.h>

// In place: removes "//" comments (to the end of the line), "/* */" comments
// and the white space ' ', '\t', '\r', '\n' outside strings, and a '/' that
// starts neither kind of comment, as cJSON_Minify does. Inside a string every
// backslash takes the character after it along, so a string ending in an
// escaped backslash ("D:\\Music\\") ends at its quote.
void json_minify(char *json);

// Where byte minified_offset of json's minified text came from, as a byte
// offset into json; an offset at or past the minified text's end gives the
// source offset just past its last byte.
size_t json_minify_source_offset(const char *json, size_t minified_offset);
