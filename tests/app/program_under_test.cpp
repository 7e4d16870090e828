// vorn.exe as the program tests run it: the same program, with its message
// boxes and shell calls recorded instead of shown, set up through the
// environment by the test driver (tests/app/program_driver.py):
//   VORN_TEST_LOG      file that gets one line per box or shell call:
//                      "box<TAB>caption<TAB>text" (newlines in the text as
//                      "\n") or "shell<TAB>file<TAB>parameters"
//                      or "dialog<TAB>title<TAB>chosen path" after each
//                      open-file dialog (the real one, shown as usual)
//   VORN_TEST_ANSWERS  answers to the Yes/No boxes in order, "yes,no,..."
//                      (after the list: yes)
//   VORN_TEST_NO_ROAMING  "1": there is no roaming application-data folder
//   VORN_TEST_ROAMING  the roaming application-data folder to use instead
//   VORN_TEST_DELETE_CHOSEN  "1": the file chosen in the open-file dialog is
//                      deleted before the load command goes on
//   VORN_TEST_NO_MAIN_WINDOW  "1": the main window cannot be created (as
//                      when the system has no room for another window)
//   VORN_TEST_BOX_RELEASE  a file: every box, once logged, stays "up" (the
//                      thread pumps messages as a box's loop does) until
//                      that file exists
//   VORN_TEST_REAL_BOXES  "1": every box, once logged, is shown for real
//                      (the driver answers it with keys), and
//                      "closed<TAB>caption<TAB>" is logged when it has gone
// With VORN_TEST_LOG set, the log also gets what the program did, so that the
// driver waits on it instead of on the clock; a timer of the user-interface
// thread looks every 10 ms and writes each change:
//   "active<TAB>title<TAB>" a window of the program became the foreground one
//                      (keys now reach it)
//   "focus<TAB>title<TAB>" the keyboard focus of the user-interface thread
//                      moved into the window of that title ("(none)": the
//                      thread has no focus)
//   "attached<TAB>D1<TAB>seconds" a load finished and was attached to a slot
//                      (D1..D4, S1..S8); "unloaded<TAB>D1<TAB>" it went
//   "playing<TAB>D1<TAB>seconds" the slot started, "stopped<TAB>D1<TAB>seconds"
//                      it stopped (QueryPerformanceCounter seconds, the
//                      recording audio output's clock)
//   "searched<TAB>text<TAB>rows" the search window ran a query for the text
//                      in its field and its list shows that many rows
//   "cleaned<TAB><TAB>" the disk I/O thread is done with what earlier runs
//                      left in the cache folder (asked once the main window
//                      is up)
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/open_file_dialog.h"
#include "app/program_entry.h"
#include "app/search_window.h"
#include "app/slot_display.h"
#include "engine/render_system.h"
#include "engine/transport.h"
#include "io/disk_io_manager.h"
#include "toolkit/base/win32_utf8.h"

static char s_log_path[1024];
static char s_answers[256];
static char s_roaming[1024];
static bool s_delete_chosen = false;
static int s_answer_position = 0;

static void read_variable(const char *name, char *text, DWORD size) {
    DWORD length = GetEnvironmentVariableA(name, text, size);
    if (length == 0 || length >= size)
        text[0] = 0;
}

static void log_line(const char *kind, const char *first, const char *second) {
    if (!s_log_path[0])
        return;
    FILE *file = fopen(s_log_path, "ab");
    if (!file)
        return;
    fprintf(file, "%s\t%s\t", kind, first ? first : "");
    for (const char *p = second ? second : ""; *p; p++) {
        if (*p == '\n')
            fputs("\\n", file);
        else
            fputc(*p, file);
    }
    fputc('\n', file);
    fclose(file);
}

