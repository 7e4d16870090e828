// An owned list of owned NUL-terminated strings, in insertion order: how one
// module hands a list of texts (the media-library folders, the plug-in paths,
// the cache files waiting for deletion) to another. Used by one thread at a time.
#pragma once

struct StringList {
    char **items; // items[0 .. count-1], each owned by the list
    int count;
    int capacity;
};

// A new empty list on the heap; null when memory runs out. Free it with
// string_list_free.
StringList *string_list_create();
// An empty list in place (on the stack or inside a record); never fails.
// Release it with string_list_destroy.
void string_list_construct(StringList *list);
// Appends a copy of text. False, with the list unchanged, when memory runs out.
bool string_list_append_copy(StringList *list, const char *text);
// Frees the strings and leaves the list empty and usable again.
void string_list_destroy(StringList *list);
// Frees the strings and the list itself; null is allowed.
void string_list_free(StringList *list);
