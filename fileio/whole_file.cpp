// Whole-file reads and replacing saves.
//
// A save never writes into the file it replaces: the new content goes to a
// sibling "<name>.new" in the same folder (so the final move is a rename on
// one volume), is flushed, and only then moved over the old name with
// MOVEFILE_REPLACE_EXISTING. A crash or a full disk while writing leaves the
// old file as it was and at worst a stray ".new" file, which the next save
// truncates. A read-only target is refused before anything is written:
// Windows refuses to replace it anyway, and Wine, running as a privileged
// user, might not.
#include "fileio/whole_file.h"

#include <stdlib.h>
#include <string.h>

#include "fileio/file_reader.h"
#include "fileio/file_syscalls.h"
#include "fileio/file_writer.h"
#include "toolkit/base/wide_path.h"

static DWORD WINAPI real_get_file_attributes_w(LPCWSTR path) {
    return GetFileAttributesW(path);
}

static BOOL WINAPI real_flush_file_buffers(HANDLE file) {
    return FlushFileBuffers(file);
}

static BOOL WINAPI real_move_file_ex_w(LPCWSTR from, LPCWSTR to, DWORD flags) {
    return MoveFileExW(from, to, flags);
}

static BOOL WINAPI real_delete_file_w(LPCWSTR path) {
    return DeleteFileW(path);
}

WholeFileCalls g_whole_file_calls = {real_get_file_attributes_w, real_flush_file_buffers, real_move_file_ex_w,
                                     real_delete_file_w};

void whole_file_calls_restore() {
    g_whole_file_calls.get_file_attributes_w = real_get_file_attributes_w;
    g_whole_file_calls.flush_file_buffers = real_flush_file_buffers;
    g_whole_file_calls.move_file_ex_w = real_move_file_ex_w;
    g_whole_file_calls.delete_file_w = real_delete_file_w;
}

char *file_read_whole_text(const char *utf8_path, int mode, int buffer_size, int buffer_count, int64_t *byte_count,
                           uint32_t *error) {
    FileReader reader;
    file_reader_open(&reader, utf8_path, mode, buffer_size, buffer_count);
    uint32_t failure = reader.open_error;
    int64_t size = file_reader_get_size(&reader);
    char *text = nullptr;
    if (size > 0 && (uint64_t)size < SIZE_MAX)
        text = (char *)malloc((size_t)size + 1);
    if (!text) {
        if (size > 0 && failure == NO_ERROR)
            failure = ERROR_NOT_ENOUGH_MEMORY;
        size = 0;
        text = (char *)malloc(1);
    }
    int64_t total = 0;
    if (text) {
        // The reader counts in int, so a large file is read in chunks.
        while (total < size) {
            int64_t left = size - total;
            int chunk = (int)(left < (1 << 30) ? left : (1 << 30));
            int got = file_reader_read(&reader, text + total, chunk);
            if (got <= 0)
                break;
            total += got;
        }
        text[total] = '\0';
        if (total < size && failure == NO_ERROR)
            failure = ERROR_READ_FAULT;
    } else if (failure == NO_ERROR) {
        failure = ERROR_NOT_ENOUGH_MEMORY;
    }
    file_reader_close(&reader);
    if (byte_count)
        *byte_count = total;
    if (error)
        *error = failure;
    return text;
}

// Writes all bytes to path (created or truncated) and flushes them. False
// when the file did not open or any byte or the flush failed.
static bool write_and_flush(const char *utf8_path, const void *data, int byte_count) {
    FileWriter writer;
    // Mode 0: each WriteFile's count comes back, so a short write is seen.
    file_writer_open(&writer, utf8_path, 0, 8192, 1, 1);
    bool ok = writer.handle != INVALID_HANDLE_VALUE;
    int done = 0;
    while (ok && done < byte_count) {
        int wrote = file_writer_write(&writer, (const char *)data + done, byte_count - done);
        if (wrote <= 0)
            ok = false;
        done += wrote > 0 ? wrote : 0;
    }
    if (ok)
        ok = g_whole_file_calls.flush_file_buffers(writer.handle) != 0;
    file_writer_close(&writer);
    return ok;
}

bool file_replace_contents(const char *utf8_path, const void *data, int byte_count) {
    if (!utf8_path || !*utf8_path || byte_count < 0)
        return false;
    size_t path_length = strlen(utf8_path);
    char *new_path = (char *)malloc(path_length + 5);
    if (!new_path)
        return false;
    memcpy(new_path, utf8_path, path_length);
    memcpy(new_path + path_length, ".new", 5);

    WidePath target, source;
    bool ok = wide_path_construct(&target, utf8_path);
    ok = wide_path_construct(&source, new_path) && ok;
    if (ok) {
        DWORD attributes = g_whole_file_calls.get_file_attributes_w(target.text);
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
            ok = false;
    }
    bool attempted = false;
    if (ok) {
        attempted = true;
        ok = write_and_flush(new_path, data, byte_count) &&
             g_whole_file_calls.move_file_ex_w(source.text, target.text,
                                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    // Whatever part of the new file exists is removed; after a good move
    // there is none left.
    if (!ok && attempted)
        g_whole_file_calls.delete_file_w(source.text);
    wide_path_destroy(&source);
    wide_path_destroy(&target);
    free(new_path);
    return ok;
}