static int next_answer() {
    const char *p = s_answers;
    for (int i = 0; i < s_answer_position && p; i++) {
        p = strchr(p, ',');
        if (p)
            p++;
    }
    s_answer_position++;
    if (!p || !*p)
        return IDYES;
    return strncmp(p, "no", 2) == 0 ? IDNO : IDYES;
}

static char s_box_release[1024];

// A box held up as a person reading it would: messages go on being
// dispatched until the driver creates the release file.
static void hold_box_until_released() {
    if (!s_box_release[0])
        return;
    while (GetFileAttributesA(s_box_release) == INVALID_FILE_ATTRIBUTES) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

static bool s_real_boxes = false;

static int recorded_message_box(HWND owner, const char *text, const char *caption, UINT type) {
    log_line("box", caption, text);
    if (s_real_boxes) {
        int answer = message_box_utf8_real(owner, text, caption, type);
        log_line("closed", caption, "");
        return answer;
    }
    hold_box_until_released();
    if ((type & 0xF) == MB_YESNO)
        return next_answer();
    return IDOK;
}

static HINSTANCE recorded_shell_execute(HWND owner, const char *verb, const char *file, const char *parameters,
                                        const char *directory, int show) {
    log_line("shell", file, parameters);
    return (HINSTANCE)(INT_PTR)33;
}

static char *recorded_open_file_dialog(HWND parent, const char *title, bool preserve_directory) {
    char *path = open_file_dialog_real(parent, title, preserve_directory);
    log_line("dialog", title, path ? path : "");
    if (path && s_delete_chosen)
        DeleteFileA(path);
    return path;
}

enum {
    WATCHED_DECKS = 4,
    WATCHED_SAMPLERS = 8
};
static HWND s_active_window = nullptr;
static HWND s_focus_root = nullptr;
static bool s_focus_logged = false;
static const CacheStream *s_streams[2][WATCHED_SAMPLERS];
static bool s_playing[2][WATCHED_SAMPLERS];

// Which stream each slot holds, read under its group's feeder lock: a new
// stream is a finished load attached, none an unload.
static void watch_slots(bool is_deck, int count) {
    const CacheStream *streams[WATCHED_SAMPLERS] = {};
    double lengths_s[WATCHED_SAMPLERS] = {};
    if (g_render_system) {
        CRITICAL_SECTION *lock = render_system_feeder_lock(g_render_system, is_deck);
        EnterCriticalSection(lock);
        for (int i = 0; i < count; i++) {
            Deck *deck = slot_deck(is_deck, i);
            if (deck) {
                streams[i] = deck->stream;
                lengths_s[i] = deck->length_s;
            }
        }
        LeaveCriticalSection(lock);
    }
    for (int i = 0; i < count; i++) {
        char slot[8];
        snprintf(slot, sizeof slot, "%c%d", is_deck ? 'D' : 'S', i + 1);
        if (streams[i] != s_streams[is_deck][i]) {
            char seconds[32];
            snprintf(seconds, sizeof seconds, "%.3f", lengths_s[i]);
            log_line(streams[i] ? "attached" : "unloaded", slot, streams[i] ? seconds : "");
            s_streams[is_deck][i] = streams[i];
        }
        bool playing = deck_is_playing(is_deck, i);
        if (playing != s_playing[is_deck][i]) {
            // When it was seen, on the recording audio output's clock.
            LARGE_INTEGER now, frequency;
            QueryPerformanceCounter(&now);
            QueryPerformanceFrequency(&frequency);
            char seconds[32];
            snprintf(seconds, sizeof seconds, "%.6f", (double)now.QuadPart / (double)frequency.QuadPart);
            log_line(playing ? "playing" : "stopped", slot, seconds);
            s_playing[is_deck][i] = playing;
        }
    }
}

static const SearchWindow *s_search_window = nullptr;
static uint32_t s_search_queries = 0;

// Each query the open search window ran, once its list was filled (the
// timer runs on the same thread, so it never sees a list half-filled).
static void watch_search_window() {
    const SearchWindow *w = g_search_window;
    if (w && (w != s_search_window || w->query_count != s_search_queries) && w->query_count > 0) {
        char text[1024] = "";
        GetWindowTextA(w->edit, text, sizeof text);
        char rows[32];
        snprintf(rows, sizeof rows, "%d", (int)SendMessageW(w->list, LVM_GETITEMCOUNT, 0, 0));
        log_line("searched", text, rows);
    }
    s_search_window = w;
    s_search_queries = w ? w->query_count : 0;
}

static bool s_cache_cleaned = false;

static void watch_cache_clean_up() {
    if (!s_cache_cleaned && g_disk_io_manager && g_disk_io_manager->leftovers_removed) {
        log_line("cleaned", "", "");
        s_cache_cleaned = true;
    }
}

static void CALLBACK watch_program(HWND, UINT, UINT_PTR, DWORD) {
    HWND foreground = GetForegroundWindow();
    DWORD process = 0;
    if (foreground)
        GetWindowThreadProcessId(foreground, &process);
    if (foreground != s_active_window && process == GetCurrentProcessId()) {
        char title[256];
        GetWindowTextA(foreground, title, sizeof title);
        log_line("active", title, "");
    }
    s_active_window = foreground;
    // The keys go to the focus: a window of this thread, or none at all.
    HWND focus = GetFocus();
    HWND focus_root = focus ? GetAncestor(focus, GA_ROOT) : nullptr;
    if (focus_root != s_focus_root || !s_focus_logged) {
        char title[256] = "";
        if (focus_root)
            GetWindowTextA(focus_root, title, sizeof title);
        log_line("focus", focus_root ? title : "(none)", "");
        s_focus_root = focus_root;
        s_focus_logged = true;
    }
    watch_slots(true, WATCHED_DECKS);
    watch_slots(false, WATCHED_SAMPLERS);
    watch_search_window();
    watch_cache_clean_up();
}

static HWND no_dialog(HINSTANCE, LPCWSTR, HWND, DLGPROC, LPARAM) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

static bool no_roaming_folder(Utf8String *out) {
    return false;
}

static bool given_roaming_folder(Utf8String *out) {
    return utf8_string_set(out, s_roaming);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    read_variable("VORN_TEST_LOG", s_log_path, sizeof s_log_path);
    read_variable("VORN_TEST_ANSWERS", s_answers, sizeof s_answers);
    read_variable("VORN_TEST_BOX_RELEASE", s_box_release, sizeof s_box_release);
    char no_roaming[8];
    read_variable("VORN_TEST_NO_ROAMING", no_roaming, sizeof no_roaming);
    if (s_log_path[0]) {
        g_message_box_function = recorded_message_box;
        g_shell_execute_function = recorded_shell_execute;
        g_open_file_dialog_function = recorded_open_file_dialog;
        SetTimer(nullptr, 0, 10, watch_program);
    }
    if (strcmp(no_roaming, "1") == 0)
        g_program_entry_calls.get_roaming_folder = no_roaming_folder;
    read_variable("VORN_TEST_ROAMING", s_roaming, sizeof s_roaming);
    if (s_roaming[0])
        g_program_entry_calls.get_roaming_folder = given_roaming_folder;
    char real_boxes[8];
    read_variable("VORN_TEST_REAL_BOXES", real_boxes, sizeof real_boxes);
    s_real_boxes = strcmp(real_boxes, "1") == 0;
    char delete_chosen[8];
    read_variable("VORN_TEST_DELETE_CHOSEN", delete_chosen, sizeof delete_chosen);
    s_delete_chosen = strcmp(delete_chosen, "1") == 0;
    char no_main_window[8];
    read_variable("VORN_TEST_NO_MAIN_WINDOW", no_main_window, sizeof no_main_window);
    if (strcmp(no_main_window, "1") == 0)
        g_program_entry_calls.create_dialog = no_dialog;
    return program_main(instance);
}
