// The open-file dialog of the load commands: the system's Common Item open
// dialog, or the classic one when that cannot be created, offering the
// supported formats. Modal, user-interface thread (COM initialised).
#pragma once
#include <windows.h>

// The chosen path as a new UTF-8 allocation the caller frees, or null when
// the user cancelled or nothing fitted. Restores the current directory
// afterwards when preserve_directory is on. Goes through
// g_open_file_dialog_function.
char *ShowOpenFileDialog(HWND parent, const char *title, bool preserve_directory);

typedef char *(*OpenFileDialogFunction)(HWND parent, const char *title, bool preserve_directory);
// The real dialog; tests replace g_open_file_dialog_function and restore it.
char *open_file_dialog_real(HWND parent, const char *title, bool preserve_directory);
extern OpenFileDialogFunction g_open_file_dialog_function;

// The file types, description then pattern, as one list of NUL-terminated
// strings ending with an empty one.
extern const char kMediaFileFilters[];
constexpr int kMediaFileFilterCount = 9;
constexpr char kMediaDefaultExtension[] = "mp3";

// Set to make the Common Item dialog unavailable, so the classic one is shown.
extern bool g_open_file_dialog_force_classic;

// The owner chain of a modal dialog's parent: disables the enabled top-level
// owners (at most 10 of the first 20 steps up) and enables them again.
struct DisabledOwners {
    HWND windows[10];
    int count;
};
void DisableOwnerWindows(HWND parent, DisabledOwners *owners);
void EnableOwnerWindows(HWND parent, const DisabledOwners *owners);
