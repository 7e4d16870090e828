// The file readers of the plug-in objects, opened with the disk read mode the
// host's preferences give. Any thread; each reader then belongs to one object.
#pragma once
#include "fileio/file_reader.h"

// A reader on path (UTF-8) with the host's mode, buffer size and buffer
// count; the caller tests file_reader_is_open. Null when memory ran out.
FileReader *host_file_reader_open(const char *path);

// A reader for a tag object, which reads a few kilobytes near the start and
// the end of a file: synchronous, one 16 KB buffer. The host's mode (three
// overlapped reads of 256 KB in flight from the moment the file opens) costs
// a library scan more per file than everything else the tag object does.
FileReader *host_file_reader_open_for_tags(const char *path);

// Closes and frees a reader from either open; null is allowed.
void host_file_reader_delete(FileReader *reader);
