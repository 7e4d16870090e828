/*
 * Checks the growable UTF-8 string: its empty state, geometric growth, and setting and appending
 * from C strings, counted bytes and printf formats. It also covers truncation by bytes and by
 * whole characters, and escaping the bytes a strict conversion would refuse. StringGuard wraps
 * each Utf8String in construct and destroy, and text_of reads length bytes so embedded NULs stay
 * visible.
 */
#include <gtest/gtest.h>

#include <string>

#include "toolkit/base/utf8.h"
#include "toolkit/base/utf8_string.h"

namespace {

struct StringGuard {
    Utf8String s;
    StringGuard() {
        utf8_string_construct(&s);
    }
    ~StringGuard() {
        utf8_string_destroy(&s);
    }
};

// Uses length rather than the terminator, so text with an embedded NUL compares in full.
std::string text_of(const Utf8String &s) {
    return std::string(utf8_string_get(&s), (size_t)s.length);
}

// A fresh string has no buffer, yet utf8_string_get still returns empty text. Destroying returns
// it to that state with zero capacity, so the guard's second destroy runs on an empty string.
TEST(Utf8String, EmptyStringReadsAsEmptyText) {
    StringGuard g;
    EXPECT_EQ(g.s.data, nullptr);
    EXPECT_STREQ(utf8_string_get(&g.s), "");
    EXPECT_EQ(g.s.length, 0);
    utf8_string_truncate(&g.s, 3);
    EXPECT_STREQ(utf8_string_get(&g.s), "");
    ASSERT_TRUE(utf8_string_set(&g.s, "x"));
    utf8_string_destroy(&g.s);
    EXPECT_EQ(g.s.data, nullptr);
    EXPECT_EQ(g.s.length, 0);
    EXPECT_EQ(g.s.capacity, 0);
}

// Capacity stays above length, leaving room for the terminator checked at the end. Fewer than 40
// capacity changes over 40000 bytes means each growth multiplies the capacity rather than adding a
// fixed step.
TEST(Utf8String, GrowsGeometricallyAndKeepsEveryByte) {
    StringGuard g;
    std::string expected;
    int capacity_changes = 0, last_capacity = 0;
    for (int i = 0; i < 20000; i++) {
        const char *piece = (i % 3 == 0) ? "\xC3\xA9" : "ab";
        ASSERT_TRUE(utf8_string_append(&g.s, piece));
        expected += piece;
        if (g.s.capacity != last_capacity)
            capacity_changes++;
        last_capacity = g.s.capacity;
        ASSERT_GT(g.s.capacity, g.s.length);
    }
    EXPECT_EQ(text_of(g.s), expected);
    EXPECT_EQ(g.s.length, (int)expected.size());
    EXPECT_EQ(g.s.data[g.s.length], '\0');
    EXPECT_LT(capacity_changes, 40); // 40 000 bytes: a linear grower would need thousands
}

TEST(Utf8String, SetAndAppendBytes) {
    StringGuard g;
    ASSERT_TRUE(utf8_string_set(&g.s, "first"));
    ASSERT_TRUE(utf8_string_set(&g.s, "2nd"));
    EXPECT_EQ(text_of(g.s), "2nd");
    ASSERT_TRUE(utf8_string_set_bytes(&g.s, "abcdef", 3));
    EXPECT_STREQ(utf8_string_get(&g.s), "abc");
    ASSERT_TRUE(utf8_string_append_bytes(&g.s, "a\0b", 3)); // bytes, NUL included
    EXPECT_EQ(g.s.length, 6);
    EXPECT_EQ(text_of(g.s), std::string("abca\0b", 6));
    // Setting null empties the string and still succeeds. A negative count, or a null source with
    // a non-zero count, fails and leaves the string empty.
    ASSERT_TRUE(utf8_string_set(&g.s, nullptr));
    EXPECT_STREQ(utf8_string_get(&g.s), "");
    EXPECT_FALSE(utf8_string_append_bytes(&g.s, "x", -1));
    EXPECT_FALSE(utf8_string_set_bytes(&g.s, nullptr, 4));
    EXPECT_STREQ(utf8_string_get(&g.s), "");
}

// Source text inside the string itself must survive the buffer moving.
TEST(Utf8String, SourceInsideTheStringItself) {
    StringGuard g;
    ASSERT_TRUE(utf8_string_set(&g.s, "0123456789"));
    std::string expected = "0123456789";
    for (int i = 0; i < 10; i++) {
        // Appending the string to itself doubles it each round, from 10 bytes to 10240 after ten
        // rounds, even when the append moves the buffer.
        ASSERT_TRUE(utf8_string_append(&g.s, utf8_string_get(&g.s)));
        expected += expected;
    }
    EXPECT_EQ(text_of(g.s), expected);
    ASSERT_TRUE(utf8_string_set(&g.s, utf8_string_get(&g.s) + 10));
    EXPECT_EQ(text_of(g.s), expected.substr(10));
    // After dropping the first 10 bytes, bytes 2 to 5 of what remains are bytes 12 to 15 of the
    // doubled text.
    ASSERT_TRUE(utf8_string_set_bytes(&g.s, g.s.data + 2, 4));
    EXPECT_EQ(text_of(g.s), expected.substr(12, 4));
    // Both arguments point into the string being overwritten, yet each must still read 2345.
    ASSERT_TRUE(utf8_string_set_formatted(&g.s, "[%s|%s]", utf8_string_get(&g.s), utf8_string_get(&g.s)));
    EXPECT_EQ(text_of(g.s), "[2345|2345]");
    ASSERT_TRUE(utf8_string_appendf(&g.s, "%s", utf8_string_get(&g.s)));
    EXPECT_EQ(text_of(g.s), "[2345|2345][2345|2345]");
}

struct FormatCase {
    const char *name;
    std::string start;
    std::string expected_append; // appendf(start, "%s=%d;", word, number)
    const char *word;
    int number;
};

TEST(Utf8String, FormattedText) {
    const std::string long_word(1000, 'w');
    const FormatCase cases[] = {
        {"into empty", "", "a=1;", "a", 1},
        {"after text", "x ", "x main_wnd_x=-50;", "main_wnd_x", -50},
        {"utf-8 argument", "", "caf\xC3\xA9=2;", "caf\xC3\xA9", 2},
        {"longer than the stack buffer", "p", "p" + long_word + "=7;", long_word.c_str(), 7},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        StringGuard g;
        ASSERT_TRUE(utf8_string_set(&g.s, c.start.c_str()));
        ASSERT_TRUE(utf8_string_appendf(&g.s, "%s=%d;", c.word, c.number));
        EXPECT_EQ(text_of(g.s), c.expected_append);
        ASSERT_TRUE(utf8_string_set_formatted(&g.s, "%s=%d;", c.word, c.number));
        // set_formatted replaces rather than appends, so the expected text is the append result
        // without the starting prefix.
        EXPECT_EQ(text_of(g.s), c.expected_append.substr(c.start.size()));
    }
    StringGuard g;
    ASSERT_TRUE(utf8_string_set_formatted(&g.s, "%s", ""));
    EXPECT_STREQ(utf8_string_get(&g.s), "");
    // 1LL << 40 is 1099511627776, so this checks that a 64-bit argument passes through the format
    // intact.
    ASSERT_TRUE(utf8_string_set_formatted(&g.s, "%lld %.2f %%", 1LL << 40, 0.5));
    EXPECT_STREQ(utf8_string_get(&g.s), "1099511627776 0.50 %");
}

// Truncating to a length at or beyond the current one changes nothing, a negative length empties
// the string, and a later append continues from the new end.
TEST(Utf8String, Truncate) {
    StringGuard g;
    ASSERT_TRUE(utf8_string_set(&g.s, "abcdef"));
    utf8_string_truncate(&g.s, 10);
    EXPECT_EQ(text_of(g.s), "abcdef");
    utf8_string_truncate(&g.s, 3);
    EXPECT_EQ(text_of(g.s), "abc");
    EXPECT_EQ(g.s.length, 3);
    ASSERT_TRUE(utf8_string_append(&g.s, "Z"));
    EXPECT_EQ(text_of(g.s), "abcZ");
    utf8_string_truncate(&g.s, -1);
    EXPECT_EQ(text_of(g.s), "");
}

TEST(Utf8String, TruncateCharactersNeverSplitsASequence) {
    // "a", e-acute (2 bytes), CJK (3 bytes), an emoji (4 bytes), "z".
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";
    struct Case {
        int byte_count;
        int kept;
    } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 3},   {4, 3},   {5, 3},
                 {6, 6},  {7, 6}, {8, 6}, {9, 6}, {10, 10}, {11, 11}, {40, 11}};
    for (const Case &c : cases) {
        StringGuard g;
        ASSERT_TRUE(utf8_string_set(&g.s, text.c_str()));
        utf8_string_truncate_characters(&g.s, c.byte_count);
        EXPECT_EQ(text_of(g.s), text.substr(0, (size_t)c.kept)) << "at most " << c.byte_count << " bytes";
    }
}

