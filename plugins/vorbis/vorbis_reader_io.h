// vorbisfile's stream callbacks over a FileReader the decoder or tag object
// already holds, so vorbisfile reads the file through the same open handle
// (and the same UTF-8 path rule) instead of opening it a second time. Used by
// the one thread that uses the object.
#pragma once
// The header's static stdio callback tables are not wanted here.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>
#undef OV_EXCLUDE_STATIC_CALLBACKS

#include "fileio/file_reader.h"

// Opens vorbisfile over reader from its start; vorbisfile never closes the
// reader. False (vorbis_file cleared, ov_clear on it harmless) when vorbisfile
// refuses the data. The reader's position afterwards is vorbisfile's.
bool vorbis_reader_open(OggVorbis_File *vorbis_file, FileReader *reader);
