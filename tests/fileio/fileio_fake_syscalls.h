// Test seam for the file reader and writer: replaces g_file_syscalls with
// recording versions over the real calls that can make overlapped I/O pend,
// abort, fail or come up short, and that check every unbuffered read and
// write for sector alignment. Single-threaded tests only.
#pragma once
#include <windows.h>
#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

struct FakeIoOptions {
    int sector_bytes = 4096;         // alignment demanded of address, size and offset without the system cache
    bool overlapped_pending = false; // every overlapped read and write reports ERROR_IO_PENDING
    int polls_before_done = 0;       // non-waiting GetOverlappedResult answers "incomplete" this often per I/O
    int short_read_divisor = 0;      // above 1: reads ask the system for 1/divisor of the bytes (at least 1)
    // 1-based ordinals of calls to fault, per kind of call.
    std::set<int> fail_read_issue;      // ReadFile fails at once with ERROR_READ_FAULT
    std::set<int> fail_read_completion; // overlapped ReadFile pends, then fails with ERROR_READ_FAULT
    std::set<int> abort_write; // overlapped WriteFile pends, then ends with ERROR_OPERATION_ABORTED (nothing written)
    std::set<int> fail_write;  // WriteFile fails at once with ERROR_DISK_FULL (nothing written)
    std::set<int> fail_event;  // CreateEventA returns null
};

struct FakeIoRecord {
    bool is_write;
    HANDLE file;
    bool overlapped;
    int64_t offset;
    DWORD byte_count;
    const void *data;
};

struct FakeCreateRecord {
    bool wide;
    std::string ansi_path;
    std::wstring wide_path;
    DWORD access;
    DWORD share;
    DWORD flags;
    bool succeeded;
};

// One entry per call of interest, in order: "read", "write", "wait" (for a
// fake I/O: GetOverlappedResult with wait or WaitForSingleObject), "poll",
// "close-file", "close-event", "seek".
struct FakeCallRecord {
    std::string kind;
    HANDLE handle;
    int64_t offset; // of the I/O waited for or issued; -1 otherwise
};

struct FakeIoState {
    FakeIoOptions options;
    std::vector<FakeIoRecord> io;
    std::vector<FakeCreateRecord> creates;
    std::vector<FakeCallRecord> calls;
    std::vector<std::string> violations; // alignment, reuse and close-in-flight faults found
    int read_calls = 0;
    int write_calls = 0;
    int event_calls = 0;
    int events_open = 0;
    int files_open = 0;
    int seek_calls = 0;
    int size_calls = 0;
};

// Installs the fake with these options (resetting all records); the
// destructor puts the real calls back.
class FakeIoScope {
public:
    explicit FakeIoScope(const FakeIoOptions &options = FakeIoOptions());
    ~FakeIoScope();
    FakeIoState &state();
};

FakeIoState &fake_io_state();
// Number of fake overlapped I/Os issued and not yet completed.
int fake_io_in_flight();
