// The tag table of a tag object: {key, value} texts found by key with ASCII
// case folded (a tag stored as "TITLE" is found as "Title"). Owned by one tag
// object, so by one thread at a time.
#pragma once
#include "toolkit/base/sorted_array.h"

struct TagTable {
    SortedArray pairs; // owned key copies and owned values, in _stricmp order
};

void tag_table_construct(TagTable *table);
// Frees every key and value.
void tag_table_destroy(TagTable *table);

// Stores a copy of value under key. An existing key (any case) keeps the
// spelling it was first stored with and gets the new value; its old value is
// freed, so a pointer returned by tag_table_get for that key becomes invalid.
// False when memory ran out (the table is unchanged).
bool tag_table_set(TagTable *table, const char *key, const char *value);

// The value under key, or "" when there is none; never null.
const char *tag_table_get(const TagTable *table, const char *key);
