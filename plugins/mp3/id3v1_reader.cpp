// Layout: "TAG", title 30, artist 30, album 30, year 4, comment 30, genre 1.
// ID3v1.1 takes the comment's last two bytes for a zero and the track number.
// Fields are ISO-8859-1, padded with zeros or spaces.
#include "plugins/mp3/id3v1_reader.h"

#include <stdio.h>
#include <stdlib.h>

#include "plugins/mp3/id3_genres.h"
#include "plugins/mp3/id3_text.h"

// A negative index from sorted_array_find means the key is not yet in the table.
static bool key_is_absent(const TagTable *tags, const char *key) {
    return sorted_array_find(&tags->pairs, key) < 0;
}

static int store_if_absent(TagTable *tags, const char *key, const char *value) {
    // Empty values are skipped, and a key already present, such as one set from an ID3v2 tag,
    // keeps its value.
    if (!value[0] || !key_is_absent(tags, key))
        return 0;
    return tag_table_set(tags, key, value) ? 1 : 0;
}

// A text field, cut at its first zero byte, trimmed.
static int store_field(TagTable *tags, const char *key, const unsigned char *field, int byte_count) {
    Utf8String text;
    utf8_string_construct(&text);
    int stored = 0;
    // Latin-1 decoding stops at the field's first zero byte, and trimming then drops the space
    // padding.
    if (id3_text_decode(kId3Latin1, field, byte_count, &text) >= 0) {
        id3_text_trim(&text);
        stored = store_if_absent(tags, key, utf8_string_get(&text));
    }
    utf8_string_destroy(&text);
    return stored;
}

int id3v1_read_tag(const unsigned char *bytes, TagTable *tags) {
    if (!bytes || !tags)
        return 0;
    int stored = 0;
    stored += store_field(tags, "ID3:TIT2", bytes + 3, 30);
    stored += store_field(tags, "ID3:TPE1", bytes + 33, 30);
    stored += store_field(tags, "ID3:TALB", bytes + 63, 30);

    char year[5];
    int year_length = 0;
    // Takes up to four year bytes, stopping at a zero. atoi then gives 0 for blanks, "0000" or
    // non-digits, and such years are not stored.
    while (year_length < 4 && bytes[93 + year_length] != 0) {
        year[year_length] = (char)bytes[93 + year_length];
        year_length++;
    }
    year[year_length] = 0;
    if (atoi(year) != 0)
        stored += store_if_absent(tags, "ID3:TYER", year);

    // ID3v1.1 needs byte 125 to be zero and byte 126 nonzero, so a track number 0 reads as plain
    // ID3v1. The comment then ends after 28 bytes, at byte 124.
    bool version_1_1 = bytes[125] == 0 && bytes[126] != 0;
    stored += store_field(tags, "ID3:COMM", bytes + 97, version_1_1 ? 28 : 30);

    char number[12];
    if (version_1_1) {
        snprintf(number, sizeof(number), "%d", bytes[126]);
        stored += store_if_absent(tags, "ID3:TRCK", number);
    }
    int genre = bytes[127];
    // 255 means no genre. Numbers 148 to 254 have no name and are stored as their digits, for
    // example "200".
    if (genre != 255) {
        const char *name = id3_genre_name(genre);
        snprintf(number, sizeof(number), "%d", genre);
        stored += store_if_absent(tags, "ID3:TCON", name ? name : number);
    }
    return stored;
}
