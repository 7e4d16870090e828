/*
 * Keeps the host's name-to-function table as a sorted array of owned name copies.
 * get_host_function is the lookup plug-ins reach through the host record.
 */
#include "pluginhost/host_function_table.h"

SortedArray g_host_function_table = {
    nullptr, 0, 0, sorted_array_compare_strings, sorted_array_copy_string, sorted_array_free_string, nullptr};

namespace {
// A static object whose destructor frees the table when the program's globals are destroyed, also
// after exit(1).
struct HostFunctionTableAtExit {
    ~HostFunctionTableAtExit() {
        sorted_array_destroy(&g_host_function_table);
    }
} s_host_function_table_at_exit;
} // namespace

bool host_function_table_insert(const char *name, void *function) {
    return sorted_array_insert(&g_host_function_table, name, function);
}

void **host_function_table_find(const char *name) {
    int index = sorted_array_find(&g_host_function_table, name);
    // A negative index means no such name.
    return index >= 0 ? &g_host_function_table.pairs[index].value : nullptr;
}

void host_function_table_clear() {
    sorted_array_clear(&g_host_function_table);
}

void *get_host_function(const char *name) {
    if (!name)
        return nullptr;
    void **slot = host_function_table_find(name);
    return slot ? *slot : nullptr;
}
