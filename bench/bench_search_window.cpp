// The search window over 100,000 rows: vorn.db filled through the library's
// insert statement, the real window made from its template, and for a common
// and a rare text the time from Enter (search_window_run_query) to the list
// filled with every result row, median of 20. Needs a display: run it under
// tests/with-xvfb.sh.
#include <stdio.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/window_classes.h"
#include "bench/bench_clock.h"
#include "bench/library_bench_rows.h"
#include "library/library_search.h"
#include "app/search_window.h"
#include "prefs/app_folders.h"
#include "toolkit/base/win32_utf8.h"

#include <commctrl.h>

static const int kRounds = 20;

static void pump_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

int main() {
    std::string data = library_bench_data_folder("vorn-bench-window-");
    utf8_string_set(&g_ini_path, (data + "vorn.ini").c_str());

    LibrarySearch search;
    library_search_construct(&search);
    g_library_search = &search;
    double fill_seconds = 0;
    if (!library_search_open() || !library_bench_fill(search.db, &fill_seconds)) {
        fprintf(stderr, "cannot fill %svorn.db\n", data.c_str());
        return 1;
    }
    InitCommonControls();
    register_window_classes(GetModuleHandleW(nullptr));
    search_window_open(nullptr);
    if (!g_search_window) {
        fprintf(stderr, "cannot open the search window\n");
        return 1;
    }
    pump_messages();
    printf("search window over %d rows, Enter to list filled, median of %d, limit %d\n", kLibraryBenchRowCount, kRounds,
           search.row_limit);
    for (const char *text : {"love", "Quixotic", "absent term", "a", "zq"}) {
        set_window_text_utf8(g_search_window->edit, text);
        std::vector<double> times;
        for (int round = 0; round < kRounds; round++) {
            double start = bench_wall_seconds();
            search_window_run_query();
            times.push_back(bench_wall_seconds() - start);
            pump_messages();
        }
        std::sort(times.begin(), times.end());
        int rows = (int)SendMessageW(g_search_window->list, LVM_GETITEMCOUNT, 0, 0);
        printf("  %-12s %8.2f ms  %4d rows listed\n", text, times[kRounds / 2] * 1000, rows);
    }
    search_window_free(g_search_window);
    library_search_destroy(&search);
    g_library_search = nullptr;
    DeleteFileA((data + "vorn.db").c_str());
    DeleteFileA((data + "vorn.ini").c_str());
    RemoveDirectoryA(data.c_str());
    return 0;
}
