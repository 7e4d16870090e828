// The Win32 calls the file reader and writer make, behind one table of
// function pointers whose defaults are the real calls. Tests swap entries in
// to force pending, aborted, failed or short I/O and to check alignment, then
// call file_syscalls_restore(). Program code never changes the table.
#pragma once
#include <stdint.h>
#include <windows.h>

struct FileSyscalls {
    HANDLE(WINAPI *create_file_a)
    (LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
     HANDLE template_file);
    HANDLE(WINAPI *create_file_w)
    (LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
     HANDLE template_file);
    BOOL(WINAPI *read_file)(HANDLE file, LPVOID data, DWORD byte_count, LPDWORD bytes_read, LPOVERLAPPED overlapped);
    BOOL(WINAPI *write_file)
    (HANDLE file, LPCVOID data, DWORD byte_count, LPDWORD bytes_written, LPOVERLAPPED overlapped);
    BOOL(WINAPI *get_overlapped_result)(HANDLE file, LPOVERLAPPED overlapped, LPDWORD byte_count, BOOL wait);
    DWORD(WINAPI *set_file_pointer)(HANDLE file, LONG distance_low, PLONG distance_high, DWORD method);
    DWORD(WINAPI *get_file_size)(HANDLE file, LPDWORD size_high);
    HANDLE(WINAPI *create_event_a)(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state, LPCSTR name);
    BOOL(WINAPI *reset_event)(HANDLE event); // not needed by the reader and writer; kept for operations others add
    DWORD(WINAPI *wait_for_single_object)(HANDLE object, DWORD milliseconds);
    BOOL(WINAPI *close_handle)(HANDLE object);
};

// Read by every reader and writer of this module (one copy per program or
// plug-in DLL). Error codes travel through the thread's last-error value, so
// a replacement reports a failure with SetLastError before returning.
extern FileSyscalls g_file_syscalls;

// Puts the real calls back into every entry.
void file_syscalls_restore();

// Moves a handle's file pointer to offset bytes from the start through
// g_file_syscalls.set_file_pointer. True on success: a low word of
// 0xFFFFFFFF is a valid result too, so only the last-error value tells a
// failure apart.
bool file_syscalls_seek(HANDLE file, int64_t offset);
