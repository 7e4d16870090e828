// FileReader: reads one existing file named by a UTF-8 path from a movable
// position, synchronously (own buffer or direct) or with overlapped read-ahead,
// each with or without the system cache. One thread at a time per object;
// the main program and every plug-in DLL link their own copy.
#pragma once
#include <stdint.h>
#include <windows.h>
#include "toolkit/base/buffer_list.h"
#include "fileio/byte_block.h"

// Disk modes (the `mode` argument; the preferences may hand any value):
// synchronous, unbuffered by the system when the read buffer is at least 8192 bytes
constexpr int kReadModeSyncUnbuffered = -1;
// synchronous through the system cache (also every value below -1)
constexpr int kReadModeSyncCached = 0;
// overlapped read-ahead, unbuffered by the system
constexpr int kReadModeOverlappedUnbuffered = 1;
// overlapped read-ahead through the system cache (also every value above 2)
constexpr int kReadModeOverlappedCached = 2;

// How a small file is read whole (the preference files), and how a probe opens
// a file the way cache files are read: four 8192-byte overlapped reads
// without the system cache.
constexpr int kSmallReadMode = kReadModeOverlappedUnbuffered;
constexpr int kSmallReadBufferBytes = 8192;
constexpr int kSmallReadBufferCount = 4;

// One read-ahead buffer of the overlapped modes.
struct ReadBuffer {
    OVERLAPPED overlapped; // Offset/OffsetHigh: file offset of its read; hEvent: manual-reset event
    int32_t bytes_read;    // bytes its read delivered; 0 while the read is in flight
    unsigned char *data;   // buffer_size bytes inside the reader's sync_buffer, 8192-aligned
    ReadBuffer *prev;      // links of the one list it lies in
    ReadBuffer *next;
};

struct FileReader {
    ByteBlock sync_buffer;   // buffer_count x buffer_size bytes, 8192-aligned (read buffer or ReadBuffer data)
    int32_t buffered_bytes;  // synchronous: bytes valid in the read buffer
    int32_t buffer_read_pos; // synchronous: bytes of the read buffer consumed or skipped
    int64_t position;        // logical read position
    int64_t read_ahead_pos;  // overlapped: offset at which the next read is issued
    int64_t file_size;
    HANDLE handle;                          // INVALID_HANDLE_VALUE when not open
    int32_t mode;                           // the mode given at open
    int32_t buffer_size;                    // overlapped: bytes per ReadBuffer (rounded to 8192)
    BufferList<ReadBuffer> empty_buffers;   // ready to be issued
    BufferList<ReadBuffer> pending_buffers; // reads in flight, oldest first
    BufferList<ReadBuffer> full_buffers;    // completed reads, oldest first
    bool shared_write;                      // opened with write sharing after a sharing violation: size re-read on use
    bool first_fill;                        // next synchronous refill is the first after open or a position change
    bool read_error;                        // an overlapped read failed; cleared by file_reader_set_position
    int32_t buffer_count;                   // ReadBuffers in `buffers` (overlapped modes)
    int32_t refill_bytes;                   // synchronous: size of the read buffer (0: direct reads)
    ReadBuffer *buffers;                    // overlapped: the array of ReadBuffers
    uint32_t open_error;                    // why it is not open (a Win32 error code); 0 when open
};

// Process-wide (per module copy) counter that staggers first refill sizes.
// Shared without a lock: a lost increment only changes one refill's size.
extern int g_first_fill_counter;

// Constructor. Always leaves a usable object; test file_reader_is_open.
// buffer_size is rounded up to a multiple of 8192.
void file_reader_open(FileReader *reader, const char *utf8_path, int mode, int buffer_size, int buffer_count);
bool file_reader_is_open(const FileReader *reader);
// True when the reader is not open because its file (or a folder on its
// path) does not exist. A file that exists but could not be opened (denied,
// locked, a folder in its place) or whose buffers or events could not be
// made is not missing: open_error tells which.
bool file_reader_file_missing(const FileReader *reader);
// Bytes copied to dst from the position, which advances by as many; 0 at the
// end, when not open or when len < 1.
int file_reader_read(FileReader *reader, void *dst, int len);
// File size (re-read when shared_write); 0 when not open.
int64_t file_reader_get_size(FileReader *reader);
// -1 when not open.
int64_t file_reader_get_position(const FileReader *reader);
// Clamps pos to [0, size]. True when the position moved there; false when
// not open or the file pointer could not be moved.
bool file_reader_set_position(FileReader *reader, int64_t pos);
// Destructor body: waits for reads in flight, closes events and handle, frees
// memory. The owner frees the object itself.
void file_reader_close(FileReader *reader);

// Internal to the overlapped modes (exposed for tests).
// Collects completed reads and issues at most one new one; nonzero when issuing failed.
int file_reader_pump_reads(FileReader *reader);
int file_reader_read_overlapped(FileReader *reader, void *dst, int len);
