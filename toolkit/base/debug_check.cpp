// The failure path, the per-thread real-time mark and the user-interface
// thread mark behind DEBUG_CHECK.
#include "toolkit/base/debug_check.h"

#include <stdio.h>

#ifndef NDEBUG
static thread_local bool s_thread_is_realtime = false;
#endif

void debug_check_failed(const char *condition, const char *file, int line) {
    fprintf(stderr, "check failed: %s (%s:%d)\n", condition, file, line);
    fflush(stderr);
    // No abort(): in a windowed program it may show a dialog and wait.
    TerminateProcess(GetCurrentProcess(), 3);
    for (;;) {
    }
}

void debug_thread_set_realtime(bool realtime) {
#ifndef NDEBUG
    s_thread_is_realtime = realtime;
#else
    (void)realtime;
#endif
}

bool debug_thread_is_realtime() {
#ifndef NDEBUG
    return s_thread_is_realtime;
#else
    return false;
#endif
}

#ifndef NDEBUG
// Static construction runs on the process's main thread.
static volatile DWORD s_ui_thread_id = GetCurrentThreadId();
#endif

void debug_thread_set_ui() {
#ifndef NDEBUG
    s_ui_thread_id = GetCurrentThreadId();
#endif
}

bool debug_thread_is_ui() {
#ifndef NDEBUG
    return s_ui_thread_id == GetCurrentThreadId();
#else
    return true;
#endif
}
