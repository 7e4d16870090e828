// The window tests' X session helpers, where they need no display.
#include <gtest/gtest.h>

#include <windows.h>

#include "tests/toolkit/x_session.h"

namespace {

// Leaves one handle value in the stack below the caller's frame, as earlier
// calls leave theirs behind. Wine starts a Linux program without creating a
// process or thread handle and hands back whatever its own stack held in
// their place.
__attribute__((noinline)) void leave_on_stack(HANDLE value) {
    volatile HANDLE slots[16384];
    for (volatile HANDLE &slot : slots)
        slot = value;
}

bool is_open(HANDLE handle) {
    DWORD flags;
    return GetHandleInformation(handle, &flags) != 0;
}

// A command run on the Linux side closes no handle of this process: closing
// its standard output made a window test go silent and end with exit
// status 0 in the middle of a case.
TEST(XSessionTest, RunningACommandLeavesTheCallersHandlesOpen) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    const HANDLE kHandles[] = {event, output};
    for (HANDLE handle : kHandles) {
        if (!handle || handle == INVALID_HANDLE_VALUE || !is_open(handle))
            continue;
        for (int run = 0; run < 3; run++) {
            leave_on_stack(handle);
            EXPECT_TRUE(x_run_busy("true"));
            leave_on_stack(handle);
            std::string output_text;
            EXPECT_TRUE(x_run("echo ran", &output_text));
            EXPECT_EQ(output_text, "ran");
            EXPECT_TRUE(is_open(handle)) << "handle " << handle << ", run " << run;
        }
    }
    CloseHandle(event);
}

} // namespace
