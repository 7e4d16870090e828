// The process of the program from its entry to its exit code: the hold on
// the user folder, folders and portable mode, window classes, the
// preferences with their fallback, the plug-ins, the subsystems, the main
// window and the message loop, and the release of everything afterwards.
// User-interface (main) thread only.
#pragma once
#include <windows.h>
#include "app/window_classes.h"
#include "toolkit/base/utf8_string.h"

// The mouse-wheel message of older mouse drivers ("MSWHEEL_ROLLMSG"),
// registered by program_register_wheel_message at start; 0 before.
extern UINT g_wheel_roll_message;
// Registers it (RegisterWindowMessage); false when that failed.
bool program_register_wheel_message();

// The whole run; returns the process exit code. May end the process itself
// with exit code 1 (no roaming folder, no plug-in).
int program_main(HINSTANCE instance);

// Cuts a full file path to its folder, keeping the separator as the last
// character; the first character is never taken for a separator, and a path
// without any other separator becomes empty.
void strip_file_name(Utf8String *path);

// True when folder (ending with a separator) holds a directory named
// "portable", exactly, in any position of its listing.
bool folder_has_portable_directory(const char *folder);

// The user folder: program folder + "portable\" in portable mode, else
// roaming + "\Vorn\" (not created here: the start-up makes it once it holds
// the folder). False when there is no roaming folder.
bool choose_user_folder(const char *program_folder, Utf8String *out);

// Loads preferences.txt, and on a parse error shows the error box and loads
// the default file. False when neither parses.
bool load_preferences_with_fallback();

// The calls of the start-up that tests replace; real by default.
struct ProgramEntryCalls {
    // Roaming application-data folder as UTF-8; false when there is none.
    bool (*get_roaming_folder)(Utf8String *out);
    // CreateDialogParamW for the main window.
    HWND (*create_dialog)(HINSTANCE instance, LPCWSTR template_name, HWND parent, DLGPROC procedure, LPARAM parameter);
};
extern ProgramEntryCalls g_program_entry_calls;
void program_entry_calls_restore();
