// The defaults stand only if a host function left its outputs untouched.
#include "plugins/common/host_file_reader.h"

#include <stdlib.h>

#include "plugins/common/plugin_entry.h"

// Synchronous, through the system cache, one buffer of 16 KB.
static const int kTagReaderMode = kReadModeSyncCached;
// Used with a single buffer, so a tag read keeps one 16 KB block in memory.
static const int kTagReaderBufferBytes = 16384;

static void open_with_host_mode(FileReader *reader, const char *path) {
    // Without host changes, 256 KB buffers with 3 in flight, overlapped, through the cache.
    int mode = kReadModeOverlappedCached, buffer_size = 262144, buffer_count = 3;
    g_get_disk_read_mode(&mode, &buffer_size, &buffer_count);
    file_reader_open(reader, path, mode, buffer_size, buffer_count);
}

// A null or closed reader is refused untouched; the position is read before closing and restored
// after reopening.
bool host_file_reader_reopen_for_streaming(FileReader *reader, const char *path) {
    if (!reader || !file_reader_is_open(reader))
        return false;
    int64_t position = file_reader_get_position(reader);
    file_reader_close(reader);
    open_with_host_mode(reader, path);
    return file_reader_is_open(reader) && file_reader_set_position(reader, position);
}

FileReader *host_file_reader_open_small(const char *path) {
    FileReader *reader = (FileReader *)calloc(1, sizeof(FileReader));
    // The open's result is not checked here; a failed open still returns the reader.
    if (reader)
        file_reader_open(reader, path, kTagReaderMode, kTagReaderBufferBytes, 1);
    return reader;
}

void host_file_reader_delete(FileReader *reader) {
    if (!reader)
        return;
    file_reader_close(reader);
    free(reader);
}
