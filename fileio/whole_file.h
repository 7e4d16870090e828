// Whole-file reads and replacing saves: reading a small text file into one
// NUL-terminated buffer, and saving a new content so that a failed save leaves
// the old file whole (written beside it, then moved over it). Any thread; one
// call at a time per path.
#pragma once
#include <stdint.h>
#include <windows.h>

// The whole file at utf8_path read with a FileReader (mode, buffer_size,
// buffer_count as file_reader_open takes them) into a malloc'd buffer with a
// NUL after the bytes read; *byte_count (may be null) gets the bytes read. A
// file that does not open, or one too large to hold, yields an empty text.
// Null only when not even one byte could be allocated. free() the result.
// *error (may be null) gets 0 when the whole file was read, else why not: the
// reader's open_error (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND for a
// file that does not exist), ERROR_NOT_ENOUGH_MEMORY, or ERROR_READ_FAULT
// when fewer bytes came than the file holds.
char *file_read_whole_text(const char *utf8_path, int mode, int buffer_size, int buffer_count, int64_t *byte_count,
                           uint32_t *error = nullptr);

// Replaces the file at utf8_path with byte_count bytes: writes them to
// utf8_path + ".new", flushes that file to disk, then moves it over the old
// one. True only when every step succeeded. On failure the old file is as it
// was (a read-only or locked file is never touched) and the ".new" file is
// removed again.
bool file_replace_contents(const char *utf8_path, const void *data, int byte_count);

// The calls of file_replace_contents besides the file I/O seam's own
// (g_file_syscalls); tests swap entries to make a step fail and call
// whole_file_calls_restore() afterwards.
struct WholeFileCalls {
    DWORD(WINAPI *get_file_attributes_w)(LPCWSTR path);
    BOOL(WINAPI *flush_file_buffers)(HANDLE file);
    BOOL(WINAPI *move_file_ex_w)(LPCWSTR from, LPCWSTR to, DWORD flags);
    BOOL(WINAPI *delete_file_w)(LPCWSTR path);
};
extern WholeFileCalls g_whole_file_calls;
void whole_file_calls_restore();
