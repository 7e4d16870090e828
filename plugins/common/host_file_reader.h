// The file readers of the plug-in objects: small and synchronous for what
// reads headers and tags, the disk read mode of the host's preferences for
// streaming a whole file. Any thread; each reader then belongs to one object.
#pragma once
#include "fileio/file_reader.h"

// A reader for what reads a few kilobytes near the start and the end of a
// file (a tag object; a decoder until its first Read): synchronous, one 16 KB
// buffer. The host's mode (three overlapped reads of 256 KB in flight from
// the moment the file opens) costs a library scan more per file than
// everything else the plug-in does.
// The caller tests file_reader_is_open; null when memory ran out.
FileReader *host_file_reader_open_small(const char *path);

// Reopens a reader from host_file_reader_open_small on the same path with the
// host's mode, at the same position, for streaming the whole file. The
// object stays where it is, so decoder libraries holding it read on. False
// when the file no longer opens (the reader then has no open file).
bool host_file_reader_reopen_for_streaming(FileReader *reader, const char *path);

// Closes and frees a reader from either open; null is allowed.
void host_file_reader_delete(FileReader *reader);
