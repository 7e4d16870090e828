// Order follows where the DLLs lie in memory, not the load order: lookups try
// the service with the lowest record address first.
#include "pluginhost/service_registry.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static int compare_record_addresses(const void *key_a, const void *key_b) {
    int64_t a = (int64_t)(intptr_t)key_a, b = (int64_t)(intptr_t)key_b;
    return a < b ? -1 : a > b ? 1 : 0;
}

static void free_type_name(void *value) {
    free(value);
}

// Constant-initialised, so it is usable before any constructor runs; the
// storage is released by the at-exit object below.
SortedArray g_service_registry = {nullptr, 0, 0, compare_record_addresses, nullptr, nullptr, free_type_name};

namespace {
struct ServiceRegistryAtExit {
    ~ServiceRegistryAtExit() {
        sorted_array_destroy(&g_service_registry);
    }
} s_service_registry_at_exit;
} // namespace

bool service_registry_insert(void *record, char *type_name_copy) {
    if (!sorted_array_insert(&g_service_registry, record, type_name_copy)) {
        free(type_name_copy);
        return false;
    }
    return true;
}

int register_service(const char *type_name, void *service_record) {
    if (!type_name || !service_record)
        return 0;
    size_t byte_count = strlen(type_name) + 1;
    char *copy = (char *)malloc(byte_count);
    if (copy) {
        memcpy(copy, type_name, byte_count);
        service_registry_insert(service_record, copy);
    }
    return 1;
}

void service_registry_clear() {
    sorted_array_clear(&g_service_registry);
}

int service_registry_count() {
    return g_service_registry.count;
}

void *service_registry_record_at(int index) {
    return g_service_registry.pairs[index].key;
}

const char *service_registry_type_at(int index) {
    return (const char *)g_service_registry.pairs[index].value;
}
