// opusfile's stream callbacks over the plug-in's own FileReader, so a file is
// read with the host's disk read mode and a UTF-8 path. The stream of every
// callback is the decoder's FileReader; used by the one thread that uses the
// decoder.
#pragma once
#include <opusfile.h>

#include "fileio/file_reader.h"

// Fills callbacks with read, seek and tell; the close entry stays null, so
// opusfile never closes the reader (its decoder object deletes it).
void opus_reader_io_fill(OpusFileCallbacks *callbacks);

// Reads at most to the end of the file; returns the bytes the reader
// delivered (0 at the end of the file or when nbytes < 1).
int reader_io_read(void *stream, unsigned char *buffer, int nbytes);
// whence 0 (SEEK_SET) offset, 1 (SEEK_CUR) position + offset, 2 (SEEK_END)
// size + offset, any other value stays; the reader clamps the target to
// [0, size]. Always 0, so opusfile takes every stream as seekable.
int reader_io_seek(void *stream, opus_int64 offset, int whence);
// The position, -1 when no file is open.
opus_int64 reader_io_tell(void *stream);
