// Start-up runs in one fixed order (single instance, folders, classes,
// preferences, plug-ins, subsystems, main window) and shutdown releases in
// the reverse order once the message loop has ended. The subsystems are one
// record built here before any window exists and torn down after the last
// window has gone, so by the time the plug-ins are freed no plug-in object
// is left.
#include "app/program_entry.h"

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>

#include <new>

#include "app/main_window.h"
#include "app/message_loop.h"
#include "app/single_instance.h"
#include "app/subsystems.h"
#include "app/waveform_window.h"
#include "app/window_classes.h"
#include "io/disk_io_manager.h"
#include "pluginhost/plugin_loader.h"
#include "prefs/app_folders.h"
#include "prefs/preference_store.h"
#include "resources/resource_ids.h"
#include "toolkit/base/utf8.h"
#include "toolkit/base/win32_utf8.h"
#include "toolkit/gui/window_record.h"
#include "toolkit/base/debug_check.h"

UINT g_wheel_roll_message = 0;

bool program_register_wheel_message() {
    g_wheel_roll_message = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
    return g_wheel_roll_message != 0;
}

static bool get_roaming_folder_real(Utf8String *out) {
    wchar_t wide[MAX_PATH + 1];
    if (SHGetSpecialFolderPathW(nullptr, wide, CSIDL_APPDATA, FALSE)) {
        char *text = wide_to_utf8_alloc(wide);
        bool ok = text && strlen(text) < 2048 && utf8_string_set(out, text);
        free(text);
        if (ok)
            return true;
    }
    char narrow[MAX_PATH + 1];
    if (SHGetSpecialFolderPathA(nullptr, narrow, CSIDL_APPDATA, FALSE))
        return utf8_string_set(out, narrow);
    return false;
}

static const ProgramEntryCalls kRealProgramEntryCalls = {get_roaming_folder_real, CreateDialogParamW};
ProgramEntryCalls g_program_entry_calls = kRealProgramEntryCalls;

void program_entry_calls_restore() {
    g_program_entry_calls = kRealProgramEntryCalls;
}

void strip_file_name(Utf8String *path) {
    const char *text = utf8_string_get(path);
    for (int i = path->length - 1; i >= 1; i--) {
        if (text[i] == '\\' || text[i] == '/') {
            utf8_string_truncate(path, i + 1);
            return;
        }
    }
    utf8_string_truncate(path, 0);
}

bool folder_has_portable_directory(const char *folder) {
    DirectoryScan scan;
    bool found = false;
    if (directory_scan_first(&scan, folder)) {
        do {
            if (directory_scan_is_directory(&scan) && strcmp(directory_scan_name(&scan), "portable") == 0)
                found = true;
        } while (!found && directory_scan_next(&scan));
    }
    directory_scan_close(&scan);
    return found;
}

bool choose_user_folder(const char *program_folder, Utf8String *out) {
    if (folder_has_portable_directory(program_folder)) {
        utf8_string_set(out, program_folder);
        utf8_string_append(out, "portable\\");
        return true;
    }
    Utf8String roaming;
    utf8_string_construct(&roaming);
    bool ok = g_program_entry_calls.get_roaming_folder(&roaming);
    if (ok) {
        utf8_string_set(out, utf8_string_get(&roaming));
        utf8_string_append(out, "\\Vorn\\");
    }
    utf8_string_destroy(&roaming);
    return ok;
}

bool load_preferences_with_fallback() {
    if (load_preferences(false))
        return true;
    const char *folder = utf8_string_get(&g_data_folder);
    Utf8String text;
    utf8_string_construct(&text);
    utf8_string_set_formatted(&text,
                              "%s\nin %spreferences.txt\n\nPress OK to try load the default file:\n\n"
                              "%spreferences-default.txt",
                              utf8_string_get(&g_preferences->parse_error), folder, folder);
    // At most 511 bytes, never inside a character (a split one would turn
    // the box to the ANSI call).
    utf8_string_truncate_characters(&text, 511);
    message_box_utf8(GetDesktopWindow(), utf8_string_get(&text), "Vorn: preferences parse error found", MB_OK);
    utf8_string_destroy(&text);
    return load_preferences(true);
}

