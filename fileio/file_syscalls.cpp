// Default entries of the file I/O seam: thin wrappers over kernel32, so that
// the table is filled at load time (no constructor runs before other modules'
// global objects might read a file).
#include "fileio/file_syscalls.h"

static HANDLE WINAPI real_create_file_a(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                        DWORD disposition, DWORD flags, HANDLE template_file) {
    return CreateFileA(path, access, share, security, disposition, flags, template_file);
}

static HANDLE WINAPI real_create_file_w(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                        DWORD disposition, DWORD flags, HANDLE template_file) {
    return CreateFileW(path, access, share, security, disposition, flags, template_file);
}

// An OVERLAPPED's event handle with its lowest bit set keeps the finished
// read or write from being posted to an I/O completion port: none is ever
// bound to our files, and under Wine every such posting is one more server
// round trip, as many as the reads and writes themselves. The system reads
// the event handle only when the call starts, so the bit is set for the call
// alone; the handle's low bits name the same event.
template <typename Call> static BOOL call_without_port(LPOVERLAPPED overlapped, Call call) {
    if (!overlapped || !overlapped->hEvent)
        return call();
    HANDLE event = overlapped->hEvent;
    overlapped->hEvent = (HANDLE)((ULONG_PTR)event | 1);
    BOOL ok = call();
    DWORD error = GetLastError();
    overlapped->hEvent = event;
    SetLastError(error);
    return ok;
}

static BOOL WINAPI real_read_file(HANDLE file, LPVOID data, DWORD byte_count, LPDWORD bytes_read,
                                  LPOVERLAPPED overlapped) {
    return call_without_port(overlapped, [&] { return ReadFile(file, data, byte_count, bytes_read, overlapped); });
}

static BOOL WINAPI real_write_file(HANDLE file, LPCVOID data, DWORD byte_count, LPDWORD bytes_written,
                                   LPOVERLAPPED overlapped) {
    return call_without_port(overlapped, [&] { return WriteFile(file, data, byte_count, bytes_written, overlapped); });
}

static BOOL WINAPI real_get_overlapped_result(HANDLE file, LPOVERLAPPED overlapped, LPDWORD byte_count, BOOL wait) {
    return GetOverlappedResult(file, overlapped, byte_count, wait);
}

static DWORD WINAPI real_set_file_pointer(HANDLE file, LONG distance_low, PLONG distance_high, DWORD method) {
    return SetFilePointer(file, distance_low, distance_high, method);
}

static DWORD WINAPI real_get_file_size(HANDLE file, LPDWORD size_high) {
    return GetFileSize(file, size_high);
}

static HANDLE WINAPI real_create_event_a(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state,
                                         LPCSTR name) {
    return CreateEventA(security, manual_reset, initial_state, name);
}

static BOOL WINAPI real_reset_event(HANDLE event) {
    return ResetEvent(event);
}

static DWORD WINAPI real_wait_for_single_object(HANDLE object, DWORD milliseconds) {
    return WaitForSingleObject(object, milliseconds);
}

static BOOL WINAPI real_close_handle(HANDLE object) {
    return CloseHandle(object);
}

static constexpr FileSyscalls kRealFileSyscalls = {
    real_create_file_a,         real_create_file_w,          real_read_file,     real_write_file,
    real_get_overlapped_result, real_set_file_pointer,       real_get_file_size, real_create_event_a,
    real_reset_event,           real_wait_for_single_object, real_close_handle,
};

// constexpr source: constant initialisation, before any constructor runs.
FileSyscalls g_file_syscalls = kRealFileSyscalls;

bool file_syscalls_seek(HANDLE file, int64_t offset) {
    LONG high = (LONG)(offset >> 32);
    SetLastError(NO_ERROR);
    DWORD low = g_file_syscalls.set_file_pointer(file, (LONG)(DWORD)offset, &high, FILE_BEGIN);
    return low != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
}

void file_syscalls_restore() {
    g_file_syscalls = kRealFileSyscalls;
}
