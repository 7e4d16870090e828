// Window positions, sizes and the search list's columns, kept between runs in
// section "vorn" of vorn.ini (g_ini_path). Windows read their keys when they
// are created and write them when destroyed: user-interface thread only.
#pragma once

// The key's integer from section "vorn" of the .ini file at ini_path (UTF-8),
// as the Windows profile reader parses it, or default_value when the key,
// the section or the file is missing. key and ini_path are UTF-8, not null;
// callers pass "" while g_ini_path is still empty (that reads the default).
int ini_get_int(const char *key, int default_value, const char *ini_path);

// Writes key=value (UTF-8, not null) into section "vorn" of the .ini file,
// creating the file and the section when needed. False when the write
// failed (missing folder, read-only file, empty path); callers ignore it.
// Integers are written as "%d" text; a 32-byte buffer holds any of them.
bool ini_write_string(const char *key, const char *value, const char *ini_path);

constexpr char kIniSection[] = "vorn";

// The keys and their defaults.
constexpr char kIniMainWndX[] = "main_wnd_x";
constexpr char kIniMainWndY[] = "main_wnd_y";
constexpr char kIniMainWndW[] = "main_wnd_w";
constexpr char kIniMainWndH[] = "main_wnd_h";
constexpr char kIniMainWndMaximized[] = "main_wnd_maximized";
constexpr int kIniMainWndXDefault = 50;
constexpr int kIniMainWndYDefault = 50;
constexpr int kIniMainWndWDefault = 1120;
constexpr int kIniMainWndHDefault = 900;
constexpr int kIniMainWndMaximizedDefault = 0;

// The About, changelog and license windows have a fixed size.
constexpr char kIniAboutWndX[] = "about_wnd_x";
constexpr char kIniAboutWndY[] = "about_wnd_y";
constexpr char kIniChangelogWndX[] = "changelog_wnd_x";
constexpr char kIniChangelogWndY[] = "changelog_wnd_y";
constexpr char kIniLicenseWndX[] = "license_wnd_x";
constexpr char kIniLicenseWndY[] = "license_wnd_y";
constexpr int kIniFixedWndXDefault = 0;
constexpr int kIniFixedWndYDefault = 50;

constexpr char kIniPreferencesWndX[] = "preferences_wnd_x";
constexpr char kIniPreferencesWndY[] = "preferences_wnd_y";
constexpr char kIniPreferencesWndW[] = "preferences_wnd_w";
constexpr char kIniPreferencesWndH[] = "preferences_wnd_h";
constexpr int kIniPreferencesWndXDefault = 0;
constexpr int kIniPreferencesWndYDefault = 50;
constexpr int kIniPreferencesWndWDefault = 1120;
constexpr int kIniPreferencesWndHDefault = 720;

constexpr char kIniSearchWndX[] = "search_wnd_x";
constexpr char kIniSearchWndY[] = "search_wnd_y";
constexpr char kIniSearchWndW[] = "search_wnd_w";
constexpr char kIniSearchWndH[] = "search_wnd_h";
constexpr int kIniSearchWndXDefault = 50;
constexpr int kIniSearchWndYDefault = 50;
constexpr int kIniSearchWndWDefault = 900;
constexpr int kIniSearchWndHDefault = 600;

// Search-list columns: "%02d" takes the column number 0..12. The order
// entry NN defaults to NN.
constexpr int kIniLibraryColumnCount = 13;
constexpr char kIniLibraryColumnWidthFormat[] = "library_column_width_%02d";
constexpr char kIniLibraryColumnOrderFormat[] = "library_column_order_%02d";
// Type, #, Title, Artist, Album, Length, Genre, Sample rate, File name,
// File path, File extension, File size, Comment.
constexpr int kIniLibraryColumnWidthDefaults[kIniLibraryColumnCount] = {50, 30,  200, 200, 200, 50, 80,
                                                                        80, 150, 150, 80,  100, 100};
// Nonzero: the search window applies its default columns at set-up.
constexpr char kIniLibraryDefcol[] = "library_defcol";
constexpr int kIniLibraryDefcolDefault = 1;
