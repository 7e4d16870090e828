// File reader.
//
// Synchronous modes (-1, 0 and below) read through one buffer of
// buffer_count x buffer_size bytes when that is at least 8192, else straight
// into the caller's memory. The buffer holds the file range that starts
// buffer_read_pos bytes before `position` and is buffered_bytes long, so a
// position change inside it costs no file access. Mode -1 opens without the
// system cache, which wants every read's address, size and file offset on a
// sector boundary: refills start at offsets rounded down to 8192 and skip the
// bytes before the position.
//
// Overlapped modes (1, 2 and above) keep up to buffer_count reads in flight.
// Every ReadBuffer lies in exactly one list: empty (ready to issue), pending
// (issued, oldest first) or full (completed, oldest first). read_ahead_pos is
// where the next read goes; a read call copies from full buffers while they
// cover the position and issues at most one read per pass of its loop, plus
// one before it returns.
//
// An event needs no ResetEvent before its buffer's next read: ReadFile and
// WriteFile set the OVERLAPPED's event to nonsignalled before they start, and
// under Wine each ResetEvent is one more server round trip (about a third
// of an overlapped 64 KiB read).
//
// The first synchronous refill after open or a position change reads the
// whole buffer, a half, a quarter or an eighth of it, as g_first_fill_counter
// selects, so that many readers starting together do not all ask for the
// same large amount. Without the system cache the shortened size is rounded
// up to a whole 8192 again: 9 blocks shifted right by 3 would otherwise ask
// for 9216 bytes, which unbuffered reads refuse.
#include "fileio/file_reader.h"

#include <string.h>
#include <stdlib.h>

#include "fileio/file_syscalls.h"
#include "toolkit/base/wide_path.h"

int g_first_fill_counter = 0;

static const int kBlockBytes = 8192;
// Largest buffer whose size still fits the int32 counters, rounded to 8192.
static const int64_t kMaxBufferBytes = 0x7FFFE000;

static bool reader_is_overlapped(const FileReader *reader) {
    return reader->mode >= kReadModeOverlappedUnbuffered;
}

static int64_t buffer_offset(const ReadBuffer *buffer) {
    return ((int64_t)buffer->overlapped.OffsetHigh << 32) | buffer->overlapped.Offset;
}

static void buffer_set_offset(ReadBuffer *buffer, int64_t offset) {
    buffer->overlapped.Offset = (DWORD)offset;
    buffer->overlapped.OffsetHigh = (DWORD)(offset >> 32);
}

// The size as GetFileSize reports it, without an error check (the shared-write
// re-reads do not check either: a growing file only ever gets longer).
static void reader_refresh_size(FileReader *reader) {
    DWORD high = 0;
    DWORD low = g_file_syscalls.get_file_size(reader->handle, &high);
    reader->file_size = ((int64_t)high << 32) | low;
}

// The size at open: 0 when the query fails or the size is not sensible.
static int64_t reader_query_size(HANDLE handle) {
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = g_file_syscalls.get_file_size(handle, &high);
    if ((LONG)high < 0)
        return 0;
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return 0;
    return ((int64_t)high << 32) | low;
}

