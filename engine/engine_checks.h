// The engine's checks of its thread and lock rules (engine/threads.h), on the
// toolkit's DEBUG_CHECK and real-time mark (toolkit/debug_check.h): a Checked
// build stops at the first broken rule, Release compiles them away. The
// render callback carries the real-time mark; this adds the owner test of a
// critical section. Any thread.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "toolkit/base/debug_check.h"

// True when the calling thread holds lock: a critical section records the id
// of the thread that owns it.
inline bool engine_lock_held(const CRITICAL_SECTION *lock) {
    return (DWORD)(uintptr_t)lock->OwningThread == GetCurrentThreadId();
}
