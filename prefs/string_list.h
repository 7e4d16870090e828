// An owned list of owned NUL-terminated strings, in insertion order: how the
// preferences hand a list of texts (the media-library folders) to a caller.
// Used by one thread at a time.
#pragma once

struct StringList {
    char **items; // items[0 .. count-1], each owned by the list
    int count;
    int capacity;
};

// A new empty list; null when memory runs out.
StringList *string_list_create();
// Appends a copy of text. False, with the list unchanged, when memory runs out.
bool string_list_append_copy(StringList *list, const char *text);
// Frees the strings and the list itself; null is allowed.
void string_list_free(StringList *list);