static void find_program_folder() {
    if (!get_module_file_name_utf8(g_instance, &g_program_folder)) {
        char narrow[2048];
        DWORD length = GetModuleFileNameA(g_instance, narrow, sizeof narrow);
        utf8_string_set_bytes(&g_program_folder, narrow, length < sizeof narrow ? (int)length : 0);
    }
    utf8_string_truncate(&g_program_folder, 2047);
    strip_file_name(&g_program_folder);
}

// Creates the main window on the subsystems, runs the message loop, and
// frees the window record and the scrollbar skin once every window is gone.
// The loop's result, or 1 when the window could not be made.
static int run_main_window(Subsystems *subsystems) {
    int result = 1;
    g_main_window = window_record_new<MainWindow>();
    if (g_main_window) {
        main_window_construct(g_main_window, subsystems);
        g_program_entry_calls.create_dialog(g_instance, MAKEINTRESOURCEW(IDD_MAIN_WINDOW), GetDesktopWindow(),
                                            main_dialog_proc, (LPARAM)g_main_window);
        if (g_main_window->window) {
            // The window is up: what loads cut short in earlier runs left in
            // the cache folder goes now, on the disk I/O thread. This
            // instance alone holds the folder, so no other plays from it.
            disk_io_request_leftovers_removal(subsystems->disk_io_manager, utf8_string_get(&g_data_folder));
            result = run_message_loop();
        } else {
            // With no window there is nothing to wait for; the user is told
            // rather than left with a program that never appeared.
            char text[160];
            snprintf(text, sizeof text, "Vorn could not create its main window (error %lu). Press OK to exit Vorn.",
                     GetLastError());
            message_box_utf8(nullptr, text, "Vorn error", MB_OK);
        }
        main_window_destroy(g_main_window);
        window_record_delete(g_main_window);
        g_main_window = nullptr;
    }
    scrollbar_skin_release();
    return result;
}

// The exit code when neither preference file parses: the run failed.
static const int kNoPreferencesExitCode = 1;

int program_main(HINSTANCE instance) {
    g_instance = instance;
    debug_thread_set_ui();
    CoInitialize(nullptr);
    InitCommonControls();
    program_register_wheel_message();

    // A running main window is brought to the front at once.
    if (single_instance_bring_to_front())
        return 0;

    // Nothing of the user folder is touched before its hold is taken: an
    // instance that is still starting (a preference box up, no main window
    // yet) holds it too, and a second start then only ends.
    find_program_folder();
    if (!choose_user_folder(utf8_string_get(&g_program_folder), &g_data_folder)) {
        message_box_utf8(nullptr, "Vorn cannot retrieve user's roaming directory. Press OK to exit Vorn.", "Vorn error",
                         MB_OK);
        exit(1);
    }
    if (single_instance_take(utf8_string_get(&g_data_folder)) == InstanceHold::kHeldElsewhere) {
        single_instance_bring_to_front();
        return 0;
    }
    // The hold has made the user folder when it was missing; an existing one
    // is simply reused, and one that cannot be made shows up later as files
    // that cannot be written.

    register_window_classes(instance);
    // The toolkit's text-editor class (WDLCursesWindow) registers itself
    // here, once per process, when that toolkit piece is built in.

    utf8_string_set(&g_ini_path, utf8_string_get(&g_data_folder));
    utf8_string_append(&g_ini_path, "vorn.ini");

    g_preferences = (PreferenceStore *)malloc(sizeof(PreferenceStore));
    if (g_preferences)
        preference_store_construct(g_preferences);
    write_preference_files();
    int result = kNoPreferencesExitCode;
    if (g_preferences && load_preferences_with_fallback()) {
        load_plugins(); // ends the process with 1 when ext holds no plug-in
        Subsystems *subsystems = new (std::nothrow) Subsystems();
        result = 1;
        if (subsystems) {
            // Without an audio output there is nothing to run: the box has
            // told so, and the run ends normally.
            result = subsystems_start(subsystems, kSubsystemsAll, nullptr) ? run_main_window(subsystems) : 0;
            subsystems_stop(subsystems);
            delete subsystems;
        }
        unload_plugins();
    }
    if (g_preferences) {
        preference_store_destroy(g_preferences);
        free(g_preferences);
        g_preferences = nullptr;
    }
    CoUninitialize();
    return result;
}
