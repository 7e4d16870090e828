// The buffer grows by half again its size so that repeated appends stay
// linear. Source bytes may lie inside the string itself (appending a string to
// itself, formatting its own text): the grow step re-bases such pointers.
#include "toolkit/base/utf8_string.h"

#include "toolkit/base/utf8.h"

#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void utf8_string_construct(Utf8String *s) {
    s->data = nullptr;
    s->length = 0;
    s->capacity = 0;
}

void utf8_string_destroy(Utf8String *s) {
    free(s->data);
    utf8_string_construct(s);
}

const char *utf8_string_get(const Utf8String *s) {
    return s->data ? s->data : "";
}

// Makes room for byte_count bytes and the NUL. *inner, when it points into the
// old buffer, is moved to the same offset of the new one. False: unchanged.
static bool utf8_string_reserve(Utf8String *s, int byte_count, const char **inner) {
    if (byte_count < 0 || byte_count == INT_MAX)
        return false;
    if (byte_count < s->capacity)
        return true;
    int capacity = s->capacity < 16 ? 16 : s->capacity;
    while (capacity <= byte_count)
        capacity = capacity > INT_MAX / 3 * 2 ? INT_MAX : capacity + capacity / 2;
    // The offset is taken before realloc: the old address is dead afterwards.
    ptrdiff_t inner_offset = -1;
    if (inner && *inner && s->data && *inner >= s->data && *inner < s->data + s->capacity)
        inner_offset = *inner - s->data;
    char *data = (char *)realloc(s->data, (size_t)capacity);
    if (!data)
        return false;
    if (inner_offset >= 0)
        *inner = data + inner_offset;
    s->data = data;
    s->capacity = capacity;
    return true;
}

static bool utf8_string_splice(Utf8String *s, int offset, const char *bytes, int byte_count) {
    if (byte_count < 0 || (byte_count > 0 && !bytes) || byte_count > INT_MAX - 1 - offset)
        return false;
    if (!utf8_string_reserve(s, offset + byte_count, &bytes))
        return false;
    if (byte_count > 0)
        memmove(s->data + offset, bytes, (size_t)byte_count);
    s->length = offset + byte_count;
    s->data[s->length] = 0;
    return true;
}

bool utf8_string_set(Utf8String *s, const char *text) {
    size_t byte_count = text ? strlen(text) : 0;
    if (byte_count >= INT_MAX)
        return false;
    return utf8_string_splice(s, 0, text, (int)byte_count);
}

bool utf8_string_set_bytes(Utf8String *s, const char *bytes, int byte_count) {
    return utf8_string_splice(s, 0, bytes, byte_count);
}

bool utf8_string_append(Utf8String *s, const char *text) {
    size_t byte_count = text ? strlen(text) : 0;
    if (byte_count >= INT_MAX)
        return false;
    return utf8_string_splice(s, s->length, text, (int)byte_count);
}

bool utf8_string_append_bytes(Utf8String *s, const char *bytes, int byte_count) {
    return utf8_string_splice(s, s->length, bytes, byte_count);
}

bool utf8_string_append_escaped(Utf8String *s, const char *bytes, int byte_count, int *escaped_count) {
    int escaped = 0;
    bool ok = true;
    for (int i = 0; ok && i < byte_count;) {
        int valid = utf8_valid_length(bytes + i, byte_count - i);
        if (valid > 0) {
            // A run of valid characters at once.
            int end = i + valid;
            while (end < byte_count && (valid = utf8_valid_length(bytes + end, byte_count - end)) > 0)
                end += valid;
            ok = utf8_string_splice(s, s->length, bytes + i, end - i);
            i = end;
        } else {
            ok = utf8_string_appendf(s, "\\x%02X", (unsigned char)bytes[i]);
            escaped++;
            i++;
        }
    }
    if (escaped_count)
        *escaped_count = escaped;
    return ok;
}

// Formats into a separate buffer first: arguments may point into the string,
// and the string must stay unchanged when formatting or memory fails.
static bool utf8_string_vformat(Utf8String *s, int offset, const char *format, va_list args) {
    char small[256];
    va_list measure;
    va_copy(measure, args);
    int byte_count = vsnprintf(small, sizeof small, format, measure);
    va_end(measure);
    if (byte_count < 0)
        return false;
    if (byte_count < (int)sizeof small)
        return utf8_string_splice(s, offset, small, byte_count);
    if (byte_count == INT_MAX)
        return false;
    char *large = (char *)malloc((size_t)byte_count + 1);
    if (!large)
        return false;
    vsnprintf(large, (size_t)byte_count + 1, format, args);
    bool ok = utf8_string_splice(s, offset, large, byte_count);
    free(large);
    return ok;
}

bool utf8_string_appendf(Utf8String *s, const char *format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = utf8_string_vformat(s, s->length, format, args);
    va_end(args);
    return ok;
}

bool utf8_string_set_formatted(Utf8String *s, const char *format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = utf8_string_vformat(s, 0, format, args);
    va_end(args);
    return ok;
}

void utf8_string_truncate(Utf8String *s, int byte_count) {
    if (byte_count < 0)
        byte_count = 0;
    if (byte_count >= s->length)
        return;
    s->length = byte_count;
    s->data[byte_count] = 0;
}

void utf8_string_truncate_characters(Utf8String *s, int byte_count) {
    if (byte_count < 0)
        byte_count = 0;
    if (byte_count >= s->length)
        return;
    utf8_string_truncate(s, utf8_character_boundary(s->data, s->length, byte_count));
}
