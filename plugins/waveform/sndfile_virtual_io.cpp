// Offsets come from file headers, which may lie: the seek target is formed
// with saturating arithmetic before the reader clamps it to the file.
#include "plugins/waveform/sndfile_virtual_io.h"

#include <stdint.h>
#include <stdio.h>

#include "plugins/common/reader_seek.h"

void sndfile_virtual_io_fill(SF_VIRTUAL_IO *io) {
    io->get_filelen = reader_io_get_length;
    io->seek = reader_io_seek;
    io->read = reader_io_read;
    io->write = reader_io_write;
    io->tell = reader_io_tell;
}

sf_count_t reader_io_get_length(void *user) {
    return file_reader_get_size((FileReader *)user);
}

sf_count_t reader_io_seek(sf_count_t offset, int whence, void *user) {
    FileReader *reader = (FileReader *)user;
    int64_t target;
    if (reader_seek_target(reader, offset, whence, &target))
        file_reader_set_position(reader, target);
    return file_reader_get_position(reader);
}

sf_count_t reader_io_read(void *buffer, sf_count_t count, void *user) {
    return reader_read_clamped((FileReader *)user, buffer, count);
}

sf_count_t reader_io_write(const void *buffer, sf_count_t count, void *user) {
    return 0;
}

sf_count_t reader_io_tell(void *user) {
    return file_reader_get_position((FileReader *)user);
}
