// The defaults stand only if a host function left its outputs untouched.
#include "plugins/common/host_file_reader.h"

#include <stdlib.h>

#include "plugins/common/plugin_entry.h"

// Synchronous, through the system cache, one buffer of 16 KB.
static const int kTagReaderMode = 0;
static const int kTagReaderBufferBytes = 16384;

FileReader *host_file_reader_open(const char *path) {
    int mode = 2, buffer_size = 262144, buffer_count = 3;
    g_get_disk_read_mode(&mode, &buffer_size, &buffer_count);
    FileReader *reader = (FileReader *)calloc(1, sizeof(FileReader));
    if (reader)
        file_reader_open(reader, path, mode, buffer_size, buffer_count);
    return reader;
}

FileReader *host_file_reader_open_for_tags(const char *path) {
    FileReader *reader = (FileReader *)calloc(1, sizeof(FileReader));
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
