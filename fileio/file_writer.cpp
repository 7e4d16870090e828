// File writer.
//
// Stored mode 0 hands every write straight to WriteFile. The buffered modes
// (1 and 3) copy into the first of free_buffers; a full buffer is submitted
// as one overlapped write at `position` and waits in pending_buffers (oldest
// first) while the caller fills the next free one. A write takes back the
// oldest finished buffer without waiting when none is free, waits for the
// oldest only when max_buffers writes are in flight, and otherwise grows the
// pool, so there are never more than max(min_buffers, max_buffers) buffers.
// A buffer lies in at most one list; while being submitted it lies in none.
//
// Stored mode 3 writes without the system cache: buffer sizes, addresses and
// offsets are whole 4096-byte sectors. A last, partial buffer is padded to
// its sector's end with what the file holds there (zeros past its end), so
// the file ends on a multiple of 4096 and is never truncated to the data.
// Events are not reset by hand before reuse: ReadFile and WriteFile do that
// themselves when they start (see file_reader.cpp).
// A write the system aborted is issued again at the same offset; any other
// failure loses its data (the positions still count it) and sets the
// writer's sticky error, which callers ask with file_writer_failed.
#include "fileio/file_writer.h"

#include <stdlib.h>
#include <string.h>

#include "fileio/file_syscalls.h"
#include "toolkit/base/wide_path.h"

static const int kSectorBytes = 4096;
// Largest buffer size that fits int32, rounded down to a whole sector.
static const int64_t kMaxBufferBytes = 0x7FFFF000;

static void overlapped_set_offset(OVERLAPPED *overlapped, int64_t offset) {
    overlapped->Offset = (DWORD)offset;
    overlapped->OffsetHigh = (DWORD)(offset >> 32);
}

bool write_buffer_construct(WriteBuffer *buffer, int size) {
    buffer->file_offset = 0;
    buffer->used = 0;
    buffer->size = size;
    memset(&buffer->overlapped, 0, sizeof(buffer->overlapped));
    buffer->prev = nullptr;
    buffer->next = nullptr;
    byte_block_init(&buffer->block);
    buffer->data = nullptr;
    if (size < 1 || !byte_block_allocate(&buffer->block, (size_t)size, kSectorBytes))
        return false;
    buffer->data = buffer->block.data;
    buffer->overlapped.hEvent = g_file_syscalls.create_event_a(nullptr, TRUE, TRUE, nullptr);
    if (!buffer->overlapped.hEvent) {
        byte_block_free(&buffer->block);
        buffer->data = nullptr;
        return false;
    }
    return true;
}

// A heap WriteBuffer of the writer's buffer size, or null.
static WriteBuffer *writer_create_buffer(FileWriter *writer) {
    WriteBuffer *buffer = (WriteBuffer *)malloc(sizeof(WriteBuffer));
    if (buffer && !write_buffer_construct(buffer, writer->buffer_size)) {
        free(buffer);
        buffer = nullptr;
    }
    return buffer;
}

void write_buffer_list_free(BufferList<WriteBuffer> *list) {
    while (WriteBuffer *buffer = list->last) {
        buffer_list_remove(list, buffer);
        if (buffer->overlapped.hEvent)
            g_file_syscalls.close_handle(buffer->overlapped.hEvent);
        byte_block_free(&buffer->block);
        free(buffer);
    }
}

static HANDLE writer_create_file(const char *utf8_path, DWORD access, DWORD flags) {
    return wide_else_ansi_call(
        utf8_path, kWideTextPath,
        [&](const wchar_t *wide_path) {
            return g_file_syscalls.create_file_w(wide_path, access, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, flags,
                                                 nullptr);
        },
        [&](const char *ansi_path) {
            return g_file_syscalls.create_file_a(ansi_path, access, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, flags,
                                                 nullptr);
        });
}

