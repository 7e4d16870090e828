// The read and the seek target of a decoder library's stream callbacks over
// the plug-in's FileReader. Offsets come from the file's own headers or pages, which may
// lie: the target is formed with saturating arithmetic before the reader
// clamps it to [0, size]. Header only: the callbacks are compiled into tests
// on their own. Any thread, on its own reader.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include "fileio/file_reader.h"

// a + b, held at INT64_MAX or INT64_MIN instead of overflowing.
inline int64_t saturating_add(int64_t a, int64_t b) {
    if (b > 0 && a > INT64_MAX - b)
        return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b)
        return INT64_MIN;
    return a + b;
}

// whence SEEK_SET: offset; SEEK_CUR: position + offset; SEEK_END: size +
// offset. Returns false, *target untouched, for any other whence.
inline bool reader_seek_target(FileReader *reader, int64_t offset, int whence, int64_t *target) {
    switch (whence) {
    case SEEK_SET: *target = offset; return true;
    case SEEK_CUR: *target = saturating_add(file_reader_get_position(reader), offset); return true;
    case SEEK_END: *target = saturating_add(file_reader_get_size(reader), offset); return true;
    default: return false;
    }
}

// Reads at most byte_count bytes, and never past the end of the file (a file
// cut shorter while open leaves the position past its end: nothing to read).
// The reader takes int counts: 1 GB per call. Returns the bytes delivered.
inline int64_t reader_read_clamped(FileReader *reader, void *buffer, int64_t byte_count) {
    int64_t position = file_reader_get_position(reader);
    if (position < 0 || byte_count <= 0)
        return 0;
    int64_t left = file_reader_get_size(reader) - position;
    if (byte_count > left)
        byte_count = left;
    unsigned char *out = (unsigned char *)buffer;
    int64_t delivered = 0;
    while (delivered < byte_count) {
        int64_t chunk = byte_count - delivered;
        if (chunk > (1 << 30))
            chunk = 1 << 30;
        int got = file_reader_read(reader, out + delivered, (int)chunk);
        if (got <= 0)
            break;
        delivered += got;
        if (got < chunk)
            break;
    }
    return delivered;
}
