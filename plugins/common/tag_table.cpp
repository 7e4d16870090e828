// A SortedArray with case-folding comparison; the array copies keys on
// insert and frees keys and values through its callbacks.
#include "plugins/common/tag_table.h"

#include <stdlib.h>
#include <string.h>

// _stricmp folds ASCII case, so "TITLE" and "Title" compare equal and share one entry.
static int tag_table_compare(const void *key_a, const void *key_b) {
    return _stricmp((const char *)key_a, (const char *)key_b);
}

static void tag_table_free_value(void *value) {
    free(value);
}

void tag_table_construct(TagTable *table) {
    sorted_array_construct(&table->pairs, tag_table_compare, sorted_array_copy_string, sorted_array_free_string,
                           tag_table_free_value);
}

void tag_table_destroy(TagTable *table) {
    sorted_array_destroy(&table->pairs);
}

bool tag_table_set(TagTable *table, const char *key, const char *value) {
    // The value is copied before inserting, so a failed insert leaves only this copy to free, and
    // the table stays unchanged.
    char *copy = (char *)sorted_array_copy_string(value);
    if (!copy)
        return false;
    if (sorted_array_insert(&table->pairs, key, copy))
        return true;
    free(copy);
    return false;
}

const char *tag_table_get(const TagTable *table, const char *key) {
    // The default is a string literal passed as a void pointer, so a missing key yields "" rather
    // than null. That result is not memory owned by the table.
    return (const char *)sorted_array_get(&table->pairs, key, (void *)"");
}
