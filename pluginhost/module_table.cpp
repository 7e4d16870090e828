/*
 * Records each loaded plug-in DLL by path in a sorted array, which gives start-up and shutdown a
 * fixed path order to walk by index.
 */
#include "pluginhost/module_table.h"

SortedArray g_module_table = {
    nullptr, 0, 0, sorted_array_compare_strings, sorted_array_copy_string, sorted_array_free_string, nullptr};

namespace {
struct ModuleTableAtExit {
    ~ModuleTableAtExit() {
        sorted_array_destroy(&g_module_table);
    }
} s_module_table_at_exit;
} // namespace

bool module_table_insert(const char *path, HMODULE module) {
    return sorted_array_insert(&g_module_table, path, (void *)module);
}

void module_table_clear() {
    sorted_array_clear(&g_module_table);
}

int module_table_count() {
    return g_module_table.count;
}

const char *module_table_path_at(int index) {
    // index must lie in 0 to module_table_count() - 1; nothing checks it.
    return (const char *)g_module_table.pairs[index].key;
}

HMODULE module_table_module_at(int index) {
    return (HMODULE)g_module_table.pairs[index].value;
}
