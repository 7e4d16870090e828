// libsndfile's virtual I/O over the plug-in's own FileReader, so a file is
// read with the host's disk read mode and a UTF-8 path. The user data of
// every callback is the object's FileReader; used by the one thread that
// uses the object.
#pragma once
#include <sndfile.h>

#include "fileio/file_reader.h"

// Fills io with the five callbacks below.
void sndfile_virtual_io_fill(SF_VIRTUAL_IO *io);

// The size of the file.
sf_count_t reader_io_get_length(void *user);
// whence 0 (SEEK_SET) offset, 1 (SEEK_CUR) position + offset, 2 (SEEK_END)
// size + offset, any other value stays; the target is clamped to
// [0, size]. Returns the position afterwards, -1 when no file is open.
sf_count_t reader_io_seek(sf_count_t offset, int whence, void *user);
// Reads at most to the end of the file; returns the bytes the reader
// delivered, so a short read at a disk error reaches libsndfile as one.
sf_count_t reader_io_read(void *buffer, sf_count_t count, void *user);
// Files are opened for reading only: refuses with 0 bytes written.
sf_count_t reader_io_write(const void *buffer, sf_count_t count, void *user);
// The position, -1 when no file is open.
sf_count_t reader_io_tell(void *user);