// What a strict conversion refuses is escaped byte by byte, every character
// it accepts is kept, and the result always converts.
TEST(Utf8String, AppendEscapedKeepsValidCharactersOnly) {
    struct Case {
        const char *name;
        std::string bytes;
        std::string expected;
        int escaped;
    } cases[] = {
        {"ASCII and every length of character", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z",
         "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z", 0},
        {"UTF-16 byte-order mark", "\xFF\xFE{", "\\xFF\\xFE{", 2},
        {"code page letter", "caf\xE9!", "caf\\xE9!", 1},
        {"stray continuation byte", "\x80\xBF", "\\x80\\xBF", 2},
        {"overlong slash", "\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF", 5},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", 3},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", 4},
        {"sequence cut by the end", "ok\xE4\xB8", "ok\\xE4\\xB8", 2},
        {"sequence cut by ASCII", "\xE4\xB8z", "\\xE4\\xB8z", 2},
        {"a NUL byte is a character", std::string("a\0b", 3), std::string("a\0b", 3), 0},
    };
    for (const Case &c : cases) {
        StringGuard g;
        ASSERT_TRUE(utf8_string_set(&g.s, "<"));
        int escaped = -1;
        ASSERT_TRUE(utf8_string_append_escaped(&g.s, c.bytes.data(), (int)c.bytes.size(), &escaped));
        EXPECT_EQ(text_of(g.s), "<" + c.expected) << c.name;
        EXPECT_EQ(escaped, c.escaped) << c.name;
        // Results holding a NUL skip the conversion check, because the C string passed to the
        // conversion would end at that byte.
        if (c.expected.find('\0') == std::string::npos) {
            wchar_t *wide = utf8_to_wide_alloc(utf8_string_get(&g.s));
            EXPECT_NE(wide, nullptr) << c.name;
            free(wide);
        }
    }
}

} // namespace
