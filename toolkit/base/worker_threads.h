// Worker threads: start one thread through the runtime's thread start, ask
// it to end by a flag and wait for it. One implementation for every worker
// of the program (disk I/O, media library, the two feeders). Started and
// stopped by the user-interface thread; the quit flag is read by the worker
// without a lock.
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

// A thread head embedded in its owner: the list, the quit flag, the lock the
// thread holds during each pass and the running flag.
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

// The two steps every worker shares, on a bare list and quit flag (the
// feeders keep theirs as separate fields). Start: clears quit, starts
// proc(argument) at once with the default stack, records its entry and gives
// it priority (a Windows thread priority value); false (nothing recorded)
// when the thread cannot be started. Stop: sets quit, waits without a time
// limit for the thread to end, closes its handle and empties the list; a list
// without a thread only gets quit set.
bool worker_thread_start(WorkerThreadList *list, std::atomic<bool> *quit, unsigned(__stdcall *proc)(void *),
                         void *argument, int priority);
void worker_thread_stop(WorkerThreadList *list, std::atomic<bool> *quit);

// Empty list, flags clear, lock created.
void worker_threads_construct(WorkerThreads *head);
// Deletes the lock. The thread has been stopped.
void worker_threads_destroy(WorkerThreads *head);
// worker_thread_start on the head; sets running when the thread started.
bool worker_threads_start(WorkerThreads *head, unsigned(__stdcall *proc)(void *), void *argument, int priority);
// worker_thread_stop on the head; clears running.
void worker_threads_stop(WorkerThreads *head);
