// The service registry: every service record a plug-in registered, with its
// type name, sorted by record address. Filled on the user-interface thread
// while the plug-in entries run; read-only afterwards, walked by any thread.
#pragma once
#include "toolkit/base/sorted_array.h"

// Pairs {key: record address, value: owned copy of the type name}, ascending
// by the address compared as a signed 64-bit integer, at most one pair per
// record. Walk it by position with the accessors below; never change it
// outside this module.
extern SortedArray g_service_registry;

// The host's register_service: 0 (nothing stored) when either argument is
// null, else 1. A record registered again keeps its place and takes the new
// type name. When the registry cannot grow the service is dropped, and the
// result is still 1.
int register_service(const char *type_name, void *service_record);

// Sorted insert that takes ownership of type_name_copy (freed here when it
// cannot be stored). False when the registry could not grow.
bool service_registry_insert(void *record, char *type_name_copy);

// Frees every type name copy and empties the registry; the records are not
// touched. Keeps the storage (freed at process exit).
void service_registry_clear();

int service_registry_count();
void *service_registry_record_at(int index);
const char *service_registry_type_at(int index);
