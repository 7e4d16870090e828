/*
 * Converts the four ID3 text encodings to UTF-8 in a Utf8String. id3_text_decode finds the
 * terminator, picks the decoder, and reports the bytes consumed so that callers can step to the
 * next text in a frame. Latin-1 and UTF-16 decoding both feed each code point through one UTF-8
 * encoder. UTF-8 input is copied as it stands only when the whole text validates. id3_text_trim is
 * a separate step that callers apply afterwards.
 */
#include "plugins/mp3/id3_text.h"

#include <string.h>

#include "toolkit/base/utf8.h"

// Encodes one code point into 1 to 4 bytes by range. For example, U+00E9 becomes 0xC0|(0xE9>>6) =
// 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
static bool append_code_point(Utf8String *out, unsigned code) {
    char bytes[4];
    int n;
    if (code < 0x80) {
        bytes[0] = (char)code;
        n = 1;
    } else if (code < 0x800) {
        bytes[0] = (char)(0xC0 | (code >> 6));
        bytes[1] = (char)(0x80 | (code & 0x3F));
        n = 2;
    } else if (code < 0x10000) {
        bytes[0] = (char)(0xE0 | (code >> 12));
        bytes[1] = (char)(0x80 | ((code >> 6) & 0x3F));
        bytes[2] = (char)(0x80 | (code & 0x3F));
        n = 3;
    } else {
        bytes[0] = (char)(0xF0 | (code >> 18));
        bytes[1] = (char)(0x80 | ((code >> 12) & 0x3F));
        bytes[2] = (char)(0x80 | ((code >> 6) & 0x3F));
        bytes[3] = (char)(0x80 | (code & 0x3F));
        n = 4;
    }
    return utf8_string_append_bytes(out, bytes, n);
}

// Each byte is its own code point, so bytes 0x80 to 0xFF turn into two UTF-8 bytes each.
static bool decode_latin1(const unsigned char *bytes, int count, Utf8String *out) {
    for (int i = 0; i < count; i++)
        if (!append_code_point(out, bytes[i]))
            return false;
    return true;
}

static bool is_valid_utf8(const unsigned char *bytes, int count) {
    for (int i = 0; i < count;) {
        // A length of 0 marks an invalid sequence; one bad sequence sends the whole text to the
        // Latin-1 path.
        int n = utf8_valid_length((const char *)bytes + i, count - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

static bool decode_utf16(const unsigned char *bytes, int unit_count, bool big_endian, Utf8String *out) {
    for (int i = 0; i < unit_count; i++) {
        const unsigned char *p = bytes + 2 * i;
        unsigned unit = big_endian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
        unsigned code = unit;
        // A high surrogate joins with a following low one. For example, D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600. A high surrogate in the last unit, or one followed by a
        // non-low unit, stays lone.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < unit_count) {
            const unsigned char *q = p + 2;
            unsigned low = big_endian ? (q[0] << 8 | q[1]) : (q[1] << 8 | q[0]);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i++;
            }
        }
        // A lone surrogate has no UTF-8 form.
        if (code >= 0xD800 && code < 0xE000)
            code = 0xFFFD;
        if (!append_code_point(out, code))
            return false;
    }
    return true;
}

int id3_text_decode(int encoding, const unsigned char *bytes, int byte_count, Utf8String *out) {
    utf8_string_truncate(out, 0);
    if (byte_count < 0)
        byte_count = 0;
    if (encoding == kId3Latin1 || encoding == kId3Utf8) {
        int length = 0;
        while (length < byte_count && bytes[length] != 0)
            length++;
        // The terminator counts only when it lies inside byte_count. For example, "ab\0x" with
        // byte_count 4 gives length 2 and consumed 3.
        int consumed = length < byte_count ? length + 1 : length;
        bool ok = encoding == kId3Utf8 && is_valid_utf8(bytes, length)
                      ? utf8_string_set_bytes(out, (const char *)bytes, length)
                      : decode_latin1(bytes, length, out);
        return ok ? consumed : -1;
    }
    if (encoding != kId3Utf16 && encoding != kId3Utf16BigEndian)
        return -1;
    int unit_count = 0;
    // Units are scanned in pairs from the start, so a zero pair is found only on an even offset. A
    // trailing odd byte is never decoded, but it is still consumed: byte_count 5 with no
    // terminator gives 2 units and consumed 5.
    while (2 * unit_count + 1 < byte_count && (bytes[2 * unit_count] | bytes[2 * unit_count + 1]) != 0)
        unit_count++;
    int consumed = 2 * unit_count + 1 < byte_count ? 2 * unit_count + 2 : byte_count;
    bool big_endian = encoding == kId3Utf16BigEndian;
    const unsigned char *units = bytes;
    // Only the byte-order-mark encoding looks for a mark. A mark is dropped from the units but
    // stays in consumed, and for UTF-16BE a leading FEFF is decoded as U+FEFF.
    if (encoding == kId3Utf16 && unit_count >= 1) {
        if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
            big_endian = true;
            units += 2;
            unit_count--;
        } else if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
            units += 2;
            unit_count--;
        }
    }
    return decode_utf16(units, unit_count, big_endian, out) ? consumed : -1;
}

static bool is_trimmed_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Only ASCII whitespace bytes are cut, and none of them occurs inside a multibyte sequence, so the
// result remains valid UTF-8.
void id3_text_trim(Utf8String *text) {
    const char *data = utf8_string_get(text);
    int end = text->length;
    while (end > 0 && is_trimmed_space(data[end - 1]))
        end--;
    int begin = 0;
    while (begin < end && is_trimmed_space(data[begin]))
        begin++;
    // Shifts the kept bytes to the start before the length is cut.
    if (begin > 0)
        memmove(text->data, text->data + begin, (size_t)(end - begin));
    utf8_string_truncate(text, end - begin);
}
