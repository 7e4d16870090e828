// The file readers of the plug-in objects, opened with the disk read mode the
// host's preferences give. Any thread; each reader then belongs to one object.
#pragma once
#include "fileio/file_reader.h"

// A reader on path (UTF-8) with the host's mode, buffer size and buffer
// count; the caller tests file_reader_is_open. Null when memory ran out.
FileReader *host_file_reader_open(const char *path);

// Closes and frees a reader from host_file_reader_open; null is allowed.
void host_file_reader_delete(FileReader *reader);
