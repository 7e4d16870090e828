// The wide-API test looks only for one well-formed lead/continuation run; it
// does not validate the whole text. Text that passes it but is malformed
// elsewhere fails the strict conversion below, and the wrappers then fall back
// to the ANSI call with the bytes as they are.
#include "toolkit/base/utf8.h"

#include <windows.h>
#include <stdlib.h>

static bool is_continuation(unsigned char byte) {
    return byte >= 0x80 && byte <= 0xBF;
}

// Shared scan of both tests. long_text_counts: a text of 256 bytes or more
// answers true as soon as its byte at index 255 has been looked at.
static bool utf8_scan(const char *text, bool long_text_counts) {
    if (!text)
        return false;
    const unsigned char *bytes = (const unsigned char *)text;
    for (int i = 0; bytes[i]; i++) {
        if (long_text_counts && i >= 255)
            return true;
        unsigned char lead = bytes[i];
        // 0xC0, 0xC1 (overlong) and 0xF5..0xFF (beyond U+10FFFF) never count.
        // A four-byte lead is judged by its first two continuation bytes only.
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (is_continuation(bytes[i + 1]))
                return true;
        } else if (lead >= 0xE0 && lead <= 0xF4) {
            if (is_continuation(bytes[i + 1]) && is_continuation(bytes[i + 2]))
                return true;
        }
    }
    return false;
}

bool utf8_has_multibyte(const char *text) {
    return utf8_scan(text, false);
}

bool path_needs_wide_api(const char *text) {
    return utf8_scan(text, true);
}

wchar_t *utf8_to_wide_alloc(const char *text, int extra_units) {
    if (!text || extra_units < 0)
        return nullptr;
    int unit_count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (unit_count <= 0 || unit_count > 0x7FFFFFFF - extra_units)
        return nullptr;
    wchar_t *wide = (wchar_t *)malloc(sizeof(wchar_t) * ((size_t)unit_count + extra_units));
    if (!wide)
        return nullptr;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, unit_count) != unit_count) {
        free(wide);
        return nullptr;
    }
    return wide;
}

char *wide_to_utf8_alloc(const wchar_t *text) {
    if (!text)
        return nullptr;
    // A lone surrogate becomes U+FFFD: a name the system reports is still shown.
    int byte_count = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (byte_count <= 0)
        return nullptr;
    char *utf8 = (char *)malloc((size_t)byte_count);
    if (!utf8)
        return nullptr;
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, byte_count, nullptr, nullptr) != byte_count) {
        free(utf8);
        return nullptr;
    }
    return utf8;
}

int utf8_character_boundary(const char *text, int byte_count, int byte_position) {
    if (byte_position >= byte_count)
        return byte_count < 0 ? 0 : byte_count;
    if (byte_position <= 0 || !text)
        return 0;
    int position = byte_position;
    while (position > 0 && ((unsigned char)text[position] & 0xC0) == 0x80)
        position--;
    return position;
}

unsigned utf8_decode_one(const char *text, int *byte_count) {
    const unsigned char *s = (const unsigned char *)text;
    unsigned lead = s[0];
    int count = 1;
    unsigned code_point = lead;
    if (lead >= 0xC2 && lead <= 0xDF)
        count = 2, code_point = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        count = 3, code_point = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        count = 4, code_point = lead & 0x07;
    for (int i = 1; i < count; i++) {
        if ((s[i] & 0xC0) != 0x80) {
            *byte_count = 1;
            return lead;
        }
        code_point = (code_point << 6) | (s[i] & 0x3F);
    }
    *byte_count = count;
    return code_point;
}

int utf8_valid_length(const char *bytes, int byte_count) {
    if (byte_count <= 0)
        return 0;
    const unsigned char *s = (const unsigned char *)bytes;
    int count = s[0] < 0x80                    ? 1
                : s[0] >= 0xC2 && s[0] <= 0xDF ? 2
                : s[0] >= 0xE0 && s[0] <= 0xEF ? 3
                : s[0] >= 0xF0 && s[0] <= 0xF4 ? 4
                                               : 0;
    if (count == 0 || count > byte_count)
        return 0;
    unsigned code_point = count == 1 ? s[0] : s[0] & (0x7F >> count);
    for (int i = 1; i < count; i++) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        code_point = (code_point << 6) | (s[i] & 0x3F);
    }
    // The shortest form only, no surrogate, nothing beyond U+10FFFF.
    static const unsigned kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[count] || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return 0;
    return count;
}

int utf8_byte_offset_of_column(const char *text, int column) {
    int offset = 0;
    for (int i = 0; i < column && text[offset]; i++) {
        int n;
        utf8_decode_one(text + offset, &n);
        offset += n;
    }
    return offset;
}

int utf8_character_count(const char *text) {
    int count = 0;
    for (int offset = 0; text[offset];) {
        int n;
        utf8_decode_one(text + offset, &n);
        offset += n;
        count++;
    }
    return count;
}

int utf8_encode_one(unsigned cp, char out[5]) {
    int n;
    if (cp < 0x80)
        out[0] = (char)cp, n = 1;
    else if (cp < 0x800)
        out[0] = (char)(0xC0 | (cp >> 6)), out[1] = (char)(0x80 | (cp & 0x3F)), n = 2;
    else if (cp < 0x10000)
        out[0] = (char)(0xE0 | (cp >> 12)), out[1] = (char)(0x80 | ((cp >> 6) & 0x3F)),
        out[2] = (char)(0x80 | (cp & 0x3F)), n = 3;
    else
        out[0] = (char)(0xF0 | (cp >> 18)), out[1] = (char)(0x80 | ((cp >> 12) & 0x3F)),
        out[2] = (char)(0x80 | ((cp >> 6) & 0x3F)), out[3] = (char)(0x80 | (cp & 0x3F)), n = 4;
    out[n] = '\0';
    return n;
}

char *text_with_crlf_alloc(const char *text) {
    size_t length = strlen(text);
    char *out = (char *)malloc(length * 2 + 1);
    if (!out)
        return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out[n++] = '\r';
        out[n++] = text[i];
    }
    out[n] = '\0';
    return out;
}
