// Growable UTF-8 byte string owned by its record. Used by one thread at a time.
#pragma once
#include <stdarg.h>

struct Utf8String {
    char *data;   // NUL-terminated; null until the first change
    int length;   // bytes before the NUL
    int capacity; // bytes allocated
};

void utf8_string_construct(Utf8String *s);
void utf8_string_destroy(Utf8String *s);
// The text; never null ("" while empty).
const char *utf8_string_get(const Utf8String *s);
// These return false and leave the string unchanged when memory runs out.
bool utf8_string_set(Utf8String *s, const char *text);
bool utf8_string_set_bytes(Utf8String *s, const char *bytes, int byte_count);
bool utf8_string_append(Utf8String *s, const char *text);
bool utf8_string_append_bytes(Utf8String *s, const char *bytes, int byte_count);
// Appends the bytes with each one that is not part of a valid UTF-8
// character (utf8_valid_length) written as "\xHH", so that the text stays
// UTF-8 and a window or box shows it through the wide call. *escaped_count
// (when not null) gets the number of bytes escaped.
bool utf8_string_append_escaped(Utf8String *s, const char *bytes, int byte_count, int *escaped_count);
bool utf8_string_appendf(Utf8String *s, const char *format, ...) __attribute__((format(printf, 2, 3)));
bool utf8_string_set_formatted(Utf8String *s, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Cuts the text to byte_count bytes when it is longer.
void utf8_string_truncate(Utf8String *s, int byte_count);
// Cuts the text to at most byte_count bytes, at the start of a character, so
// that no UTF-8 sequence is split (a text meant for a window or a box stays
// valid UTF-8 and keeps its wide call).
void utf8_string_truncate_characters(Utf8String *s, int byte_count);
