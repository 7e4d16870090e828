// Pairs are kept in ascending key order; lookups bisect, inserts and removals
// shift the tail with memmove. Storage grows by doubling and is kept by
// sorted_array_clear so that a refilled table does not reallocate.
#include "toolkit/base/sorted_array.h"

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// No storage is allocated until the first insert. With copy_key null, the caller's key pointer is
// stored as given and must outlive the pair. Either free callback may be null.
void sorted_array_construct(SortedArray *array, SortedArrayCompare compare, SortedArrayKeyCopy copy_key,
                            SortedArrayKeyFree free_key, SortedArrayValueFree free_value) {
    array->pairs = nullptr;
    array->count = 0;
    array->capacity = 0;
    array->compare = compare;
    array->copy_key = copy_key;
    array->free_key = free_key;
    array->free_value = free_value;
}

static void sorted_array_free_pair(SortedArray *array, SortedArrayPair *pair) {
    if (array->free_key)
        array->free_key(pair->key);
    if (array->free_value)
        array->free_value(pair->value);
}

// Keys and values are freed through the callbacks, but the pairs storage and its capacity stay.
void sorted_array_clear(SortedArray *array) {
    for (int i = 0; i < array->count; i++)
        sorted_array_free_pair(array, &array->pairs[i]);
    array->count = 0;
}

void sorted_array_destroy(SortedArray *array) {
    sorted_array_clear(array);
    free(array->pairs);
    array->pairs = nullptr;
    array->capacity = 0;
}

// First index whose key is not below key; *found tells whether it is equal.
static int sorted_array_lower_bound(const SortedArray *array, const void *key, bool *found) {
    // Keys before low compare below key, and those at or after high do not. With keys 2,4,6 and
    // key 5, low ends at 2, and found is false because 6 is not equal.
    int low = 0, high = array->count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (array->compare(array->pairs[middle].key, key) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    *found = low < array->count && array->compare(array->pairs[low].key, key) == 0;
    return low;
}

int sorted_array_find(const SortedArray *array, const void *key) {
    bool found;
    int index = sorted_array_lower_bound(array, key, &found);
    return found ? index : -1;
}

// A stored value equal to missing cannot be told apart from an absent key.
void *sorted_array_get(const SortedArray *array, const void *key, void *missing) {
    int index = sorted_array_find(array, key);
    return index >= 0 ? array->pairs[index].value : missing;
}

bool sorted_array_insert(SortedArray *array, const void *key, void *value) {
    bool found;
    int index = sorted_array_lower_bound(array, key, &found);
    // An existing key keeps its stored key, and the passed key is neither copied nor kept. The old
    // value is freed unless it is the same pointer, and then replaced.
    if (found) {
        SortedArrayPair *pair = &array->pairs[index];
        if (pair->value != value && array->free_value)
            array->free_value(pair->value);
        pair->value = value;
        return true;
    }
    if (array->count == array->capacity) {
        // Doubling past INT_MAX would overflow the int capacity, so insertion fails there instead.
        if (array->capacity > INT_MAX / 2)
            return false;
        int capacity = array->capacity ? array->capacity * 2 : 8;
        SortedArrayPair *pairs = (SortedArrayPair *)realloc(array->pairs, sizeof(SortedArrayPair) * (size_t)capacity);
        if (!pairs)
            return false;
        array->pairs = pairs;
        array->capacity = capacity;
    }
    // Growth happens before the key copy, so a failed copy returns false with the array enlarged
    // but no pair added.
    void *stored_key = (void *)key;
    if (array->copy_key) {
        stored_key = array->copy_key(key);
        if (!stored_key)
            return false;
    }
    // Shifts the tail up one slot to open index. When index equals count, nothing is moved.
    memmove(&array->pairs[index + 1], &array->pairs[index], sizeof(SortedArrayPair) * (size_t)(array->count - index));
    array->pairs[index].key = stored_key;
    array->pairs[index].value = value;
    array->count++;
    return true;
}

// Out-of-range indexes, including -1 from sorted_array_find, are ignored.
void sorted_array_remove_at(SortedArray *array, int index) {
    if (index < 0 || index >= array->count)
        return;
    // Taken out first, so a free callback never sees a half-removed pair.
    SortedArrayPair pair = array->pairs[index];
    memmove(&array->pairs[index], &array->pairs[index + 1],
            sizeof(SortedArrayPair) * (size_t)(array->count - index - 1));
    array->count--;
    sorted_array_free_pair(array, &pair);
}

bool sorted_array_remove(SortedArray *array, const void *key) {
    int index = sorted_array_find(array, key);
    if (index < 0)
        return false;
    sorted_array_remove_at(array, index);
    return true;
}

int sorted_array_compare_strings(const void *key_a, const void *key_b) {
    // strcmp compares as unsigned char: byte order, case-sensitive.
    return strcmp((const char *)key_a, (const char *)key_b);
}

// The copy includes the terminating NUL. A null result makes sorted_array_insert fail.
void *sorted_array_copy_string(const void *key) {
    size_t byte_count = strlen((const char *)key) + 1;
    char *copy = (char *)malloc(byte_count);
    if (copy)
        memcpy(copy, key, byte_count);
    return copy;
}

void sorted_array_free_string(void *key) {
    free(key);
}

int sorted_array_compare_pointers(const void *key_a, const void *key_b) {
    // Comparing addresses as integers gives a total order for pointer keys.
    uintptr_t a = (uintptr_t)key_a, b = (uintptr_t)key_b;
    return a < b ? -1 : a > b ? 1 : 0;
}
