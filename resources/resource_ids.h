// Resource ids, window classes and the fixed window texts of the program,
// shared by the resource scripts and the code so both name the same thing.
// Plain macros only: the resource compiler reads this file too.
#pragma once

// Icon and templates. Icon 106 and dialog 106, menu 108 and dialog 108 are
// different resource types and do not collide.
#define IDI_PROGRAM            106
#define IDD_LICENSE_WINDOW     104
#define IDD_CHANGELOG_WINDOW   105
#define IDD_ABOUT_WINDOW       106
#define IDD_MAIN_WINDOW        107
#define IDD_PREFERENCES_WINDOW 108
#define IDR_MAIN_MENU          108
#define IDD_TRACK_PANEL        124
#define IDD_SEARCH_WINDOW      125

// Controls.
#define IDC_WAVEFORM       1003
#define IDC_SEARCH_RESULTS 1011
#define IDC_SEARCH_TEXT    1013
// Controls of the secondary windows.
#define IDC_LICENSE_TEXT        1002
#define IDC_CHANGELOG_TEXT      1003
#define IDC_USER_PREFERENCES    1004
#define IDC_DEFAULT_PREFERENCES 1005
#define IDC_ABOUT_CREDITS       1081

// Menu commands of the main window.
#define IDM_EXIT            40001
#define IDM_TEXT_FILE_LABEL 40002
#define IDM_DOCUMENTATION   40003
#define IDM_CHANGELOG       40005
#define IDM_VERSION         40006
#define IDM_ONLINE_LABEL    40007
#define IDM_WEBSITE         40008
#define IDM_LICENSE         40009
#define IDM_PREFERENCES     40015
#define IDM_SCAN_LIBRARY    40073
#define IDM_ABOUT           40137
#define IDM_LOAD_DECK_1     40219 // 40219..40222: decks 1..4
#define IDM_LOAD_SAMPLER_1  40223 // 40223..40230: samplers 1..8
// Search window: load the chosen row to deck 1..4 or sampler 1..8.
#define IDM_SEARCH_LOAD_FIRST 40231 // 40231..40242
// Search window: its menu (popup 0 the list header's, popup 1 the load menu)
// and the header menu's commands, one per list column.
#define IDR_SEARCH_MENU           118
#define IDM_COLUMN_TYPE           40036
#define IDM_COLUMN_NUMBER         40037
#define IDM_COLUMN_TITLE          40038
#define IDM_COLUMN_ARTIST         40039
#define IDM_COLUMN_ALBUM          40040
#define IDM_COLUMN_LENGTH         40041
#define IDM_COLUMN_GENRE          40042
#define IDM_COLUMN_SAMPLE_RATE    40047
#define IDM_COLUMN_FILE_NAME      40048
#define IDM_COLUMN_FILE_PATH      40049
#define IDM_COLUMN_FILE_EXTENSION 40050
#define IDM_COLUMN_FILE_SIZE      40051
#define IDM_COLUMN_COMMENT        40052
#define IDM_COLUMNS_DEFAULT       40053
#define IDM_COLUMNS_LABEL         40054

// Window classes registered at start-up.
#define CLASS_MAIN_WINDOW        "vorn_superhost"
#define CLASS_LICENSE_WINDOW     "license_superhost"
#define CLASS_CHANGELOG_WINDOW   "changelog_superhost"
#define CLASS_PREFERENCES_WINDOW "preferences_superhost"
#define CLASS_ABOUT_WINDOW       "about_superhost"
#define CLASS_TRACK_PANEL        "track_superhost"
#define CLASS_SEARCH_WINDOW      "search_superhost"
#define CLASS_WAVEFORM           "waveform_superhost"
// The curses text panes (toolkit), registered with the others.
#define CLASS_CURSES_WINDOW "WDLCursesWindow"

// Main window texts.
#define TEXT_MAIN_TITLE   "Vorn"
#define TEXT_SEARCH_TITLE "Database search"
