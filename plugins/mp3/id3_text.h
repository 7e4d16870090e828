// Tag text converted to UTF-8: the ISO-8859-1, UTF-16 (byte-order mark),
// UTF-16BE and UTF-8 texts that ID3v2, APEv2 and ID3v1 tags hold. Pure
// functions over caller buffers; any thread.
#pragma once
#include "toolkit/base/utf8_string.h"

// ID3v2's text encoding byte.
enum Id3TextEncoding {
    kId3Latin1 = 0,
    kId3Utf16 = 1,
    kId3Utf16BigEndian = 2,
    kId3Utf8 = 3
};

// Converts one text of the encoding from bytes (at most byte_count) into out,
// replacing what out held. The text ends at the encoding's terminator (one
// zero byte, or a zero 16-bit unit) or at byte_count. Returns the bytes
// consumed, terminator included, or -1 when memory ran out or the encoding is
// unknown. UTF-16 without a byte-order mark is read little-endian; UTF-8 that
// does not decode is read as ISO-8859-1, so out always holds valid UTF-8.
int id3_text_decode(int encoding, const unsigned char *bytes, int byte_count, Utf8String *out);

// Removes spaces, tabs, CR and LF at both ends of text.
void id3_text_trim(Utf8String *text);