static HANDLE reader_create_file(const char *ansi_path, const wchar_t *wide_path, DWORD share, DWORD flags) {
    if (wide_path)
        return g_file_syscalls.create_file_w(wide_path, GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
    return g_file_syscalls.create_file_a(ansi_path, GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

// A file someone holds open for writing refuses read-only sharing; it is
// opened again allowing writers, and its size is then re-read on every use.
static HANDLE reader_create_file_shared(FileReader *reader, const char *ansi_path, const wchar_t *wide_path,
                                        DWORD flags) {
    HANDLE handle = reader_create_file(ansi_path, wide_path, FILE_SHARE_READ, flags);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
        handle = reader_create_file(ansi_path, wide_path, FILE_SHARE_READ | FILE_SHARE_WRITE, flags);
        if (handle != INVALID_HANDLE_VALUE)
            reader->shared_write = true;
    }
    return handle;
}

// Creates the ReadBuffers over the aligned block. False when memory or an
// event could not be had; what was made is then in empty_buffers.
static bool reader_create_buffers(FileReader *reader, int64_t buffer_bytes, int64_t buffer_count) {
    if (!byte_block_allocate(&reader->sync_buffer, (size_t)(buffer_bytes * buffer_count), kBlockBytes))
        return false;
    reader->buffers = (ReadBuffer *)calloc((size_t)buffer_count, sizeof(ReadBuffer));
    if (!reader->buffers)
        return false;
    reader->buffer_size = (int32_t)buffer_bytes;
    for (int64_t i = 0; i < buffer_count; i++) {
        ReadBuffer *buffer = &reader->buffers[i];
        buffer->bytes_read = 0;
        buffer->data = reader->sync_buffer.data + i * buffer_bytes;
        buffer->overlapped.hEvent = g_file_syscalls.create_event_a(nullptr, TRUE, TRUE, nullptr);
        if (!buffer->overlapped.hEvent)
            return false;
        buffer_list_append(&reader->empty_buffers, buffer);
        reader->buffer_count++;
    }
    return true;
}

void file_reader_open(FileReader *reader, const char *utf8_path, int mode, int buffer_size, int buffer_count) {
    byte_block_init(&reader->sync_buffer);
    reader->buffered_bytes = 0;
    reader->buffer_read_pos = 0;
    reader->position = 0;
    reader->read_ahead_pos = 0;
    reader->file_size = 0;
    reader->handle = INVALID_HANDLE_VALUE;
    reader->mode = mode;
    reader->buffer_size = 0;
    buffer_list_init(&reader->empty_buffers);
    buffer_list_init(&reader->pending_buffers);
    buffer_list_init(&reader->full_buffers);
    reader->shared_write = false;
    reader->first_fill = true;
    reader->read_error = false;
    reader->buffer_count = 0;
    reader->refill_bytes = 0;
    reader->buffers = nullptr;
    reader->open_error = ERROR_INVALID_PARAMETER;

    int64_t buffer_bytes = buffer_size > 0 ? ((int64_t)buffer_size + kBlockBytes - 1) / kBlockBytes * kBlockBytes : 0;
    int64_t count = buffer_count > 0 ? buffer_count : 0;
    int64_t total_bytes = buffer_bytes * count;
    bool has_buffer = total_bytes >= kBlockBytes;

    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (mode == kReadModeSyncUnbuffered && has_buffer)
        flags |= FILE_FLAG_NO_BUFFERING;
    else if (mode == kReadModeOverlappedUnbuffered)
        flags |= FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING;
    else if (mode >= kReadModeOverlappedCached)
        flags |= FILE_FLAG_OVERLAPPED;

    if (!utf8_path)
        return;
    // Unlike the writer, a failed wide open tries the ANSI form as well. The
    // wide call's error is the one kept: the ANSI form of a name may well
    // name no file at all.
    DWORD error = NO_ERROR;
    HANDLE handle = wide_else_ansi_call(
        utf8_path, kWideTextPath,
        [&](const wchar_t *wide_path) {
            HANDLE wide_handle = reader_create_file_shared(reader, nullptr, wide_path, flags);
            if (wide_handle != INVALID_HANDLE_VALUE)
                return wide_handle;
            error = GetLastError();
            return reader_create_file_shared(reader, utf8_path, nullptr, flags);
        },
        [&](const char *ansi_path) { return reader_create_file_shared(reader, ansi_path, nullptr, flags); });
    if (handle == INVALID_HANDLE_VALUE) {
        if (error == NO_ERROR)
            error = GetLastError();
        reader->open_error = error != NO_ERROR ? error : ERROR_OPEN_FAILED;
        return;
    }
    reader->handle = handle;
    reader->file_size = reader_query_size(handle);

    // A reader without the memory it was asked for would read nothing (or,
    // without the system cache, into unaligned memory): it reports not open.
    bool ready = true;
    if (reader_is_overlapped(reader))
        ready = has_buffer && buffer_bytes <= kMaxBufferBytes && reader_create_buffers(reader, buffer_bytes, count);
    else if (has_buffer)
        ready = total_bytes <= kMaxBufferBytes &&
                byte_block_allocate(&reader->sync_buffer, (size_t)total_bytes, kBlockBytes);
    if (!ready) {
        file_reader_close(reader);
        reader->open_error = ERROR_NOT_ENOUGH_MEMORY;
        return;
    }
    reader->open_error = NO_ERROR;
    if (!reader_is_overlapped(reader) && has_buffer)
        reader->refill_bytes = (int32_t)total_bytes;
}

bool file_reader_is_open(const FileReader *reader) {
    return reader->handle != INVALID_HANDLE_VALUE;
}

bool file_reader_file_missing(const FileReader *reader) {
    return !file_reader_is_open(reader) &&
           (reader->open_error == ERROR_FILE_NOT_FOUND || reader->open_error == ERROR_PATH_NOT_FOUND);
}

static int reader_read_buffered(FileReader *reader, unsigned char *dst, int len) {
    int copied = 0;
    for (;;) {
        int available = reader->buffered_bytes - reader->buffer_read_pos;
        int take = len - copied < available ? len - copied : available;
        if (take > 0) {
            memcpy(dst + copied, reader->sync_buffer.data + reader->buffer_read_pos, (size_t)take);
            reader->buffer_read_pos += take;
            reader->position += take;
            copied += take;
        }
        if (copied == len)
            return len;

        reader->buffered_bytes = 0;
        reader->buffer_read_pos = 0;
        int refill_bytes = reader->refill_bytes;
        if (reader->first_fill) {
            reader->first_fill = false;
            int block_count = refill_bytes / kBlockBytes;
            if (block_count > 1) {
                int shift = block_count <= 7 ? (g_first_fill_counter & 1) : (g_first_fill_counter & 3);
                refill_bytes >>= shift;
                if (reader->mode == kReadModeSyncUnbuffered)
                    refill_bytes = (refill_bytes + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
            }
            g_first_fill_counter++;
        }
        if (reader->mode == kReadModeSyncUnbuffered && reader->position % kBlockBytes != 0) {
            int64_t aligned = reader->position - reader->position % kBlockBytes;
            LONG high = (LONG)(aligned >> 32);
            g_file_syscalls.set_file_pointer(reader->handle, (LONG)(DWORD)aligned, &high, FILE_BEGIN);
            reader->buffer_read_pos = (int32_t)(reader->position % kBlockBytes);
        }
        DWORD bytes_read = 0;
        if (!g_file_syscalls.read_file(reader->handle, reader->sync_buffer.data, (DWORD)refill_bytes, &bytes_read,
                                       nullptr) ||
            bytes_read == 0 || (int64_t)bytes_read <= reader->buffer_read_pos)
            return copied;
        reader->buffered_bytes = (int32_t)bytes_read;
    }
}

int file_reader_read(FileReader *reader, void *dst, int len) {
    if (reader->shared_write)
        reader_refresh_size(reader);
    if (reader->handle == INVALID_HANDLE_VALUE || len < 1)
        return 0;
    if (reader_is_overlapped(reader))
        return file_reader_read_overlapped(reader, dst, len);
    if (reader->refill_bytes == 0) {
        DWORD bytes_read = 0;
        if (!g_file_syscalls.read_file(reader->handle, dst, (DWORD)len, &bytes_read, nullptr))
            return 0;
        reader->position += bytes_read;
        return (int)bytes_read;
    }
    return reader_read_buffered(reader, (unsigned char *)dst, len);
}

int file_reader_pump_reads(FileReader *reader) {
    while (ReadBuffer *buffer = reader->pending_buffers.first) {
        if (buffer->bytes_read == 0) {
            DWORD bytes_read = 0;
            if (!g_file_syscalls.get_overlapped_result(reader->handle, &buffer->overlapped, &bytes_read, FALSE))
                break;
            buffer->bytes_read = (int32_t)bytes_read;
        }
        buffer_list_remove(&reader->pending_buffers, buffer);
        buffer_list_append(&reader->full_buffers, buffer);
    }
    if (!reader->empty_buffers.last)
        return 0;
    if (reader->read_ahead_pos < reader->position)
        reader->read_ahead_pos = reader->position;
    if (reader->mode == kReadModeOverlappedUnbuffered)
        reader->read_ahead_pos -= reader->read_ahead_pos % kBlockBytes;
    if (reader->read_ahead_pos >= reader->file_size)
        return 0;

    ReadBuffer *buffer = reader->empty_buffers.last;
    buffer_set_offset(buffer, reader->read_ahead_pos);
    reader->read_ahead_pos += reader->buffer_size;
    DWORD bytes_read = 0;
    if (g_file_syscalls.read_file(reader->handle, buffer->data, (DWORD)reader->buffer_size, &bytes_read,
                                  &buffer->overlapped)) {
        if (bytes_read == 0)
            return 1;
        buffer->bytes_read = (int32_t)bytes_read;
    } else if (GetLastError() == ERROR_IO_PENDING) {
        buffer->bytes_read = 0;
    } else {
        return 1;
    }
    buffer_list_remove(&reader->empty_buffers, buffer);
    buffer_list_append(&reader->pending_buffers, buffer);
    return 0;
}

static bool reader_pending_covers(const FileReader *reader, int64_t pos) {
    for (const ReadBuffer *buffer = reader->pending_buffers.first; buffer; buffer = buffer->next) {
        int64_t offset = buffer_offset(buffer);
        if (offset <= pos && pos < offset + reader->buffer_size)
            return true;
    }
    return false;
}

// Moves the oldest read in flight to full_buffers, waiting for it when needed;
// a read that failed or delivered nothing goes back to empty_buffers and
// counts as one error.
static int reader_wait_oldest(FileReader *reader) {
    ReadBuffer *buffer = buffer_list_remove_first(&reader->pending_buffers);
    if (buffer->bytes_read != 0) {
        buffer_list_append(&reader->full_buffers, buffer);
        return 0;
    }
    DWORD bytes_read = 0;
    if (g_file_syscalls.get_overlapped_result(reader->handle, &buffer->overlapped, &bytes_read, TRUE) &&
        bytes_read != 0) {
        buffer->bytes_read = (int32_t)bytes_read;
        buffer_list_append(&reader->full_buffers, buffer);
        return 0;
    }
    buffer->bytes_read = 0;
    buffer_list_append(&reader->empty_buffers, buffer);
    return 1;
}

int file_reader_read_overlapped(FileReader *reader, void *dst, int len) {
    if (reader->position + len > reader->file_size)
        len = reader->file_size - reader->position < 0 ? 0 : (int)(reader->file_size - reader->position);
    if (len < 1)
        return 0;
    unsigned char *out = (unsigned char *)dst;
    int errors = reader->read_error ? 1 : 0;
    int copied = 0;
    int64_t restarted_at = -1; // where this call last moved read_ahead_pos to the position
    for (;;) {
        while (ReadBuffer *buffer = reader->full_buffers.first) {
            int64_t offset = buffer_offset(buffer);
            if (reader->position < offset || reader->position >= offset + buffer->bytes_read) {
                buffer_list_remove(&reader->full_buffers, buffer);
                buffer_list_append(&reader->empty_buffers, buffer);
                continue;
            }
            if (copied == len)
                break;
            int64_t available = offset + buffer->bytes_read - reader->position;
            int take = len - copied < available ? len - copied : (int)available;
            memcpy(out + copied, buffer->data + (reader->position - offset), (size_t)take);
            reader->position += take;
            copied += take;
        }
        if (copied < len && reader->read_ahead_pos != reader->position &&
            !reader_pending_covers(reader, reader->position)) {
            // Twice at the same place with nothing copied in between: the read
            // issued there completed without reaching the position, so the
            // file is shorter than its size said (a writer truncated it under
            // shared write). Mode 1 would re-read the same aligned block for
            // ever; what was copied is all there is for now.
            if (restarted_at == reader->position)
                return copied;
            restarted_at = reader->position;
            reader->read_ahead_pos = reader->position;
        }
        errors += file_reader_pump_reads(reader);
        if (copied == len)
            break;
        if (reader->pending_buffers.first && !reader->full_buffers.first)
            errors += reader_wait_oldest(reader);
        if (!reader->pending_buffers.first && !reader->full_buffers.first)
            break;
        if (errors) {
            reader->read_error = true;
            return copied;
        }
    }
    if (errors)
        reader->read_error = true;
    else
        file_reader_pump_reads(reader);
    return copied;
}

int64_t file_reader_get_size(FileReader *reader) {
    if (reader->handle == INVALID_HANDLE_VALUE)
        return 0;
    if (reader->shared_write)
        reader_refresh_size(reader);
    return reader->file_size;
}

int64_t file_reader_get_position(const FileReader *reader) {
    return reader->handle == INVALID_HANDLE_VALUE ? -1 : reader->position;
}

bool file_reader_set_position(FileReader *reader, int64_t pos) {
    reader->read_error = false;
    if (reader->handle == INVALID_HANDLE_VALUE)
        return false;
    if (reader->shared_write)
        reader_refresh_size(reader);
    if (pos > reader->file_size)
        pos = reader->file_size;
    if (pos < 0)
        pos = 0;
    if (pos == reader->position)
        return true;
    int64_t old_position = reader->position;
    reader->position = pos;

    if (reader_is_overlapped(reader)) {
        // Reads in flight and full buffers stay: the next read call drops
        // those that do not cover the new position.
        if (pos > reader->read_ahead_pos || !reader->full_buffers.first ||
            pos < buffer_offset(reader->full_buffers.first))
            reader->read_ahead_pos = pos;
        return true;
    }
    if (reader->refill_bytes != 0) {
        int64_t buffer_start = old_position - reader->buffer_read_pos;
        if (pos >= buffer_start && pos < buffer_start + reader->buffered_bytes) {
            reader->buffer_read_pos += (int32_t)(pos - old_position);
            return true;
        }
        reader->buffered_bytes = 0;
        reader->buffer_read_pos = 0;
    }
    reader->first_fill = true;
    return file_syscalls_seek(reader->handle, pos);
}

static void reader_free_buffer_list(BufferList<ReadBuffer> *list, bool wait_first) {
    while (ReadBuffer *buffer = buffer_list_remove_first(list)) {
        if (!buffer->overlapped.hEvent)
            continue;
        // The system still writes into the data and the OVERLAPPED of a read
        // in flight: neither may go before it has finished.
        if (wait_first)
            g_file_syscalls.wait_for_single_object(buffer->overlapped.hEvent, INFINITE);
        g_file_syscalls.close_handle(buffer->overlapped.hEvent);
        buffer->overlapped.hEvent = nullptr;
    }
}

void file_reader_close(FileReader *reader) {
    reader_free_buffer_list(&reader->empty_buffers, false);
    reader_free_buffer_list(&reader->full_buffers, false);
    reader_free_buffer_list(&reader->pending_buffers, true);
    if (reader->handle != INVALID_HANDLE_VALUE) {
        g_file_syscalls.close_handle(reader->handle);
        reader->handle = INVALID_HANDLE_VALUE;
    }
    byte_block_free(&reader->sync_buffer);
    free(reader->buffers);
    reader->buffers = nullptr;
    reader->buffer_count = 0;
    reader->refill_bytes = 0;
    reader->buffered_bytes = 0;
    reader->buffer_read_pos = 0;
}
