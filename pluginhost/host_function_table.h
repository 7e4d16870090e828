// The table of functions the host serves to plug-ins by name. Filled once on
// the user-interface thread before the first plug-in loads, emptied at
// shutdown; read by any thread in between, without a lock.
#pragma once
#include "toolkit/base/sorted_array.h"

// Pairs {key: owned copy of the name, value: the function}, in byte order of
// the names (case-sensitive).
extern SortedArray g_host_function_table;

// Sorted insert of a copy of name; an equal name keeps its place and takes
// the new function. False when memory runs out (table unchanged).
bool host_function_table_insert(const char *name, void *function);
// The slot holding the function registered under name, or null.
void **host_function_table_find(const char *name);
// Frees every name copy and empties the table.
void host_function_table_clear();

// The host's get_host_function: the function under name (exact bytes), or
// null, also for a null name.
void *get_host_function(const char *name);
