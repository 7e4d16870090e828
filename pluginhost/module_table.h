// The plug-in DLLs that loaded, by full path. Filled and read on the
// user-interface thread during start-up and shutdown only.
#pragma once
#include <windows.h>
#include "toolkit/base/sorted_array.h"

// Pairs {key: owned copy of the UTF-8 path, value: HMODULE}, in byte order of
// the paths. The table never frees a module.
extern SortedArray g_module_table;

// Sorted insert of a copy of path. False when memory runs out.
bool module_table_insert(const char *path, HMODULE module);
// Frees every path copy and empties the table.
void module_table_clear();

int module_table_count();
const char *module_table_path_at(int index);
HMODULE module_table_module_at(int index);
