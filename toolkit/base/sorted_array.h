// Sorted array of {key, value} pairs searched by bisection, with key copy and
// free callbacks: the registries and maps of the program. No lock of its own:
// its owner's lock guards it.
#pragma once

typedef int (*SortedArrayCompare)(const void *key_a, const void *key_b);
typedef void *(*SortedArrayKeyCopy)(const void *key); // null: the key pointer is stored as is
typedef void (*SortedArrayKeyFree)(void *key);        // null: keys are not freed
typedef void (*SortedArrayValueFree)(void *value);    // null: values are not freed

struct SortedArrayPair {
    void *key;
    void *value;
};

struct SortedArray {
    SortedArrayPair *pairs;
    int count;
    int capacity;
    SortedArrayCompare compare;
    SortedArrayKeyCopy copy_key;
    SortedArrayKeyFree free_key;
    SortedArrayValueFree free_value;
};

void sorted_array_construct(SortedArray *array, SortedArrayCompare compare, SortedArrayKeyCopy copy_key,
                            SortedArrayKeyFree free_key, SortedArrayValueFree free_value);
// Frees every key and value through the callbacks, then the storage.
void sorted_array_destroy(SortedArray *array);
void sorted_array_clear(SortedArray *array);

// Index of the pair with this key, or -1.
int sorted_array_find(const SortedArray *array, const void *key);
// The value stored under key, or missing when there is none.
void *sorted_array_get(const SortedArray *array, const void *key, void *missing);
// Stores value under key: an existing pair gets the new value (the old value
// is freed through the callback unless it is the same pointer); a new pair
// gets a copy of the key. False (array unchanged) when memory runs out.
bool sorted_array_insert(SortedArray *array, const void *key, void *value);
// Removes the pair with this key, freeing key and value; false when absent.
bool sorted_array_remove(SortedArray *array, const void *key);
void sorted_array_remove_at(SortedArray *array, int index);

// Ready-made callbacks for NUL-terminated UTF-8 keys (byte order) and
// pointer-valued keys (address order).
int sorted_array_compare_strings(const void *key_a, const void *key_b);
void *sorted_array_copy_string(const void *key);
void sorted_array_free_string(void *key);
int sorted_array_compare_pointers(const void *key_a, const void *key_b);
