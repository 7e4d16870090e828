// Repaint cost of the main window with twelve loaded slots: 1,000 repaints
// of the whole window (every panel and the waveform view) and of the view
// alone, median and worst against the 50 ms budget, the view's full redraw
// of its picture and its update at a tick; then a minute of
// simulated playback (positions and times moving 20 times a second, the
// view on its own 50 ms timer) with the GDI and USER object counts and the
// private bytes at the start and the end, and the user-interface thread's
// share of one core. Needs a display: run under tests/with-xvfb.sh.
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/waveform_window.h"
#include "bench/bench_clock.h"
#include "tests/app/loaded_main_window.h"

static void pump_once() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

static void report(const char *what, std::vector<double> &ms) {
    std::sort(ms.begin(), ms.end());
    printf("%-34s median %.3f ms, worst %.3f ms (budget 50 ms, goal < 5 ms), %zu repaints\n", what, ms[ms.size() / 2],
           ms.back(), ms.size());
}

static void repaint_times(HWND window, UINT flags, const char *what) {
    std::vector<double> ms;
    for (int i = 0; i < 1000; i++) {
        loaded_main_window_advance(0.05);
        double start = bench_wall_seconds();
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | flags);
        ms.push_back((bench_wall_seconds() - start) * 1000.0);
        pump_once();
    }
    report(what, ms);
}

static void print_resources(const char *when) {
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof(memory);
    GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS *)&memory, sizeof(memory));
    // Wine answers 0 for the object counts and the private bytes; the
    // commit charge (PagefileUsage) and the working set stand in there.
    printf("%-6s GDI objects %lu, USER objects %lu, private bytes %llu, commit %llu, working set %llu\n", when,
           GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS),
           (unsigned long long)memory.PrivateUsage, (unsigned long long)memory.PagefileUsage,
           (unsigned long long)memory.WorkingSetSize);
}

static void CALLBACK advance_timer(HWND, UINT, UINT_PTR, DWORD) {
    loaded_main_window_advance(0.05);
}

int main(int argc, char **argv) {
    int seconds = argc > 1 ? atoi(argv[1]) : 60;
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    if (!loaded_main_window_open(std::string(folder) + "\\bench_panels_data\\",
                                 "Z:" + std::string(VORN_PROGRAM_DIR) + "/")) {
        fprintf(stderr, "the main window did not open\n");
        loaded_main_window_close();
        return 1;
    }
    repaint_times(g_main_window->window, RDW_ALLCHILDREN, "whole main window");
    repaint_times(loaded_waveform_view(), 0, "waveform view alone");
    // The view's own drawing without the copies to the screen.
    std::vector<double> ms;
    RECT client;
    GetClientRect(loaded_waveform_view(), &client);
    for (int i = 0; i < 1000; i++) {
        loaded_main_window_advance(0.05);
        double start = bench_wall_seconds();
        waveform_draw_all(&g_waveform_window->renderer, client.right);
        ms.push_back((bench_wall_seconds() - start) * 1000.0);
    }
    report("waveform picture drawing alone", ms);
    // What a tick of the view's timer draws: the moved position lines of
    // the rows in view.
    ms.clear();
    for (int i = 0; i < 1000; i++) {
        loaded_main_window_advance(0.05);
        RECT changed[WAVEFORM_MAX_CHANGED];
        int pos = waveform_scroll_pos();
        double start = bench_wall_seconds();
        waveform_update_picture(&g_waveform_window->renderer, client.right, pos, pos + client.bottom, changed);
        ms.push_back((bench_wall_seconds() - start) * 1000.0);
    }
    report("waveform picture update per tick", ms);

    print_resources("start");
    UINT_PTR timer = SetTimer(nullptr, 0, 50, advance_timer);
    double wall_start = bench_wall_seconds(), cpu_start = bench_thread_cpu_seconds();
    while (bench_wall_seconds() - wall_start < seconds) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        pump_once();
    }
    double wall = bench_wall_seconds() - wall_start, cpu = bench_thread_cpu_seconds() - cpu_start;
    KillTimer(nullptr, timer);
    print_resources("end");
    printf("user-interface thread over %.0f s of playback: %.1f%% of one core\n", wall, 100.0 * cpu / wall);
    loaded_main_window_close();
    return 0;
}
