// The program's folders: set once by the program entry before the
// preferences are loaded, read-only afterwards, so every thread reads them
// without a lock.
#pragma once
#include "toolkit/base/utf8_string.h"

// Folder of the program file, ending with its separator.
extern Utf8String g_program_folder;
// The user folder (preference files, vorn.ini, vorn.db, cache\), ending with a
// backslash.
extern Utf8String g_data_folder;
// The user folder followed by "vorn.ini".
extern Utf8String g_ini_path;
