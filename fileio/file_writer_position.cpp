// Writer position for patching written bytes.
#include "fileio/file_writer_position.h"

#include <string.h>

#include "fileio/file_syscalls.h"

static const int kSectorBytes = 4096;

bool file_writer_set_position(FileWriter *writer, int64_t pos) {
    if (writer->handle == INVALID_HANDLE_VALUE)
        return false;
    if (writer->mode == kWriteModeDirect) {
        writer->position = pos;
        if (writer->max_position < pos)
            writer->max_position = pos;
        return file_syscalls_seek(writer->handle, pos);
    }
    // Nothing may be in flight while the position moves under it.
    file_writer_drain(writer, true);
    writer->position = pos;
    if (writer->max_position < pos)
        writer->max_position = pos;
    WriteBuffer *buffer = writer->free_buffers.first;
    if (writer->mode == kWriteModeUnbuffered && pos % kSectorBytes != 0 && buffer) {
        // Unbuffered writes cover whole sectors: the next write starts at the
        // sector's beginning with the bytes it already holds.
        int64_t sector = pos - pos % kSectorBytes;
        writer->position = sector;
        buffer->overlapped.Offset = (DWORD)sector;
        buffer->overlapped.OffsetHigh = (DWORD)(sector >> 32);
        // Bytes the file does not hold (a short read) count as zeros.
        memset(buffer->data, 0, kSectorBytes);
        g_file_syscalls.reset_event(buffer->overlapped.hEvent);
        DWORD bytes_read = 0;
        if (!g_file_syscalls.read_file(writer->handle, buffer->data, kSectorBytes, &bytes_read, &buffer->overlapped) &&
            GetLastError() == ERROR_IO_PENDING)
            g_file_syscalls.wait_for_single_object(buffer->overlapped.hEvent, INFINITE);
        buffer->used = (int32_t)(pos % kSectorBytes);
    }
    return true;
}
