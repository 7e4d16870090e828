// Reads the items of an APEv2 tag into the tag table under "APE:" and the
// item's key. Pure function over a caller buffer; any thread.
#pragma once
#include <stdint.h>

#include "plugins/common/tag_table.h"

// items: byte_count bytes holding item_count items (the tag without its
// header and footer). Text and link items store their value (up to its
// first zero byte; ISO-8859-1 when it is not UTF-8); binary items are
// skipped. Reading stops at the first item that does not fit. Returns the
// number of values stored.
int apev2_read_items(const unsigned char *items, int64_t byte_count, int64_t item_count, TagTable *tags);
