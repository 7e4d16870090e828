// Reads the 128-byte ID3v1 (and ID3v1.1) tag at the end of an MP3 file into
// the tag table under the ID3v2 keys, never over a value an ID3v2 tag gave.
// Pure function over a caller buffer; any thread.
#pragma once
#include "plugins/common/tag_table.h"

// bytes: the 128 bytes of the tag, beginning with "TAG". Stores title,
// artist, album, year, comment, track and genre under "ID3:TIT2", "ID3:TPE1",
// "ID3:TALB", "ID3:TYER", "ID3:COMM", "ID3:TRCK" and "ID3:TCON", each only
// when it is not empty and its key is still absent. Returns the number of
// values stored.
int id3v1_read_tag(const unsigned char *bytes, TagTable *tags);
