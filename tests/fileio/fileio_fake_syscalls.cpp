// Recording fake of the file I/O seam (see fileio_fake_syscalls.h).
//
// A fake "pending" I/O is carried out for real when it is issued, its result
// is kept, the event is reset and the caller sees ERROR_IO_PENDING. The
// result is handed out by GetOverlappedResult (after polls_before_done
// non-waiting polls) and the event is set again when someone waits for it.
#include "tests/fileio/fileio_fake_syscalls.h"

#include <stdio.h>

#include "fileio/file_syscalls.h"

namespace {

// The kept result of one fake pending I/O, stored in g_ops under its OVERLAPPED. polls_left counts
// down non-waiting polls, and completed turns true once the result is handed out or waited for.
// The entry stays until the OVERLAPPED is issued again or its file or event is closed.
struct FakeOp {
    HANDLE file;
    HANDLE event;
    BOOL ok;
    DWORD byte_count;
    DWORD error;
    int polls_left;
    bool completed;
    int64_t offset;
};

FakeIoState g_state;
// The call table in place when the scope was installed. Every fake forwards to it, so the real I/O
// still happens underneath.
FileSyscalls g_real;
std::map<OVERLAPPED *, FakeOp> g_ops;
// Handle sets filled only from successful creates. fake_close_handle uses them to tell events from
// files, and record_io uses g_unbuffered to pick which handles get the sector checks.
std::set<HANDLE> g_events;
std::set<HANDLE> g_files;
std::set<HANDLE> g_unbuffered;

// Joins the two 32-bit halves. For example, OffsetHigh 1 and Offset 16 give 4294967312.
int64_t overlapped_offset(const OVERLAPPED *overlapped) {
    return ((int64_t)overlapped->OffsetHigh << 32) | overlapped->Offset;
}

// Moving zero bytes from FILE_CURRENT reads the position without changing it. This goes straight
// to SetFilePointerEx, not through the seam, so it adds no "seek" record. If the call fails, 0 is
// returned.
int64_t current_file_pointer(HANDLE file) {
    LARGE_INTEGER zero = {}, position = {};
    SetFilePointerEx(file, zero, &position, FILE_CURRENT);
    return position.QuadPart;
}

// snprintf truncates the message to 159 characters.
void violation(const char *what, int64_t value) {
    char text[160];
    snprintf(text, sizeof(text), "%s (%lld)", what, (long long)value);
    g_state.violations.push_back(text);
}

// Runs before any fault or real call, so a read or write that is made to fail is still logged. The
// offset of a synchronous call is the file pointer before it moves.
void record_io(bool is_write, HANDLE file, const void *data, DWORD byte_count, OVERLAPPED *overlapped) {
    int64_t offset = overlapped ? overlapped_offset(overlapped) : current_file_pointer(file);
    g_state.io.push_back({is_write, file, overlapped != nullptr, offset, byte_count, data});
    g_state.calls.push_back({is_write ? "write" : "read", file, offset});
    if (g_unbuffered.count(file)) {
        int64_t sector = g_state.options.sector_bytes;
        const char *name = is_write ? "unbuffered write" : "unbuffered read";
        // For example, with 4096-byte sectors, a buffer at an address 512 bytes past a sector
        // boundary is reported with value 512.
        if ((uintptr_t)data % sector != 0)
            violation((std::string(name) + ": unaligned address").c_str(), (int64_t)(uintptr_t)data % sector);
        if (byte_count % sector != 0)
            violation((std::string(name) + ": size not whole sectors").c_str(), byte_count);
        if (offset % sector != 0)
            violation((std::string(name) + ": unaligned offset").c_str(), offset);
    }
    // Issuing with an OVERLAPPED discards the result kept behind it. Issuing again before that
    // result was collected is reported as a reuse violation.
    if (overlapped) {
        auto it = g_ops.find(overlapped);
        if (it != g_ops.end()) {
            if (!it->second.completed)
                violation("OVERLAPPED reused while its I/O is in flight", offset);
            g_ops.erase(it);
        }
    }
}

// Leaves a finished result behind the OVERLAPPED and tells the caller it pends.
BOOL make_pending(HANDLE file, OVERLAPPED *overlapped, BOOL ok, DWORD byte_count, DWORD error, LPDWORD out_count) {
    // polls_left and offset are fixed at issue time, so changing the options later does not affect
    // I/Os already pending.
    FakeOp op = {file,  overlapped->hEvent,           ok, byte_count, error, g_state.options.polls_before_done,
                 false, overlapped_offset(overlapped)};
    // The event stays unsignalled until fake_get_overlapped_result or fake_wait_for_single_object
    // sets it, just as for an I/O that really has not finished.
    if (overlapped->hEvent)
        ResetEvent(overlapped->hEvent);
    g_ops[overlapped] = op;
    if (out_count)
        *out_count = 0;
    // The caller sees a pending I/O even when the real result is already known, or is a fault.
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

// Runs a real overlapped I/O to its end.
template <typename Call>
BOOL run_to_end(HANDLE file, OVERLAPPED *overlapped, DWORD *byte_count, DWORD *error, Call call) {
    // The real call reuses the caller's OVERLAPPED. If the system itself pends, the real
    // GetOverlappedResult waits for it, so the data is in place before make_pending runs.
    BOOL ok = call(byte_count);
    if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = g_real.get_overlapped_result(file, overlapped, byte_count, TRUE);
    *error = ok ? 0 : GetLastError();
    return ok;
}

HANDLE record_create(HANDLE handle, bool wide, const char *ansi, const wchar_t *wide_path, DWORD access, DWORD share,
                     DWORD flags) {
    // The error from the real create is saved and put back afterwards, so the bookkeeping in
    // between cannot change what the caller reads from GetLastError.
    DWORD error = GetLastError();
    // Null paths are stored as empty strings. succeeded mirrors whether a handle came back.
    FakeCreateRecord record = {
        wide, ansi ? ansi : "", wide_path ? wide_path : L"", access, share, flags, handle != INVALID_HANDLE_VALUE};
    g_state.creates.push_back(record);
    if (handle != INVALID_HANDLE_VALUE) {
        g_files.insert(handle);
        g_state.files_open++;
        if (flags & FILE_FLAG_NO_BUFFERING)
            g_unbuffered.insert(handle);
    }
    SetLastError(error);
    return handle;
}

HANDLE WINAPI fake_create_file_a(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE template_file) {
    HANDLE handle = g_real.create_file_a(path, access, share, security, disposition, flags, template_file);
    return record_create(handle, false, path, nullptr, access, share, flags);
}

HANDLE WINAPI fake_create_file_w(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE template_file) {
    HANDLE handle = g_real.create_file_w(path, access, share, security, disposition, flags, template_file);
    return record_create(handle, true, nullptr, path, access, share, flags);
}

// One read or write: fails at once, pends towards a failure, pends towards
// the real result, or goes straight to the real call. real(count) performs it.
template <typename RealCall>
BOOL fake_transfer(HANDLE file, LPOVERLAPPED overlapped, LPDWORD out_count, bool fail_now, DWORD fail_now_error,
                   bool fail_later, DWORD fail_later_error, RealCall real) {
    if (fail_now) {
        if (out_count)
            *out_count = 0;
        SetLastError(fail_now_error);
        return FALSE;
    }
    // Completion faults apply only to overlapped calls. A synchronous call whose ordinal is listed
    // goes to the real call unchanged.
    fail_later = fail_later && overlapped;
    // An overlapped call is held pending only when overlapped_pending is set or a completion fault
    // is due. Otherwise the real call's own result, pending or not, reaches the caller.
    if (!overlapped || (!g_state.options.overlapped_pending && !fail_later))
        return real(out_count);
    // An injected completion fault never touches the file and reports 0 bytes.
    if (fail_later)
        return make_pending(file, overlapped, FALSE, 0, fail_later_error, out_count);
    DWORD count = 0, error = 0;
    BOOL ok = run_to_end(file, overlapped, &count, &error, real);
    return make_pending(file, overlapped, ok, count, error, out_count);
}

BOOL WINAPI fake_read_file(HANDLE file, LPVOID data, DWORD byte_count, LPDWORD bytes_read, LPOVERLAPPED overlapped) {
    // The ordinal is counted before any fault check, so the 1-based sets in FakeIoOptions line up
    // with every ReadFile call, faulted or not.
    int ordinal = ++g_state.read_calls;
    record_io(false, file, data, byte_count, overlapped);
    const FakeIoOptions &options = g_state.options;
    DWORD ask = byte_count;
    // Example: 4096 bytes with divisor 3 asks for 1365. 2 bytes with divisor 4 gives 0, which is
    // raised to 1. The record still holds the caller's full byte_count.
    if (options.short_read_divisor > 1 && ask > 1)
        ask = ask / options.short_read_divisor > 0 ? ask / options.short_read_divisor : 1;
    return fake_transfer(file, overlapped, bytes_read, options.fail_read_issue.count(ordinal) != 0, ERROR_READ_FAULT,
                         options.fail_read_completion.count(ordinal) != 0, ERROR_READ_FAULT,
                         [&](DWORD *n) { return g_real.read_file(file, data, ask, n, overlapped); });
}

BOOL WINAPI fake_write_file(HANDLE file, LPCVOID data, DWORD byte_count, LPDWORD bytes_written,
                            LPOVERLAPPED overlapped) {
    int ordinal = ++g_state.write_calls;
    record_io(true, file, data, byte_count, overlapped);
    const FakeIoOptions &options = g_state.options;
    return fake_transfer(file, overlapped, bytes_written, options.fail_write.count(ordinal) != 0, ERROR_DISK_FULL,
                         options.abort_write.count(ordinal) != 0, ERROR_OPERATION_ABORTED,
                         [&](DWORD *n) { return g_real.write_file(file, data, byte_count, n, overlapped); });
}

// OVERLAPPEDs this fake never kept go to the real call. Example: with polls_before_done 2, the
// first two non-waiting calls return ERROR_IO_INCOMPLETE and the third returns the result. A
// waiting call skips any polls left.
BOOL WINAPI fake_get_overlapped_result(HANDLE file, LPOVERLAPPED overlapped, LPDWORD byte_count, BOOL wait) {
    auto it = g_ops.find(overlapped);
    if (it == g_ops.end())
        return g_real.get_overlapped_result(file, overlapped, byte_count, wait);
    FakeOp &op = it->second;
    if (!op.completed && !wait && op.polls_left > 0) {
        op.polls_left--;
        g_state.calls.push_back({"poll", file, op.offset});
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    // A "wait" is logged only the first time. Later calls on a completed op return the same result
    // without a record.
    if (wait && !op.completed)
        g_state.calls.push_back({"wait", file, op.offset});
    if (op.event)
        SetEvent(op.event);
    // The result stays behind the OVERLAPPED, as the system's does, until
    // the next I/O is issued with it.
    op.completed = true;
    FakeOp result = op;
    // The byte count is written even when the kept result is a failure.
    if (byte_count)
        *byte_count = result.byte_count;
    if (!result.ok) {
        SetLastError(result.error);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI fake_set_file_pointer(HANDLE file, LONG distance_low, PLONG distance_high, DWORD method) {
    g_state.seek_calls++;
    // Seeks are logged with offset -1 because no I/O offset applies.
    g_state.calls.push_back({"seek", file, -1});
    return g_real.set_file_pointer(file, distance_low, distance_high, method);
}

DWORD WINAPI fake_get_file_size(HANDLE file, LPDWORD size_high) {
    g_state.size_calls++;
    return g_real.get_file_size(file, size_high);
}

HANDLE WINAPI fake_create_event_a(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
    // Counted before the fault check, so ordinals cover failed creates too. A faulted call never
    // reaches the real CreateEventA.
    int ordinal = ++g_state.event_calls;
    if (g_state.options.fail_event.count(ordinal)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HANDLE event = g_real.create_event_a(security, manual_reset, initial_state, name);
    if (event) {
        g_events.insert(event);
        g_state.events_open++;
    }
    return event;
}

BOOL WINAPI fake_reset_event(HANDLE event) {
    return g_real.reset_event(event);
}

DWORD WINAPI fake_wait_for_single_object(HANDLE object, DWORD milliseconds) {
    // Every unfinished fake I/O on this event is completed and the event is set first. Otherwise
    // the real wait would block on an event that make_pending reset. This happens whatever the
    // timeout.
    for (auto &entry : g_ops) {
        FakeOp &op = entry.second;
        if (op.event == object && !op.completed) {
            g_state.calls.push_back({"wait", op.file, op.offset});
            op.completed = true;
            SetEvent(op.event);
        }
    }
    return g_real.wait_for_single_object(object, milliseconds);
}

BOOL WINAPI fake_close_handle(HANDLE object) {
    bool is_event = g_events.count(object) != 0;
    bool is_file = g_files.count(object) != 0;
    // Entries tied to the handle as file or as event are dropped, whether finished or not. Only
    // unfinished ones are reported as violations.
    for (auto it = g_ops.begin(); it != g_ops.end();) {
        FakeOp &op = it->second;
        if (!op.completed && op.file == object)
            violation("file handle closed with I/O in flight", op.offset);
        if (!op.completed && op.event == object)
            violation("event closed with its I/O in flight", op.offset);
        if (op.event == object || op.file == object)
            it = g_ops.erase(it);
        else
            ++it;
    }
    // Any handle not tracked as an event, including untracked ones, is logged as "close-file". The
    // open counters change only for tracked handles.
    g_state.calls.push_back({is_event ? "close-event" : "close-file", object, -1});
    if (is_event) {
        g_events.erase(object);
        g_state.events_open--;
    }
    if (is_file) {
        g_files.erase(object);
        g_unbuffered.erase(object);
        g_state.files_open--;
    }
    return g_real.close_handle(object);
}

} // namespace

FakeIoScope::FakeIoScope(const FakeIoOptions &options) {
    // g_real copies g_file_syscalls as it stands after file_syscalls_restore. All records and
    // handle sets then start empty.
    file_syscalls_restore();
    g_real = g_file_syscalls;
    g_state = FakeIoState();
    g_state.options = options;
    g_ops.clear();
    g_events.clear();
    g_files.clear();
    g_unbuffered.clear();
    // Positional initialisation, so the order must match the member order of FileSyscalls.
    g_file_syscalls = {fake_create_file_a,         fake_create_file_w,          fake_read_file,     fake_write_file,
                       fake_get_overlapped_result, fake_set_file_pointer,       fake_get_file_size, fake_create_event_a,
                       fake_reset_event,           fake_wait_for_single_object, fake_close_handle};
}

// g_state is left as it is, so records can still be read through fake_io_state after the scope
// ends, until the next scope resets them.
FakeIoScope::~FakeIoScope() {
    file_syscalls_restore();
    g_ops.clear();
}

FakeIoState &FakeIoScope::state() {
    return g_state;
}

// Returns the same global as FakeIoScope::state, without needing the scope object.
FakeIoState &fake_io_state() {
    return g_state;
}

// Completed results stay in g_ops, so only entries not yet completed are counted.
int fake_io_in_flight() {
    int count = 0;
    for (const auto &entry : g_ops)
        count += entry.second.completed ? 0 : 1;
    return count;
}
