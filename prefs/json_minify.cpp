// cJSON_Minify (1.7.15) takes the \" of a string ending in an escaped
// backslash for an escaped quote, so it reads on past the string's end and
// strips the spaces of later strings or cuts the text at a "//" inside one.
// This pass is the same but for that: escapes are taken two bytes at a time.
#include "prefs/json_minify.h"

void json_minify(char *json) {
    if (!json)
        return;
    char *into = json;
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
            *into++ = *json++;
            while (*json && *json != '"') {
                if (*json == '\\' && json[1])
                    *into++ = *json++;
                *into++ = *json++;
            }
            if (*json)
                *into++ = *json++;
            break;
        default: *into++ = *json++;
        }
    }
    *into = 0;
}
