// Checks of the engine's thread and lock rules (engine/threads.h), as plain
// asserts: a build with assertions on stops at the first broken rule, a
// release build compiles them away. Any thread.
#pragma once
#include <assert.h>
#include <stdint.h>
#include <windows.h>

// True when the calling thread holds lock: a critical section records the id
// of the thread that owns it.
inline bool engine_lock_held(const CRITICAL_SECTION *lock) {
    return (DWORD)(uintptr_t)lock->OwningThread == GetCurrentThreadId();
}

#ifdef NDEBUG
inline void engine_audio_thread_enter() {}
inline void engine_audio_thread_leave() {}
inline bool engine_on_audio_thread() {
    return false;
}
#else
// Mark the calling thread as the audio thread for the span of one render
// callback; engine_on_audio_thread answers for the calling thread.
void engine_audio_thread_enter();
void engine_audio_thread_leave();
bool engine_on_audio_thread();
#endif
