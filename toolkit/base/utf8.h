// UTF-8 <-> UTF-16 conversion and the rule for choosing the wide Win32 API.
// Every text inside the program is UTF-8; it is converted only at a Win32 call.
// Pure functions: any thread.
#pragma once
#include <stddef.h>
#include <wchar.h>

// True when the text holds at least one UTF-8 multibyte sequence: a lead byte
// 0xC2..0xDF followed by a continuation byte (0x80..0xBF), or 0xE0..0xF4
// followed by two. The rest of the text is not checked (a later conversion
// is); 0xC0, 0xC1 and 0xF5..0xFF never count. Null or "" gives false.
bool utf8_has_multibyte(const char *text);

// True when a toolkit wrapper must call the wide API for this text: it holds a
// multibyte sequence as above, or it is 256 bytes or longer.
bool path_needs_wide_api(const char *text);

// Converts NUL-terminated UTF-8 (invalid sequences fail) into a heap buffer
// with extra_units spare units after the NUL; free() it. Null on failure.
wchar_t *utf8_to_wide_alloc(const char *text, int extra_units = 0);

// Converts NUL-terminated UTF-16 into heap UTF-8; free() it. Null on failure.
char *wide_to_utf8_alloc(const wchar_t *text);

// The largest byte position at most byte_position of the byte_count bytes of
// text that starts a character (no UTF-8 continuation byte 0x80..0xBF there),
// so that cutting there keeps every character whole; 0 at worst. Positions
// past the text give byte_count.
int utf8_character_boundary(const char *text, int byte_count, int byte_position);

// Byte offset of character `column` in a line of UTF-8 (the line's length
// when it has fewer characters).
int utf8_byte_offset_of_column(const char *text, int column);
// Characters (code points) in text: every byte that is not a continuation byte.
int utf8_character_count(const char *text);
// Decodes one UTF-8 character at text, returning its code point and storing
// its byte count (1 for a byte that starts no valid sequence, which then
// decodes as itself).
unsigned utf8_decode_one(const char *text, int *byte_count);
// Bytes (1 to 4) of the character that starts at bytes, within byte_count,
// when it is one that a strict UTF-8 conversion (MB_ERR_INVALID_CHARS)
// accepts; 0 when it is not: a stray continuation byte, a sequence cut short
// or overlong, a surrogate, a code point beyond U+10FFFF.
int utf8_valid_length(const char *bytes, int byte_count);
// Encodes one code point (at most 0x10FFFF) as UTF-8 into out with a NUL
// after it; returns the byte count (1 to 4).
int utf8_encode_one(unsigned code_point, char out[5]);

// A malloc'd copy of text with every "\n" not already after a "\r" made
// "\r\n", as Windows edit controls and the clipboard want line ends; null
// when memory ran out.
char *text_with_crlf_alloc(const char *text);
