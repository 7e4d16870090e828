// The eleven functions the host serves to plug-ins by name. Each forwards to
// its preference getter at every call; any thread, no lock.
#pragma once

// Enters the eleven name/function pairs into g_host_function_table.
void register_host_functions();
