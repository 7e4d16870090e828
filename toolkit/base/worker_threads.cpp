// Worker threads: start one thread through the runtime's thread start, stop
// it by flag and wait. The quit flag is cleared only here, before the thread
// exists, so a stop asked before the thread's first pass is not lost.
#include "toolkit/base/worker_threads.h"

#include <process.h>

// Runs proc at once with the default stack. A result of 0 means the thread did not start. Any
// other value is a handle that worker_thread_stop later closes.
static uintptr_t real_begin_thread(unsigned(__stdcall *proc)(void *), void *argument, unsigned *thread_id) {
    return _beginthreadex(nullptr, 0, proc, argument, 0, thread_id);
}

// The table that worker_threads_syscalls_restore copies back after tests swap entries.
static const WorkerThreadsSyscalls kRealSyscalls = {real_begin_thread, SetThreadPriority};

WorkerThreadsSyscalls g_worker_threads_syscalls = kRealSyscalls;

void worker_threads_syscalls_restore() {
    g_worker_threads_syscalls = kRealSyscalls;
}

bool worker_thread_start(WorkerThreadList *list, std::atomic<bool> *quit, unsigned(__stdcall *proc)(void *),
                         void *argument, int priority) {
    // Cleared before begin_thread, because the new thread may read quit at once. A stop set after
    // this point survives to the thread's first check.
    quit->store(false);
    unsigned thread_id = 0;
    uintptr_t handle = g_worker_threads_syscalls.begin_thread(proc, argument, &thread_id);
    // On failure the list keeps count 0, so a later stop only sets quit.
    if (handle == 0)
        return false;
    ThreadEntry *entry = &list->entries[0];
    entry->thread_id = thread_id;
    entry->handle = (HANDLE)handle;
    list->count = 1;
    // The result is ignored. If this fails the thread still runs, at its starting priority.
    g_worker_threads_syscalls.set_thread_priority(entry->handle, priority);
    return true;
}

void worker_thread_stop(WorkerThreadList *list, std::atomic<bool> *quit) {
    quit->store(true);
    for (int32_t i = 0; i < list->count; i++) {
        ThreadEntry *entry = &list->entries[i];
        // This blocks until proc returns, so proc must check quit between passes.
        WaitForSingleObject(entry->handle, INFINITE);
        CloseHandle(entry->handle);
        entry->handle = nullptr;
        entry->thread_id = 0;
    }
    list->count = 0;
}

void worker_threads_construct(WorkerThreads *head) {
    head->thread_list.count = 0;
    head->thread_list.entries[0].thread_id = 0;
    head->thread_list.entries[0].handle = nullptr;
    head->quit = false;
    InitializeCriticalSection(&head->lock);
    head->running = false;
}

void worker_threads_destroy(WorkerThreads *head) {
    // No thread handle is closed here; worker_threads_stop must have run first.
    DeleteCriticalSection(&head->lock);
}

bool worker_threads_start(WorkerThreads *head, unsigned(__stdcall *proc)(void *), void *argument, int priority) {
    head->running = worker_thread_start(&head->thread_list, &head->quit, proc, argument, priority);
    return head->running;
}

void worker_threads_stop(WorkerThreads *head) {
    worker_thread_stop(&head->thread_list, &head->quit);
    head->running = false;
}
