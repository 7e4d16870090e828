// Intrusive doubly linked list of buffers (the file reader's and writer's I/O
// buffers, the engine's sample blocks): the item carries its own prev/next
// links, so list steps never allocate or fail. Used by one thread at a time,
// or under its owner's lock.
#pragma once
#include "toolkit/base/debug_check.h"

template <typename T> struct BufferList {
    T *first;
    T *last;
    int count;
};

template <typename T> inline void buffer_list_init(BufferList<T> *list) {
    list->first = nullptr;
    list->last = nullptr;
    list->count = 0;
}

template <typename T> inline void buffer_list_append(BufferList<T> *list, T *item) {
    item->next = nullptr;
    item->prev = list->last;
    if (list->last)
        list->last->next = item;
    else
        list->first = item;
    list->last = item;
    list->count++;
}

template <typename T> inline void buffer_list_prepend(BufferList<T> *list, T *item) {
    item->prev = nullptr;
    item->next = list->first;
    if (list->first)
        list->first->prev = item;
    else
        list->last = item;
    list->first = item;
    list->count++;
}

// The item must be in this list (checked in the Checked build).
template <typename T> inline void buffer_list_remove(BufferList<T> *list, T *item) {
    DEBUG_CHECK(list->count > 0);
    DEBUG_CHECK(item->prev ? item->prev->next == item : list->first == item);
    DEBUG_CHECK(item->next ? item->next->prev == item : list->last == item);
    if (item->prev)
        item->prev->next = item->next;
    else
        list->first = item->next;
    if (item->next)
        item->next->prev = item->prev;
    else
        list->last = item->prev;
    item->prev = nullptr;
    item->next = nullptr;
    list->count--;
}

// Removes and returns the oldest item; null when the list is empty.
template <typename T> inline T *buffer_list_remove_first(BufferList<T> *list) {
    T *item = list->first;
    if (item)
        buffer_list_remove(list, item);
    return item;
}
