// cJSON_Minify (1.7.15) takes the \" of a string ending in an escaped
// backslash for an escaped quote, so it reads on past the string's end and
// strips the spaces of later strings or cuts the text at a "//" inside one.
// This pass is the same but for that: escapes are taken two bytes at a time.
//
// The same pass also maps a position of the minified text back to the
// source, so a parse error can name the line and column the user sees.
#include "prefs/json_minify.h"

#include <stdint.h>

// Minifies source into out (which may be source itself: the output never
// overtakes the input), or only counts when out is null. Stops before output
// byte number stop and returns the source offset it comes from; when the
// output ends first, returns the source offset just past the last byte
// written (0 when none).
static size_t minify(const char *source, char *out, size_t stop) {
    const char *json = source;
    size_t written = 0, after_last = 0;
    // Copies one byte; true when the stop was reached instead.
    auto copy = [&]() {
        if (written == stop)
            return true;
        if (out)
            out[written] = *json;
        written++;
        json++;
        after_last = (size_t)(json - source);
        return false;
    };
    while (*json) {
        switch (*json) {
        case ' ':
        case '\t':
        case '\r':
        case '\n': json++; break;
        case '/':
            if (json[1] == '/') {
                while (*json && *json != '\n')
                    json++;
            } else if (json[1] == '*') {
                json += 2;
                while (*json && !(json[0] == '*' && json[1] == '/'))
                    json++;
                if (*json)
                    json += 2;
            } else {
                json++;
            }
            break;
        case '"':
            if (copy())
                return (size_t)(json - source);
            while (*json && *json != '"') {
                if (*json == '\\' && json[1] && copy())
                    return (size_t)(json - source);
                if (copy())
                    return (size_t)(json - source);
            }
            if (*json && copy())
                return (size_t)(json - source);
            break;
        default:
            if (copy())
                return (size_t)(json - source);
        }
    }
    if (out)
        out[written] = 0;
    return after_last;
}

void json_minify(char *json) {
    if (json)
        minify(json, json, SIZE_MAX);
}

size_t json_minify_source_offset(const char *json, size_t minified_offset) {
    return json ? minify(json, nullptr, minified_offset) : 0;
}
