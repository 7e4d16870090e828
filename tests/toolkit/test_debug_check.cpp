// Tests of the debug checks: on in the Checked build type, gone in Release.
#include <gtest/gtest.h>

#include <windows.h>

#include "toolkit/base/debug_check.h"

namespace {

#ifndef NDEBUG

// A failed check exits with code 3 and prints its condition text followed by the source file name;
// the parenthesis is escaped in the pattern.
TEST(DebugCheck, FailedCheckEndsTheProcessWithItsCondition) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int count = 0;
    DEBUG_CHECK(count == 0);
    EXPECT_EXIT(DEBUG_CHECK(count < 0), testing::ExitedWithCode(3), "check failed: count < 0 \\(.*test_debug_check");
}

// What read answers on a thread of its own.
bool answer_on_another_thread(bool (*read)()) {
    struct Call {
        bool (*read)();
        bool answer;
    } call = {read, true};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void *arg) -> DWORD {
            Call *c = (Call *)arg;
            c->answer = c->read();
            return 0;
        },
        &call, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    return call.answer;
}

TEST(DebugCheck, RealtimeMarkBelongsToOneThread) {
    EXPECT_FALSE(debug_thread_is_realtime());
    debug_thread_set_realtime(true);
    EXPECT_TRUE(debug_thread_is_realtime());
    // The mark set on this thread is not seen from the other thread, so the mark is per thread.
    EXPECT_FALSE(answer_on_another_thread(debug_thread_is_realtime)) << "another thread saw this thread's mark";
    debug_thread_set_realtime(false);
    EXPECT_FALSE(debug_thread_is_realtime());
}

TEST(DebugCheck, UiMarkIsTheMainThreadOnly) {
    EXPECT_TRUE(debug_thread_is_ui()) << "the thread that ran the static constructors";
    EXPECT_FALSE(answer_on_another_thread(debug_thread_is_ui))
        << "a worker thread passed for the user-interface thread";
    // Setting the mark again from the main thread keeps it set.
    debug_thread_set_ui();
    EXPECT_TRUE(debug_thread_is_ui());
}

// Reports its answer through the thread's exit code, 1 for owner and 0 otherwise.
DWORD WINAPI read_owner(void *owner) {
    return debug_lock_owner_is_current((const DebugLockOwner *)owner) ? 1 : 0;
}

TEST(DebugCheck, LockOwnerIsTheThreadThatSetIt) {
    DebugLockOwner owner;
    debug_lock_owner_clear(&owner);
    EXPECT_FALSE(debug_lock_owner_is_current(&owner));
    debug_lock_owner_set(&owner);
    EXPECT_TRUE(debug_lock_owner_is_current(&owner));
    HANDLE thread = CreateThread(nullptr, 0, read_owner, &owner, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    // Preset to 1, so if GetExitCodeThread fails the value reads as owner and the expectation
    // fails.
    DWORD other_is_owner = 1;
    GetExitCodeThread(thread, &other_is_owner);
    CloseHandle(thread);
    EXPECT_EQ(other_is_owner, 0u);
    debug_lock_owner_clear(&owner);
    EXPECT_FALSE(debug_lock_owner_is_current(&owner));
}

#else

// In Release the check does not evaluate its argument at all, the setters have no effect, and an
// owner that was never set still reads as current.
TEST(DebugCheck, ReleaseEvaluatesNothing) {
    int evaluated = 0;
    DEBUG_CHECK(++evaluated < 0);
    EXPECT_EQ(evaluated, 0);
    debug_thread_set_realtime(true);
    EXPECT_FALSE(debug_thread_is_realtime());
    DebugLockOwner owner;
    EXPECT_TRUE(debug_lock_owner_is_current(&owner));
}

#endif

} // namespace
