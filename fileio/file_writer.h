// FileWriter: creates (or truncates) one file named by a UTF-8 path and
// appends to it, synchronously or through a pool of overlapped write buffers
// filled while earlier ones are on their way to disk. One thread at a time
// per object; the main program and the plug-in DLLs link their own copy.
#pragma once
#include <stdint.h>
#include <windows.h>
#include "toolkit/base/buffer_list.h"
#include "fileio/byte_block.h"

// Mode argument -> stored mode:
//   0                    0  direct synchronous WriteFile
//   1 and negatives      1  overlapped, system cache
//   2 and above 3        1  overlapped, system cache, write-through
//   3                    3  overlapped, no system cache, write-through;
//                           buffer size rounded up to a multiple of 4096 (at least 4096)
constexpr int kWriteModeDirect = 0;
constexpr int kWriteModeCached = 1;
constexpr int kWriteModeWriteThrough = 2;
constexpr int kWriteModeUnbuffered = 3;

// How a small file is written whole (the preference files, the MP3 frame
// index): sixteen 8192-byte overlapped writes through the system cache.
constexpr int kSmallWriteMode = kWriteModeCached;
constexpr int kSmallWriteBufferBytes = 8192;
constexpr int kSmallWriteBufferCount = 16;

struct WriteBuffer {
    int64_t file_offset;   // file offset of its write
    int32_t used;          // bytes of data in it
    int32_t size;          // capacity
    OVERLAPPED overlapped; // offset of each read or write issued with it; hEvent manual-reset
    unsigned char *data;   // == block.data, 4096-aligned
    ByteBlock block;       // size bytes, owned
    WriteBuffer *prev;     // links of the one list it lies in
    WriteBuffer *next;
};

struct FileWriter {
    int64_t position;     // offset of the next submitted buffer (mode 0: after the last write)
    int64_t max_position; // length of the data written
    HANDLE handle;        // INVALID_HANDLE_VALUE when no file is open
    int32_t mode;         // stored mode: 0, 1 or 3
    int32_t buffer_size;
    int32_t min_buffers;                     // created at open
    int32_t max_buffers;                     // pending writes at which a write waits for the oldest
    BufferList<WriteBuffer> free_buffers;    // not in flight; the first is being filled
    BufferList<WriteBuffer> pending_buffers; // writes in flight, oldest first
    ByteBlock scratch_sector;                // mode 3: 4096 aligned bytes for the read that pads the last sector
    // Sticky: set by the first write that failed or fell short (disk full, a
    // failed completion, a buffer that could not be had) and never cleared,
    // also not by close; the file then lacks data the positions count.
    bool failed;
};

// Constructor: always creates or truncates the file. Always leaves a usable
// object; test writer->handle != INVALID_HANDLE_VALUE before writing.
void file_writer_open(FileWriter *writer, const char *utf8_path, int mode, int buffer_size, int min_buffers,
                      int max_buffers);
// Bytes taken: buffered modes take all len (0 for len < 1 or no file);
// mode 0 returns what WriteFile wrote. A write that fails on its way to disk
// (now or when it completes) sets the writer's sticky error.
int file_writer_write(FileWriter *writer, const void *data, int len);
// flush_current true: submit the buffer being filled and wait until no write
// is in flight. false: wait for the oldest write in flight only.
void file_writer_drain(FileWriter *writer, bool flush_current);
// Destructor body: drains (buffered modes), frees buffers, closes the handle.
// The sticky error survives it: ask file_writer_failed after the close to
// know whether every byte reached the file.
void file_writer_close(FileWriter *writer);
// True once any write of this writer failed or fell short, or when no file
// was ever open: the file does not hold everything written.
bool file_writer_failed(const FileWriter *writer);

// Internal (exposed for tests and for operations other modules add).
// Writes buffer->used bytes at its offset (advance: at `position`, which then
// moves on). True when the write was left in flight (now in pending_buffers).
bool file_writer_submit(FileWriter *writer, WriteBuffer *buffer, bool advance);
// False when its memory or event could not be had (the buffer then holds nothing).
bool write_buffer_construct(WriteBuffer *buffer, int size);
// Closes events and frees blocks and buffers from the last to the first; empties the list.
void write_buffer_list_free(BufferList<WriteBuffer> *list);
