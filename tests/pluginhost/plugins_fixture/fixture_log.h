// Test plug-ins report what happens to them through the function
// "fixture_log" that the test executable exports; absent, nothing is logged.
#pragma once
#include <windows.h>
#include <stdio.h>
#include <string.h>

typedef void (*FixtureLogFunction)(const char *event);

static inline void fixture_log(const char *event) {
    FixtureLogFunction log = (FixtureLogFunction)(void *)GetProcAddress(GetModuleHandleW(nullptr), "fixture_log");
    if (log)
        log(event);
}

// "<what>:<file name of module>", e.g. "entry:a.dll".
static inline void fixture_log_module(const char *what, HMODULE module) {
    char path[MAX_PATH * 4] = "";
    GetModuleFileNameA(module, path, sizeof path);
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    char event[MAX_PATH * 4 + 32];
    snprintf(event, sizeof event, "%s:%s", what, name);
    fixture_log(event);
}

// Logs "attach:<name>" when the DLL is mapped, so tests see that every
// library loads before the first entry runs.
#define FIXTURE_LOG_ATTACH()                                                                                           \
    extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {                                           \
        if (reason == DLL_PROCESS_ATTACH)                                                                              \
            fixture_log_module("attach", module);                                                                      \
        return TRUE;                                                                                                   \
    }