void file_writer_open(FileWriter *writer, const char *utf8_path, int mode, int buffer_size, int min_buffers,
                      int max_buffers) {
    writer->position = 0;
    writer->max_position = 0;
    writer->handle = INVALID_HANDLE_VALUE;
    writer->mode = 0;
    writer->buffer_size = 0;
    writer->min_buffers = 0;
    writer->max_buffers = 0;
    buffer_list_init(&writer->free_buffers);
    buffer_list_init(&writer->pending_buffers);
    byte_block_init(&writer->scratch_sector);
    writer->failed = true; // until a file is open
    if (!utf8_path)
        return;

    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED;
    int64_t size = buffer_size;
    if (mode == kWriteModeDirect) {
        access = GENERIC_WRITE;
        flags = FILE_ATTRIBUTE_NORMAL;
    } else if (mode == kWriteModeUnbuffered) {
        writer->mode = kWriteModeUnbuffered;
        flags |= FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH;
        size = size < kSectorBytes ? kSectorBytes : (size + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
    } else {
        writer->mode = kWriteModeCached;
        if (mode >= kWriteModeWriteThrough)
            flags |= FILE_FLAG_WRITE_THROUGH;
        // A buffer that holds nothing would never fill: the write loop
        // would spin. It gets one sector instead.
        if (size < 1)
            size = kSectorBytes;
    }
    if (size > kMaxBufferBytes)
        size = kMaxBufferBytes;

    writer->handle = writer_create_file(utf8_path, access, flags);
    writer->failed = writer->handle == INVALID_HANDLE_VALUE;
    if (writer->mode == kWriteModeDirect || writer->handle == INVALID_HANDLE_VALUE)
        return;
    writer->buffer_size = (int32_t)size;
    writer->min_buffers = min_buffers;
    writer->max_buffers = max_buffers;
    // Without memory for them the pool simply starts smaller; writes grow it.
    for (int i = 0; i < min_buffers; i++) {
        WriteBuffer *buffer = writer_create_buffer(writer);
        if (!buffer)
            break;
        buffer_list_append(&writer->free_buffers, buffer);
    }
    if (writer->mode == kWriteModeUnbuffered)
        byte_block_allocate(&writer->scratch_sector, kSectorBytes, kSectorBytes);
}

// Stored mode 3: pads a partial last sector with the bytes the file holds
// from there on (zeros where it holds none), so the write covers whole sectors.
static void writer_pad_last_sector(FileWriter *writer, WriteBuffer *buffer) {
    int remainder = buffer->used % kSectorBytes;
    int pad_bytes = kSectorBytes - remainder;
    unsigned char *scratch = writer->scratch_sector.data;
    if (!scratch) {
        memset(buffer->data + buffer->used, 0, (size_t)pad_bytes);
        buffer->used += pad_bytes;
        return;
    }
    memset(scratch, 0, kSectorBytes);
    overlapped_set_offset(&buffer->overlapped, buffer->file_offset + buffer->used - remainder);
    DWORD bytes_read = 0;
    if (!g_file_syscalls.read_file(writer->handle, scratch, kSectorBytes, &bytes_read, &buffer->overlapped) &&
        GetLastError() == ERROR_IO_PENDING)
        g_file_syscalls.wait_for_single_object(buffer->overlapped.hEvent, INFINITE);
    memcpy(buffer->data + buffer->used, scratch + remainder, (size_t)pad_bytes);
    buffer->used += pad_bytes;
}

bool file_writer_submit(FileWriter *writer, WriteBuffer *buffer, bool advance) {
    if (!buffer || buffer->used < 1)
        return false;
    if (advance) {
        buffer->file_offset = writer->position;
        writer->position += buffer->used;
        if (writer->max_position < writer->position)
            writer->max_position = writer->position;
    }
    if (writer->mode == kWriteModeUnbuffered && buffer->used % kSectorBytes != 0)
        writer_pad_last_sector(writer, buffer);
    overlapped_set_offset(&buffer->overlapped, buffer->file_offset);
    DWORD bytes_written = 0;
    if (g_file_syscalls.write_file(writer->handle, buffer->data, (DWORD)buffer->used, &bytes_written,
                                   &buffer->overlapped)) {
        if (bytes_written < (DWORD)buffer->used)
            writer->failed = true;
    } else if (GetLastError() == ERROR_IO_PENDING) {
        buffer_list_append(&writer->pending_buffers, buffer);
        return true;
    } else {
        writer->failed = true;
    }
    buffer->used = 0;
    return false;
}

// Submits the buffer being filled (the first free one) at `position`; it
// stays first in free_buffers when its write did not stay in flight.
static void writer_submit_current(FileWriter *writer) {
    WriteBuffer *buffer = buffer_list_remove_first(&writer->free_buffers);
    if (buffer && !file_writer_submit(writer, buffer, true))
        buffer_list_prepend(&writer->free_buffers, buffer);
}

// Issues an aborted write again at its offset; back to free_buffers when
// that does not stay in flight.
static void writer_reissue(FileWriter *writer, WriteBuffer *buffer) {
    if (!file_writer_submit(writer, buffer, false))
        buffer_list_append(&writer->free_buffers, buffer);
}

// Takes back the oldest write in flight when it has finished, without waiting.
static void writer_collect_oldest(FileWriter *writer) {
    WriteBuffer *buffer = writer->pending_buffers.first;
    DWORD byte_count = 0;
    if (g_file_syscalls.get_overlapped_result(writer->handle, &buffer->overlapped, &byte_count, FALSE)) {
        buffer_list_remove(&writer->pending_buffers, buffer);
        if (byte_count < (DWORD)buffer->used)
            writer->failed = true;
        buffer->used = 0;
        buffer_list_append(&writer->free_buffers, buffer);
    } else if (GetLastError() == ERROR_OPERATION_ABORTED) {
        buffer_list_remove(&writer->pending_buffers, buffer);
        writer_reissue(writer, buffer);
    }
}

int file_writer_write(FileWriter *writer, const void *data, int len) {
    if (writer->handle == INVALID_HANDLE_VALUE || len < 1)
        return 0;
    if (writer->mode == kWriteModeDirect) {
        DWORD bytes_written = 0;
        if (!g_file_syscalls.write_file(writer->handle, data, (DWORD)len, &bytes_written, nullptr) ||
            bytes_written < (DWORD)len)
            writer->failed = true;
        writer->position += bytes_written;
        if (writer->max_position < writer->position)
            writer->max_position = writer->position;
        return (int)bytes_written;
    }
    const unsigned char *bytes = (const unsigned char *)data;
    int taken = 0;
    while (taken < len) {
        if (!writer->free_buffers.first && writer->pending_buffers.first)
            writer_collect_oldest(writer);
        if (!writer->free_buffers.first) {
            if (writer->pending_buffers.count >= writer->max_buffers)
                file_writer_drain(writer, false);
            if (!writer->free_buffers.first) {
                WriteBuffer *buffer = writer_create_buffer(writer);
                if (buffer) {
                    buffer_list_append(&writer->free_buffers, buffer);
                } else if (writer->pending_buffers.first) {
                    // Out of memory: wait for a buffer to come back instead.
                    file_writer_drain(writer, false);
                    continue;
                } else {
                    writer->failed = true; // no buffer at all: the rest is lost
                    break;
                }
            }
        }
        WriteBuffer *buffer = writer->free_buffers.first;
        int room = buffer->size - buffer->used;
        int take = len - taken < room ? len - taken : room;
        memcpy(buffer->data + buffer->used, bytes + taken, (size_t)take);
        buffer->used += take;
        taken += take;
        if (buffer->used >= buffer->size)
            writer_submit_current(writer);
    }
    return taken;
}

void file_writer_drain(FileWriter *writer, bool flush_current) {
    if (flush_current)
        writer_submit_current(writer);
    while (WriteBuffer *buffer = buffer_list_remove_first(&writer->pending_buffers)) {
        DWORD byte_count = 0;
        BOOL done = g_file_syscalls.get_overlapped_result(writer->handle, &buffer->overlapped, &byte_count, TRUE);
        if (done || GetLastError() != ERROR_OPERATION_ABORTED) {
            if (!done || byte_count < (DWORD)buffer->used)
                writer->failed = true;
            buffer->used = 0;
            buffer_list_append(&writer->free_buffers, buffer);
            if (!flush_current)
                return;
        } else {
            writer_reissue(writer, buffer);
        }
    }
}

void file_writer_close(FileWriter *writer) {
    if (writer->handle != INVALID_HANDLE_VALUE && writer->mode != kWriteModeDirect)
        file_writer_drain(writer, true);
    write_buffer_list_free(&writer->free_buffers);
    write_buffer_list_free(&writer->pending_buffers);
    byte_block_free(&writer->scratch_sector);
    if (writer->handle != INVALID_HANDLE_VALUE) {
        g_file_syscalls.close_handle(writer->handle);
        writer->handle = INVALID_HANDLE_VALUE;
    }
}

bool file_writer_failed(const FileWriter *writer) {
    return writer->failed;
}
