// Clocks shared by the benchmarks: wall time and the calling thread's CPU time.
// Outside Windows only the wall clock exists: bench_resampler is also built
// natively, to set the filters' speed beside Wine's (README).
#pragma once
#include <stdint.h>

#ifndef _WIN32
#include <time.h>

inline double bench_wall_seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}
#else
#include <windows.h>

inline double bench_wall_seconds() {
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return (double)counter.QuadPart / (double)frequency.QuadPart;
}

inline double bench_filetime_seconds(const FILETIME &t) {
    return (double)(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime) * 1e-7;
}

// Kernel plus user time of the calling thread. Wine counts it in 10 ms steps,
// so a run must last seconds for the figure to mean anything.
inline double bench_thread_cpu_seconds() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    return bench_filetime_seconds(kernel) + bench_filetime_seconds(user);
}

// Kernel plus user time of the whole process, every thread.
inline double bench_process_cpu_seconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return bench_filetime_seconds(kernel) + bench_filetime_seconds(user);
}

// Kernel time alone of the whole process, every thread: system calls, page
// faults and the page cache's copies of what is written.
inline double bench_process_kernel_seconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return bench_filetime_seconds(kernel);
}
#endif
