// Checks of the invariants the comments state (a lock held where a function
// requires it, the audio thread never allocating or taking a feeder lock, a
// count never below zero), on in the Checked build type (NDEBUG off) and
// compiled away in Release. A failed check prints the condition, file and
// line to stderr and ends the process at once (exit status 3), so a test
// under Wine fails instead of hanging on a message box. Any thread.
#pragma once
#include <windows.h>

#ifdef NDEBUG
#define DEBUG_CHECK(condition) ((void)0)
#else
#define DEBUG_CHECK(condition) ((condition) ? (void)0 : debug_check_failed(#condition, __FILE__, __LINE__))
#endif

// Prints "check failed: <condition> (<file>:<line>)" and terminates.
[[noreturn]] void debug_check_failed(const char *condition, const char *file, int line);

// The real-time mark: the audio output's thread sets it around its callback;
// code that must never run there (allocation, a feeder lock) checks
// DEBUG_CHECK(!debug_thread_is_realtime()). Always false in Release.
void debug_thread_set_realtime(bool realtime);
bool debug_thread_is_realtime();

// The user-interface mark: the thread that ran the static constructors (the
// process's main thread, which runs every window) is the user-interface
// thread unless debug_thread_set_ui moves the mark to the calling thread.
// Code that must run there checks DEBUG_CHECK(debug_thread_is_ui()). Always
// true in Release.
void debug_thread_set_ui();
bool debug_thread_is_ui();

// Which thread holds a lock that cannot tell (an SRWLOCK): the holder sets
// the owner right after acquiring and clears it right before releasing, and
// a function that requires the lock checks
// DEBUG_CHECK(debug_lock_owner_is_current(&owner)). Empty in Release.
struct DebugLockOwner {
#ifndef NDEBUG
    volatile DWORD thread_id; // 0 when not held
#endif
};
inline void debug_lock_owner_set(DebugLockOwner *owner) {
#ifndef NDEBUG
    owner->thread_id = GetCurrentThreadId();
#endif
}
inline void debug_lock_owner_clear(DebugLockOwner *owner) {
#ifndef NDEBUG
    owner->thread_id = 0;
#endif
}
inline bool debug_lock_owner_is_current(const DebugLockOwner *owner) {
#ifndef NDEBUG
    return owner->thread_id == GetCurrentThreadId();
#else
    return true;
#endif
}
