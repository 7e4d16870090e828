// Start-up runs in one fixed order (single instance, classes, folders,
// preferences, plug-ins, main window) and shutdown releases in the reverse
// order once the message loop has ended. The engine and library subsystems
// are built here too, by program_subsystems_start when the main window
// initialises, and torn down by program_subsystems_stop when it is
// destroyed, so by the time the plug-ins are freed no plug-in object is left.
#include "app/program_entry.h"

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <cjson/cJSON.h>

#include "app/main_window.h"
#include "app/message_loop.h"
#include "app/waveform_window.h"
#include "app/window_classes.h"
#include "engine/mixer.h"
#include "engine/render_system.h"
#include "io/disk_io_manager.h"
#include "io/peak_store.h"
#include "library/library_search.h"
#include "library/media_library.h"
#include "pluginhost/audio_output.h"
#include "pluginhost/service_lookup.h"
#include "prefs/preference_getters.h"
#include "pluginhost/plugin_loader.h"
#include "prefs/app_folders.h"
#include "prefs/preference_store.h"
#include "resources/resource_ids.h"
#include "toolkit/base/utf8.h"
#include "toolkit/base/wide_path.h"
#include "toolkit/base/win32_utf8.h"
#include "toolkit/gui/window_record.h"
#include "toolkit/base/debug_check.h"

HINSTANCE g_instance = nullptr;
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

static void create_directory_utf8(const char *path) {
    wide_else_ansi_call(
        path, kWideTextPath, [](const wchar_t *wide_path) { return CreateDirectoryW(wide_path, nullptr); },
        [](const char *ansi_path) { return CreateDirectoryA(ansi_path, nullptr); });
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
        // An existing folder is simply reused; one that cannot be made shows
        // up later as files that cannot be written.
        create_directory_utf8(utf8_string_get(out));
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

// The device format the output opened, for the preference getters: in
// WASAPI shared mode they answer it instead of asking the output object.
static void tell_preferences_opened_device(AudioStreamer *streamer) {
    preferences_set_opened_device((int32_t)streamer->GetSampleRate(), streamer->GetChannelCount());
}

// Obtains and opens the audio output; false when there is no output service.
static bool start_audio_output(HWND owner) {
    g_audio_streamer = create_audio_streamer();
    if (!g_audio_streamer) {
        message_box_utf8(owner, "Vorn cannot find a valid audio system.\nPress OK to close Vorn.", "Audio system error",
                         MB_OK);
        return false;
    }
    if (g_audio_streamer->Open()) {
        tell_preferences_opened_device(g_audio_streamer);
    } else {
        char text[1024];
        format_device_error(text, sizeof text);
        message_box_utf8(owner, text, "Audio device error", MB_OK);
    }
    return true;
}

// Stops the output and deletes it; the global is cleared before the object
// goes, so a getter on another thread finds no output rather than a dead one.
static void stop_audio_output() {
    AudioStreamer *streamer = g_audio_streamer;
    if (!streamer)
        return;
    if (streamer->IsOpen())
        streamer->Close();
    g_audio_streamer = nullptr;
    preferences_clear_opened_device();
    streamer->Destroy(1);
}

bool program_subsystems_start(HWND owner) {
    DEBUG_CHECK(debug_thread_is_ui());
    // First, as the waveform view and the disk I/O thread both use it.
    g_peak_store = peak_store_construct();
    if (!start_audio_output(owner))
        return false;
    g_disk_io_manager = disk_io_manager_construct();
    RenderSystem *system = new RenderSystem();
    g_render_system = render_system_construct(system);
    if (!g_render_system)
        delete system;
    if (g_render_system) {
        g_render_system->deck_prefill_hook.store(on_decks_prefill);
        g_render_system->sampler_prefill_hook.store(on_samplers_prefill);
    }
    g_audio_streamer->SetRenderCallback(on_audio_render);
    double preallocate_s = get_pref_preallocate_peaks();
    if (preallocate_s > 0)
        peak_store_preallocate(g_peak_store, preallocate_s);
    g_media_library = media_library_construct(new MediaLibrary());
    media_library_open(); // a failure leaves its text in the library's user_message
    g_library_search = library_search_construct(new LibrarySearch());
    library_search_open();
    return true;
}

void program_subsystems_stop() {
    DEBUG_CHECK(debug_thread_is_ui());
    // The output first, so that no render callback runs while the engine is
    // taken apart.
    stop_audio_output();
    if (g_render_system) {
        render_system_destroy(g_render_system);
        delete g_render_system;
        g_render_system = nullptr;
    }
    disk_io_manager_destroy(g_disk_io_manager);
    g_disk_io_manager = nullptr;
    // After the disk I/O and feeder threads that write it are gone.
    peak_store_destroy(g_peak_store);
    g_peak_store = nullptr;
    scrollbar_skin_release();
    if (g_library_search) {
        library_search_destroy(g_library_search);
        delete g_library_search;
        g_library_search = nullptr;
    }
    if (g_media_library) {
        media_library_destroy(g_media_library);
        delete g_media_library;
        g_media_library = nullptr;
    }
}

// The exit code when neither preference file parses: the run failed.
static const int kNoPreferencesExitCode = 1;

int program_main(HINSTANCE instance) {
    g_instance = instance;
    debug_thread_set_ui();
    CoInitialize(nullptr);
    InitCommonControls();
    program_register_wheel_message();

    // The check looks for a main window, not for a process: an instance that
    // is still starting does not count.
    HWND running = FindWindowExA(nullptr, nullptr, CLASS_MAIN_WINDOW, nullptr);
    if (running) {
        SetForegroundWindow(running);
        return 0;
    }

    register_window_classes(instance);
    // The toolkit's text-editor class (WDLCursesWindow) registers itself
    // here, once per process, when that toolkit piece is built in.

    find_program_folder();
    if (!choose_user_folder(utf8_string_get(&g_program_folder), &g_data_folder)) {
        message_box_utf8(nullptr, "Vorn cannot retrieve user's roaming directory. Press OK to exit Vorn.", "Vorn error",
                         MB_OK);
        exit(1);
    }
    utf8_string_set(&g_ini_path, utf8_string_get(&g_data_folder));
    utf8_string_append(&g_ini_path, "vorn.ini");

    g_preferences = (PreferenceStore *)malloc(sizeof(PreferenceStore));
    if (g_preferences)
        preference_store_construct(g_preferences);
    write_preference_files();
    int result = kNoPreferencesExitCode;
    if (g_preferences && load_preferences_with_fallback()) {
        load_plugins(); // ends the process with 1 when ext holds no plug-in

        g_main_window = window_record_new<MainWindow>();
        if (g_main_window) {
            main_window_construct(g_main_window);
            g_program_entry_calls.create_dialog(instance, MAKEINTRESOURCEW(IDD_MAIN_WINDOW), GetDesktopWindow(),
                                                main_dialog_proc, (LPARAM)g_main_window);
            if (g_main_window->window) {
                result = run_message_loop();
            } else {
                // With no window there is nothing to wait for; the user is
                // told rather than left with a program that never appeared.
                char text[160];
                snprintf(text, sizeof text, "Vorn could not create its main window (error %lu). Press OK to exit Vorn.",
                         GetLastError());
                message_box_utf8(nullptr, text, "Vorn error", MB_OK);
                result = 1;
            }
            main_window_destroy(g_main_window);
            window_record_delete(g_main_window);
            g_main_window = nullptr;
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
