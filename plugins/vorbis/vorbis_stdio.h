// vorbisfile over a second, stdio handle of a file the decoder or tag object
// already reads through its FileReader: for the length and the comments,
// which vorbisfile finds by seeking to the file's end. Any thread.
#pragma once
#include <stdio.h>

// The header's static callback tables are kept to vorbis_stdio.cpp.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>
#undef OV_EXCLUDE_STATIC_CALLBACKS

// Opens utf8_path with utf8_fopen (path, "rb") and vorbisfile over it with
// OV_CALLBACKS_NOCLOSE. On true *file is the handle, which the caller closes
// with fclose (vorbis_file may stay open after that, and ov_clear never
// touches the handle). On false nothing is left open and vorbis_file is
// cleared (ov_clear on it is harmless).
bool vorbis_stdio_open(OggVorbis_File *vorbis_file, const char *utf8_path, FILE **file);
