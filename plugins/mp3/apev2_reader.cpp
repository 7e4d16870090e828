// Item: 32-bit little-endian value size, 32-bit little-endian flags (bits
// 1-2: 0 UTF-8 text, 1 binary, 2 external link), the key in ASCII ending
// with a zero byte, then the value.
#include "plugins/mp3/apev2_reader.h"

#include "toolkit/base/byte_order.h"

#include "plugins/mp3/id3_text.h"

int apev2_read_items(const unsigned char *items, int64_t byte_count, int64_t item_count, TagTable *tags) {
    if (!items || !tags)
        return 0;
    int stored = 0;
    int64_t pos = 0;
    Utf8String key, value;
    utf8_string_construct(&key);
    utf8_string_construct(&value);
    // Each item needs more than its 8 bytes of size and flags to be read. A key takes at least one
    // byte plus its zero.
    for (int64_t item = 0; item < item_count && pos + 8 < byte_count; item++) {
        int64_t value_bytes = read_le32(items + pos);
        uint32_t flags = read_le32(items + pos + 4);
        int64_t key_start = pos + 8, key_end = key_start;
        while (key_end < byte_count && items[key_end] != 0)
            key_end++;
        // A key with no zero inside the buffer, or an empty key, ends the whole read, because
        // later items cannot be located.
        if (key_end >= byte_count || key_end == key_start)
            break;
        int64_t value_start = key_end + 1;
        // Comparing against the bytes left after the key keeps the check exact for any 32-bit
        // size.
        if (value_bytes > byte_count - value_start)
            break;
        // pos advances before the binary test, so a skipped item still moves the read past its
        // value.
        pos = value_start + value_bytes;
        if (((flags >> 1) & 3) == 1)
            continue;
        // value is reused as scratch for the key decoded as Latin-1, giving for example
        // "APE:Title". The item's value overwrites it next.
        if (!utf8_string_set(&key, "APE:") ||
            id3_text_decode(kId3Latin1, items + key_start, (int)(key_end - key_start), &value) < 0 ||
            !utf8_string_append(&key, utf8_string_get(&value)))
            break;
        if (id3_text_decode(kId3Utf8, items + value_start, (int)value_bytes, &value) < 0)
            break;
        // A failed store is not counted but does not stop the loop.
        if (tag_table_set(tags, utf8_string_get(&key), utf8_string_get(&value)))
            stored++;
    }
    utf8_string_destroy(&key);
    utf8_string_destroy(&value);
    return stored;
}
