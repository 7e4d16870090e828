// ID3v2 header: "ID3", major version 2-4, revision 0, flags, then a syncsafe
// size (7 bits a byte) of the tag after its 10 header bytes. APEv2 footer
// (last 32 bytes): "APETAGEX", version 2000, tag size T (items plus footer,
// header not counted), item count C, flags (bit 31: a 32-byte header
// precedes the items; it is optional), all little-endian 32-bit. ID3v1: the
// last 128 bytes, beginning with "TAG".
#include "plugins/mp3/mp3_tag_locator.h"

#include "toolkit/base/byte_order.h"

#include <stdlib.h>
#include <string.h>

#include "plugins/mp3/apev2_reader.h"
#include "plugins/mp3/id3v1_reader.h"
#include "plugins/mp3/id3v2_reader.h"

static bool read_at(FileReader *reader, int64_t offset, void *dst, int byte_count) {
    return file_reader_set_position(reader, offset) && file_reader_read(reader, dst, byte_count) == byte_count;
}

// Hands byte_count bytes at offset to a reader of a whole buffer; a tag too
// large for memory is left unread.
static unsigned char *read_block(FileReader *reader, int64_t offset, int64_t byte_count) {
    if (byte_count <= 0 || byte_count > 0x7FFFFFFF)
        return nullptr;
    unsigned char *bytes = (unsigned char *)malloc((size_t)byte_count);
    if (bytes && read_at(reader, offset, bytes, (int)byte_count))
        return bytes;
    free(bytes);
    return nullptr;
}

// An APEv2 footer in the 32 bytes before footer_end: its items go to tags (when
// not null) and *tag_begin becomes where the tag begins, its 32-byte header
// counted only when the footer's flags say that there is one: taken from a tag
// without one, those bytes would cut the last frame short. A footer claiming
// more than lies between start and footer_end is damaged: it would put the end
// before the start (or wrap it in 32 bits), and the audio would be lost;
// *tag_begin then stays at footer_end. False when there is no footer.
static bool locate_apev2(FileReader *reader, int64_t start, int64_t footer_end, TagTable *tags, int64_t *tag_begin) {
    unsigned char footer[32];
    if (footer_end - start <= 32 || !read_at(reader, footer_end - 32, footer, 32) ||
        memcmp(footer, "APETAGEX", 8) != 0 || read_le32(footer + 8) != 2000)
        return false;
    int64_t tag_bytes = read_le32(footer + 12);
    int64_t item_count = read_le32(footer + 16);
    int64_t header_bytes = (read_le32(footer + 20) & 0x80000000u) ? 32 : 0;
    if (tags && tag_bytes - 32 > 0 && item_count > 0 && footer_end - (tag_bytes + header_bytes) > start) {
        unsigned char *items = read_block(reader, footer_end - tag_bytes, tag_bytes - 32);
        if (items)
            apev2_read_items(items, tag_bytes - 32, item_count, tags);
        free(items);
    }
    *tag_begin = footer_end - tag_bytes - header_bytes >= start ? footer_end - tag_bytes - header_bytes : footer_end;
    return true;
}

// Both entry points: tags null finds the range without reading any tag body.
static int locate(FileReader *reader, TagTable *tags, int64_t *audio_start, int64_t *audio_end) {
    int64_t size = file_reader_get_size(reader);
    int64_t start = 0, end = size;
    int found = 0;

    unsigned char header[10];
    if (size > 10 && read_at(reader, 0, header, 10) && memcmp(header, "ID3", 3) == 0 && header[3] >= 2 &&
        header[3] <= 4 && header[4] == 0 && !((header[6] | header[7] | header[8] | header[9]) & 0x80)) {
        int64_t tag_bytes = (int64_t)header[6] << 21 | (int64_t)header[7] << 14 | (int64_t)header[8] << 7 | header[9];
        if (tags && tag_bytes > 0 && tag_bytes + 10 < size) {
            unsigned char *body = read_block(reader, 10, tag_bytes);
            if (body)
                id3v2_read_tag(header, body, tag_bytes, tags);
            free(body);
        }
        start = tag_bytes + 10;
        found++;
    }

    bool ape_found = locate_apev2(reader, start, size, tags, &end);
    if (ape_found)
        found++;

    unsigned char id3v1[128];
    if (!ape_found && end - start > 128 && read_at(reader, end - 128, id3v1, 128) && memcmp(id3v1, "TAG", 3) == 0) {
        if (tags)
            id3v1_read_tag(id3v1, tags);
        end -= 128;
        found++;
        // An APEv2 tag may sit just before the ID3v1 tag; left in the audio
        // range, its bytes would follow the last frame, which then fails the
        // check against the header after it and is lost.
        if (locate_apev2(reader, start, end, tags, &end))
            found++;
    }

    if (audio_start)
        *audio_start = start;
    if (audio_end)
        *audio_end = end;
    return found;
}

int mp3_locate_tags(FileReader *reader, TagTable *tags, int64_t *audio_start, int64_t *audio_end) {
    if (!reader || !tags || !file_reader_is_open(reader))
        return 0;
    return locate(reader, tags, audio_start, audio_end);
}

int mp3_locate_audio_range(FileReader *reader, int64_t *audio_start, int64_t *audio_end) {
    if (!reader || !file_reader_is_open(reader))
        return 0;
    return locate(reader, nullptr, audio_start, audio_end);
}
