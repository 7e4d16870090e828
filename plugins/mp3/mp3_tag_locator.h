// Finds the ID3v2 tag at the start of an MP3 file and the APEv2 or ID3v1 tag
// at its end, has them read into a tag table, and so yields the byte range
// that holds the audio. Used by the MP3 decoder's open and the tag object's
// load; one thread at a time per reader.
#pragma once
#include <stdint.h>

#include "fileio/file_reader.h"
#include "plugins/common/tag_table.h"

// The number of tags found (0 to 4). audio_start and audio_end (either may
// be null) receive the audio range: after the ID3v2 tag, before the APEv2
// tag (its 32-byte header counted as present) or the ID3v1 tag and an APEv2
// tag just before it. An APEv2 footer at the very end rules out the ID3v1
// search; one claiming a tag that reaches before the audio start leaves the
// end of the range where the tag ends. With no open file or no table: 0, and
// the outputs are untouched. Moves the reader's position.
int mp3_locate_tags(FileReader *reader, TagTable *tags, int64_t *audio_start, int64_t *audio_end);
// The same audio range without reading any tag's body (the decoder's open).
int mp3_locate_audio_range(FileReader *reader, int64_t *audio_start, int64_t *audio_end);
