// A worker thread head embedded in its owner: the one thread's id and handle,
// the flag that asks it to end, the lock it holds during each pass and the
// running flag. Started and stopped by the user-interface thread; the quit
// flag is read by the worker without a lock.
#pragma once
#include <stdint.h>
#include <windows.h>

#include <atomic>

// One thread's identifier and handle.
struct ThreadEntry {
    uint32_t thread_id;
    HANDLE handle;
};

// Holds exactly one entry while the thread runs, none otherwise.
struct WorkerThreadList {
    ThreadEntry entries[1];
    int32_t count;
};

struct WorkerThreads {
    WorkerThreadList thread_list;
    // Asks the thread to end after its current pass. Cleared only before the
    // thread is started, never by the thread, so an early stop is not lost.
    std::atomic<bool> quit;
    // Held by the thread for each pass (the disk I/O manager's disk_io_lock).
    CRITICAL_SECTION lock;
    bool running; // started and not yet stopped
};

// The Win32 and runtime calls of thread start, real by default; tests replace
// entries and call worker_threads_syscalls_restore().
struct WorkerThreadsSyscalls {
    uintptr_t (*begin_thread)(unsigned(__stdcall *proc)(void *), void *argument, unsigned *thread_id);
    BOOL(WINAPI *set_thread_priority)(HANDLE thread, int priority);
};
extern WorkerThreadsSyscalls g_worker_threads_syscalls;
void worker_threads_syscalls_restore();

// Empty list, flags clear, lock created.
void worker_threads_construct(WorkerThreads *head);
// Deletes the lock. The thread has been stopped.
void worker_threads_destroy(WorkerThreads *head);

// Clears quit, starts proc(argument) at once with the default stack, records
// its entry and gives it priority (a Windows thread priority value); sets
// running. False (nothing recorded, running stays clear) when the thread
// cannot be started.
bool worker_threads_start(WorkerThreads *head, unsigned(__stdcall *proc)(void *), void *argument, int priority);

// Sets quit, waits without a time limit for the thread to end, closes its
// handle, empties the list and clears running. A head without a thread only
// has its flags set.
void worker_threads_stop(WorkerThreads *head);
