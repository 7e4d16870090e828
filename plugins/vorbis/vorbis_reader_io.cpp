// Offsets come from the stream's own pages, which may lie: the seek target is
// formed with saturating arithmetic before the reader clamps it to the file.
#include "plugins/vorbis/vorbis_reader_io.h"

#include <string.h>

#include "plugins/common/reader_seek.h"

static size_t vorbis_reader_read(void *buffer, size_t size, size_t count, void *stream) {
    if (size == 0)
        return 0;
    int64_t wanted = (int64_t)(size * count);
    return (size_t)(reader_read_clamped((FileReader *)stream, buffer, wanted) / (int64_t)size);
}

static int vorbis_reader_seek(void *stream, ogg_int64_t offset, int whence) {
    FileReader *reader = (FileReader *)stream;
    int64_t target;
    if (!reader_seek_target(reader, offset, whence, &target))
        return -1;
    return file_reader_set_position(reader, target) ? 0 : -1;
}

static long vorbis_reader_tell(void *stream) {
    return (long)file_reader_get_position((FileReader *)stream);
}

bool vorbis_reader_open(OggVorbis_File *vorbis_file, FileReader *reader) {
    memset(vorbis_file, 0, sizeof(*vorbis_file));
    if (!reader || !file_reader_is_open(reader) || !file_reader_set_position(reader, 0))
        return false;
    ov_callbacks callbacks = {vorbis_reader_read, vorbis_reader_seek, nullptr, vorbis_reader_tell};
    // A failed open clears vorbis_file itself.
    return ov_open_callbacks(reader, vorbis_file, nullptr, 0, callbacks) == 0;
}
