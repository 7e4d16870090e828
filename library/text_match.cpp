// The LIKE of the library search, written so that it folds exactly as the
// short-term index does: both read characters through text_match_next. The
// match walks pattern and text once, going back only to the last '%' met
// (enough for patterns made of '%', '_' and plain characters).
#include "library/text_match.h"

#include <sqlite3.h>

#include "toolkit/base/case_fold.h"

// SQLite's first-byte table of its UTF-8 reader, for lead bytes 0xC0-0xFF.
static const unsigned char kUtf8LeadValue[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

uint32_t text_match_next(const unsigned char **p) {
    const unsigned char *s = *p;
    uint32_t c = *s;
    if (c == 0)
        return 0;
    s++;
    if (c >= 0xC0) {
        c = kUtf8LeadValue[c - 0xC0];
        while ((*s & 0xC0) == 0x80)
            c = (c << 6) + (0x3F & *s++);
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
            c = 0xFFFD;
    }
    *p = s;
    return c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) : case_fold(c);
}

bool text_match_like(const char *pattern, const char *text) {
    const unsigned char *p = (const unsigned char *)pattern;
    const unsigned char *t = (const unsigned char *)text;
    const unsigned char *star_p = nullptr; // the pattern just after the last '%'
    const unsigned char *star_t = nullptr; // where the text resumes if it must go back
    for (;;) {
        uint32_t pc = text_match_next(&p);
        if (pc == '%') {
            star_p = p;
            star_t = t;
            continue;
        }
        uint32_t tc = text_match_next(&t);
        if (pc == 0 && tc == 0)
            return true;
        if (pc != 0 && tc != 0 && (pc == '_' || pc == tc))
            continue;
        // The last '%' takes one more character of the text and the rest of
        // the pattern is tried from there.
        if (!star_p)
            return false;
        t = star_t;
        if (text_match_next(&t) == 0)
            return false;
        star_t = t;
        p = star_p;
    }
}

static void text_match_like_function(sqlite3_context *context, int, sqlite3_value **arguments) {
    const unsigned char *pattern = sqlite3_value_text(arguments[0]);
    const unsigned char *text = sqlite3_value_text(arguments[1]);
    // NULL on either side gives NULL, as SQLite's own LIKE does.
    if (!pattern || !text)
        return;
    sqlite3_result_int(context, text_match_like((const char *)pattern, (const char *)text) ? 1 : 0);
}

bool text_match_register(sqlite3 *db) {
    return sqlite3_create_function(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, text_match_like_function,
                                   nullptr, nullptr) == SQLITE_OK;
}
