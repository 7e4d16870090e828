#include "prefs/app_folders.h"

// Zero-filled static storage is an empty Utf8String ("" until set), so these
// are usable before any constructor runs.
Utf8String g_program_folder;
Utf8String g_data_folder;
Utf8String g_ini_path;
