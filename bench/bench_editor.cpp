// Editor benchmarks: opening the preferences window with a 10,000-line user
// file, and one keystroke in its user pane from the key queue to the pane
// repainted. Prints medians; run under Xvfb:
//   bash tests/with-xvfb.sh bash tests/wine-run.sh build/bench/bench_editor.exe
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "prefs/app_folders.h"
#include "prefs/preference_store.h"
#include "app/preferences_window.h"
#include "resources/resource_ids.h"
#include "toolkit/gui/curses_window.h"

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

static void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

static void register_classes() {
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof wc);
    GetClassInfoA(nullptr, "#32770", &wc);
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = CLASS_PREFERENCES_WINDOW;
    RegisterClassA(&wc);
    curses_window_register_class(wc.hInstance);
}

int main() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + "vorn_bench_editor\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    utf8_string_set(&g_data_folder, folder.c_str());
    utf8_string_set(&g_ini_path, (folder + "vorn.ini").c_str());
    PreferenceStore store;
    preference_store_construct(&store);
    g_preferences = &store;
    write_preference_files();

    // 10,000 lines of JSON with comments, about 60 bytes each.
    std::string text = "{\n";
    for (int i = 0; i < 9998; i++) {
        char line[96];
        snprintf(line, sizeof(line), "  \"key_%05d\": %d, // a comment that makes the line longer\n", i, i);
        text += line;
    }
    text += "  \"last\": 0\n}\n";
    FILE *f = fopen((folder + "preferences.txt").c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    register_classes();

    std::vector<double> opens;
    for (int i = 0; i < 15; i++) {
        double start = bench_wall_seconds();
        preferences_window_open(nullptr);
        UpdateWindow(g_preferences_window->window);
        pump();
        opens.push_back(bench_wall_seconds() - start);
        if (i < 14)
            preferences_window_free(g_preferences_window);
    }
    printf("open with a %d-line user file (%zu bytes): median %.1f ms, best %.1f ms (15 opens)\n",
           g_preferences_window->editor.text.line_count, text.size(), median(opens) * 1000,
           *std::min_element(opens.begin(), opens.end()) * 1000);

    // One key from the queue: handled (text and cells) and repainted, timed
    // apart. A typed character at the cursor, then Page Down through the
    // file, where every row of the pane changes.
    HWND pane = GetDlgItem(g_preferences_window->window, IDC_USER_PREFERENCES);
    struct Run {
        const char *name;
        int key;
        int count;
    } runs[] = {{"keystroke (a character typed)", 'x', 200},
                {"page down (every row changes)", kCursesKeyPageDown, 100}};
    for (const Run &run : runs) {
        std::vector<double> handled, painted;
        for (int i = 0; i < run.count; i++) {
            double start = bench_wall_seconds();
            curses_push_key(&g_user_prefs_curses_window, run.key, 0);
            curses_editor_run_keys(&g_preferences_window->editor);
            double middle = bench_wall_seconds();
            UpdateWindow(pane);
            handled.push_back(middle - start);
            painted.push_back(bench_wall_seconds() - middle);
        }
        printf("%s: handled %.3f ms, repainted %.3f ms (medians of %d, pane %d x %d cells)\n", run.name,
               median(handled) * 1000, median(painted) * 1000, run.count, g_user_prefs_curses_window.rows,
               g_user_prefs_curses_window.columns);
    }
    preferences_window_free(g_preferences_window);
    g_preferences = nullptr;
    preference_store_destroy(&store);
    return 0;
}
