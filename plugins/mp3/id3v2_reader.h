// Reads the frames of an ID3v2.2, 2.3 or 2.4 tag into the tag table: every
// text frame (and comment) under "ID3:" and its frame identifier, its text
// converted to UTF-8. Pure function over caller buffers; any thread.
#pragma once
#include <stdint.h>

#include "plugins/common/tag_table.h"

// header: the tag's 10-byte header ("ID3", version, revision, flags, size);
// body: the byte_count bytes that follow it. Text frames ("T..." other than
// "TXXX") store their first text, a "TCON" text beginning with a genre
// number 0 to 147 (or "(" and one) as that genre's name; "TXXX" stores its
// value. A "COMM" frame goes under "ID3:COMM" with ":" and its language
// appended when that begins with a-z, and ":" and its description when that
// is not empty. Other frames, compressed and encrypted frames are skipped. A
// later frame of the same key replaces the earlier value. Returns the number
// of values stored; a damaged frame list ends the reading at that frame.
int id3v2_read_tag(const unsigned char *header, const unsigned char *body, int64_t byte_count, TagTable *tags);
