// Offsets come from the stream's own pages, which may lie: the seek target is
// formed with saturating arithmetic before the reader clamps it to the file.
#include "plugins/opus/opus_reader_io.h"

#include <stdint.h>
#include <stdio.h>

#include "plugins/common/reader_seek.h"

void opus_reader_io_fill(OpusFileCallbacks *callbacks) {
    callbacks->read = reader_io_read;
    callbacks->seek = reader_io_seek;
    callbacks->tell = reader_io_tell;
    callbacks->close = nullptr;
}

int reader_io_read(void *stream, unsigned char *buffer, int nbytes) {
    return (int)reader_read_clamped((FileReader *)stream, buffer, nbytes);
}

int reader_io_seek(void *stream, opus_int64 offset, int whence) {
    FileReader *reader = (FileReader *)stream;
    int64_t target;
    if (reader_seek_target(reader, offset, whence, &target))
        file_reader_set_position(reader, target);
    return 0;
}

opus_int64 reader_io_tell(void *stream) {
    return file_reader_get_position((FileReader *)stream);
}
