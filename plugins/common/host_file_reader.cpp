// The defaults stand only if a host function left its outputs untouched.
#include "plugins/common/host_file_reader.h"

#include <stdlib.h>

#include "plugins/common/plugin_entry.h"

FileReader *host_file_reader_open(const char *path) {
    int mode = kReadModeOverlappedCached, buffer_size = 262144, buffer_count = 3;
    g_get_disk_read_mode(&mode, &buffer_size, &buffer_count);
    FileReader *reader = (FileReader *)calloc(1, sizeof(FileReader));
    if (reader)
        file_reader_open(reader, path, mode, buffer_size, buffer_count);
    return reader;
}

void host_file_reader_delete(FileReader *reader) {
    if (!reader)
        return;
    file_reader_close(reader);
    free(reader);
}
