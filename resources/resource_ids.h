// Resource ids, window classes and the fixed window texts of the program,
// shared by the resource scripts and the code so both name the same thing.
// Plain macros only: the resource compiler reads this file too.
#pragma once

#define IDD_LICENSE_WINDOW     104
#define IDD_CHANGELOG_WINDOW   105
#define IDD_ABOUT_WINDOW       106
#define IDD_PREFERENCES_WINDOW 108

// Controls of the secondary windows.
#define IDC_LICENSE_TEXT          1002
#define IDC_CHANGELOG_TEXT        1003
#define IDC_USER_PREFERENCES      1004
#define IDC_DEFAULT_PREFERENCES   1005
#define IDC_ABOUT_CREDITS         1081

// Window classes registered at start-up.
#define CLASS_LICENSE_WINDOW     "license_superhost"
#define CLASS_CHANGELOG_WINDOW   "changelog_superhost"
#define CLASS_PREFERENCES_WINDOW "preferences_superhost"
#define CLASS_ABOUT_WINDOW       "about_superhost"
#define CLASS_CURSES_WINDOW      "WDLCursesWindow"
