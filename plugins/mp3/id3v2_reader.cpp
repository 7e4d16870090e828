// Frame headers: 2.2 has a 3-letter identifier and a 24-bit size; 2.3 a
// 4-letter identifier, a 32-bit size and two flag bytes; 2.4 the same with a
// syncsafe size (7 bits a byte). Unsynchronisation (a zero stuffed after
// every 0xFF) covers the whole tag in 2.2 and 2.3 and single frames in 2.4.
#include "plugins/mp3/id3v2_reader.h"

#include "toolkit/base/byte_order.h"

#include <stdlib.h>
#include <string.h>

#include "plugins/mp3/id3_genres.h"
#include "plugins/mp3/id3_text.h"

static uint32_t read_syncsafe32(const unsigned char *p) {
    return (uint32_t)(p[0] & 0x7F) << 21 | (uint32_t)(p[1] & 0x7F) << 14 | (uint32_t)(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}

// Undoes unsynchronisation in place; returns the new byte count.
static int64_t remove_unsynchronisation(unsigned char *bytes, int64_t count) {
    int64_t out = 0;
    for (int64_t i = 0; i < count; i++) {
        bytes[out++] = bytes[i];
        if (bytes[i] == 0xFF && i + 1 < count && bytes[i + 1] == 0)
            i++;
    }
    return out;
}

static bool is_frame_id_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The genre named by a leading number 0 to 147 (optionally after "("), or null.
static const char *numbered_genre(const char *text) {
    const char *p = text[0] == '(' ? text + 1 : text;
    int number = 0, digits = 0;
    while (p[digits] >= '0' && p[digits] <= '9' && digits < 4)
        number = number * 10 + (p[digits++] - '0');
    if (digits == 0 || (p[digits] >= '0' && p[digits] <= '9'))
        return nullptr;
    return id3_genre_name(number);
}

static bool store(TagTable *tags, const char *id, const char *suffix, const char *value) {
    Utf8String key;
    utf8_string_construct(&key);
    bool ok = utf8_string_set(&key, "ID3:") && utf8_string_append(&key, id) && utf8_string_append(&key, suffix) &&
              tag_table_set(tags, utf8_string_get(&key), value);
    utf8_string_destroy(&key);
    return ok;
}

// One frame's content (after its flags were dealt with); true when stored.
static bool read_frame(const char *id, const unsigned char *data, int byte_count, TagTable *tags) {
    if (byte_count < 1)
        return false;
    int encoding = data[0];
    Utf8String text, description;
    utf8_string_construct(&text);
    utf8_string_construct(&description);
    bool stored = false;
    if (strcmp(id, "COMM") == 0) {
        if (byte_count >= 4) {
            const unsigned char *language = data + 1;
            int used = id3_text_decode(encoding, data + 4, byte_count - 4, &description);
            if (used >= 0 && id3_text_decode(encoding, data + 4 + used, byte_count - 4 - used, &text) >= 0) {
                Utf8String suffix;
                utf8_string_construct(&suffix);
                bool ok = true;
                if (language[0] >= 'a' && language[0] <= 'z') {
                    ok = utf8_string_append(&suffix, ":") &&
                         utf8_string_append_bytes(&suffix, (const char *)language, 3);
                    // A language code with a zero byte in it ends there.
                    if (ok)
                        utf8_string_truncate(&suffix, (int)strlen(utf8_string_get(&suffix)));
                }
                if (ok && description.length > 0)
                    ok = utf8_string_append(&suffix, ":") && utf8_string_append(&suffix, utf8_string_get(&description));
                stored = ok && store(tags, id, utf8_string_get(&suffix), utf8_string_get(&text));
                utf8_string_destroy(&suffix);
            }
        }
    } else if (id[0] == 'T') {
        int skipped = 0;
        if (strcmp(id, "TXXX") == 0)
            skipped = id3_text_decode(encoding, data + 1, byte_count - 1, &description);
        if (skipped >= 0 && id3_text_decode(encoding, data + 1 + skipped, byte_count - 1 - skipped, &text) >= 0) {
            const char *value = utf8_string_get(&text);
            if (strcmp(id, "TCON") == 0 && numbered_genre(value))
                value = numbered_genre(value);
            stored = store(tags, id, "", value);
        }
    }
    utf8_string_destroy(&text);
    utf8_string_destroy(&description);
    return stored;
}

int id3v2_read_tag(const unsigned char *header, const unsigned char *body, int64_t byte_count, TagTable *tags) {
    if (!header || !body || !tags || byte_count <= 0 || byte_count > 0x7FFFFFFF)
        return 0;
    int major = header[3];
    int flags = header[5];
    if (major < 2 || major > 4)
        return 0;
    // A compressed 2.2 tag has no defined compression.
    if (major == 2 && (flags & 0x40))
        return 0;

    unsigned char *bytes = (unsigned char *)malloc((size_t)byte_count);
    if (!bytes)
        return 0;
    memcpy(bytes, body, (size_t)byte_count);
    int64_t count = byte_count;
    if (major < 4 && (flags & 0x80))
        count = remove_unsynchronisation(bytes, count);

    int64_t pos = 0;
    if (major >= 3 && (flags & 0x40) && count >= 4) {
        // 2.3 counts the extended header without its size field, 2.4 with it.
        pos = major == 3 ? 4 + (int64_t)read_be32(bytes) : (int64_t)read_syncsafe32(bytes);
    }

    int header_bytes = major == 2 ? 6 : 10;
    int id_length = major == 2 ? 3 : 4;
    int stored = 0;
    while (pos + header_bytes <= count) {
        const unsigned char *frame = bytes + pos;
        char id[5] = {0};
        bool valid_id = true;
        for (int i = 0; i < id_length; i++) {
            valid_id = valid_id && is_frame_id_char(frame[i]);
            id[i] = (char)frame[i];
        }
        // Padding (zeros) or damage: no more frames.
        if (!valid_id)
            break;
        int64_t size = major == 2   ? (int64_t)(frame[3] << 16 | frame[4] << 8 | frame[5])
                       : major == 3 ? (int64_t)read_be32(frame + 4)
                                    : (int64_t)read_syncsafe32(frame + 4);
        if (size > count - pos - header_bytes)
            break;
        unsigned char *data = bytes + pos + header_bytes;
        int64_t data_bytes = size;
        pos += header_bytes + size;

        bool skip = false;
        if (major == 3) {
            int format = frame[9];
            if (format & 0xC0)
                skip = true; // compressed or encrypted
            if (format & 0x20)
                data++, data_bytes--; // group identifier
        } else if (major == 4) {
            int format = frame[9];
            if (format & 0x0C)
                skip = true; // compressed or encrypted
            if (format & 0x40)
                data++, data_bytes--;
            if (format & 0x01)
                data += 4, data_bytes -= 4; // data length indicator
            if (data_bytes > 0 && ((format & 0x02) || (flags & 0x80)))
                data_bytes = remove_unsynchronisation(data, data_bytes);
        }
        if (skip || data_bytes < 1)
            continue;
        if (read_frame(id, data, (int)data_bytes, tags))
            stored++;
    }
    free(bytes);
    return stored;
}
