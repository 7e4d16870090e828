/*
 * Keeps heap copies of strings in an array that doubles when full; destroy frees each copy and
 * resets the list to empty, and free also releases a list from string_list_create.
 */
#include "toolkit/base/string_list.h"

#include <stdlib.h>
#include <string.h>

StringList *string_list_create() {
    return (StringList *)calloc(1, sizeof(StringList));
}

void string_list_construct(StringList *list) {
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
}

bool string_list_append_copy(StringList *list, const char *text) {
    if (list->count == list->capacity) {
        // The first append allocates 8 slots, then 16, 32 and so on.
        int capacity = list->capacity ? list->capacity * 2 : 8;
        char **items = (char **)realloc(list->items, (size_t)capacity * sizeof(char *));
        // A failed realloc leaves the old items block in place and still owned by the list.
        if (!items)
            return false;
        list->items = items;
        list->capacity = capacity;
    }
    size_t byte_count = strlen(text) + 1;
    char *copy = (char *)malloc(byte_count);
    // The grown capacity is kept, but count is unchanged.
    if (!copy)
        return false;
    memcpy(copy, text, byte_count);
    list->items[list->count++] = copy;
    return true;
}

void string_list_destroy(StringList *list) {
    for (int i = 0; i < list->count; i++)
        free(list->items[i]);
    free(list->items);
    // Resets the fields so the list can be appended to again.
    string_list_construct(list);
}

void string_list_free(StringList *list) {
    if (!list)
        return;
    string_list_destroy(list);
    free(list);
}
