/*
 * Checks the UTF-8 helpers: detecting valid multibyte sequences, the rule for when a path needs
 * the wide API, strict conversion to and from wide strings, and extra room allocated after the
 * converted string. It also checks snapping a byte position back to a character start. Each table
 * runs its rows under SCOPED_TRACE, so a failing row is named.
 */
#include <gtest/gtest.h>

#include <malloc.h>
#include <stdlib.h>

#include <string>

#include "toolkit/base/utf8.h"

namespace {

struct RuleCase {
    const char *name;
    std::string text;
    bool has_multibyte;
    bool wants_wide_api;
};

// The rows show that a multibyte sequence counts only when its lead byte has enough continuation
// bytes after it, with a four-byte lead judged by just two. A path of 256 bytes or more wants the
// wide API whatever its content, while 255 invalid bytes do not.
TEST(Utf8, WideApiRule) {
    const RuleCase cases[] = {
        {"empty", "", false, false},
        {"ascii", "C:\\Music\\track.mp3", false, false},
        {"two-byte", "caf\xC3\xA9", true, true},
        {"three-byte", "\xE2\x82\xAC 5", true, true},
        {"four-byte", "\xF0\x9F\x8E\xB5", true, true},
        {"overlong lead C0", "\xC0\xAF", false, false},
        {"overlong lead C1", "\xC1\xBF", false, false},
        {"lead F5", "\xF5\x80\x80\x80", false, false},
        {"lead FF", "\xFF\xBF\xBF", false, false},
        {"lone continuation",
         "\x80\xBF"
         "abc",
         false, false},
        {"two-byte lead at the end", "abc\xC3", false, false},
        {"two-byte lead before ascii",
         "\xC3"
         "a",
         false, false},
        {"three-byte lead, one continuation", "\xE2\x82", false, false},
        {"three-byte lead, then ascii", "\xE2\x82x", false, false},
        {"four-byte lead judged by two continuations", "\xF0\x9F\x8Ex", true, true},
        {"latin-1 bytes", "\xE9t\xE9", false, false},
        {"multibyte after invalid bytes", "\xFF\xC0\xC3\xA9", true, true},
        {"255 ascii bytes", std::string(255, 'a'), false, false},
        {"256 ascii bytes", std::string(256, 'a'), false, true},
        {"256 invalid bytes", std::string(256, '\xFF'), false, true},
        {"255 invalid bytes", std::string(255, '\xFF'), false, false},
        {"sequence ending at byte 256", std::string(254, 'a') + "\xC3\xA9", true, true},
        {"sequence after byte 256", std::string(300, 'a') + "\xC3\xA9", true, true},
        {"multibyte late in a short path", std::string(200, 'a') + "\xC3\xA9", true, true},
        {"drive path with a two-byte sequence", "C:\\caf\xC3\xA9.mp3", true, true},
        {"continuation bytes alone", "\x80\x80\x80", false, false},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_has_multibyte(c.text.c_str()), c.has_multibyte);
        EXPECT_EQ(path_needs_wide_api(c.text.c_str()), c.wants_wide_api);
    }
    EXPECT_FALSE(utf8_has_multibyte(nullptr));
    EXPECT_FALSE(path_needs_wide_api(nullptr));
}

struct ConversionCase {
    const char *name;
    const char *utf8;
    const wchar_t *wide; // null: the conversion must fail
};

// Overlong forms, code points above U+10FFFF, stray continuations, truncated sequences and lone
// code page bytes all make the conversion return null. Valid rows must round-trip to the same
// bytes, with four-byte characters becoming surrogate pairs.
TEST(Utf8, ConversionBothWays) {
    const ConversionCase cases[] = {
        {"empty", "", L""},
        {"ascii", "track 01.mp3", L"track 01.mp3"},
        {"two-byte", "caf\xC3\xA9", L"caf\u00E9"},
        {"three-byte", "\xE2\x82\xAC", L"\u20AC"},
        {"four-byte becomes a surrogate pair", "\xF0\x9F\x8E\xB5!", L"\xD83C\xDFB5!"},
        {"highest code point", "\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},
        {"overlong two-byte", "\xC0\xAF", nullptr},
        {"overlong three-byte", "\xE0\x80\xAF", nullptr},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", nullptr},
        {"lone continuation", "a\x80", nullptr},
        {"truncated sequence", "abc\xE2\x82", nullptr},
        {"latin-1", "caf\xE9", nullptr},
    };
    for (const ConversionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both directions return buffers released with free.
        wchar_t *wide = utf8_to_wide_alloc(c.utf8);
        if (!c.wide) {
            EXPECT_EQ(wide, nullptr);
            continue;
        }
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(std::wstring(wide), std::wstring(c.wide));
        char *back = wide_to_utf8_alloc(wide);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(back), std::string(c.utf8));
        free(back);
        free(wide);
    }
}

TEST(Utf8, ExtraUnitsAreAllocatedAfterTheNul) {
    // Asks for 6 extra wide units. The text takes 4 units plus its terminator, so at least 11
    // units must be allocated, and indices 5 to 10 are writable without touching the string.
    wchar_t *wide = utf8_to_wide_alloc("C:\\x", 6);
    ASSERT_NE(wide, nullptr);
    EXPECT_GE(_msize(wide), sizeof(wchar_t) * (5 + 6));
    for (int i = 5; i < 11; i++)
        wide[i] = L'?'; // the room is usable
    EXPECT_EQ(std::wstring(wide), L"C:\\x");
    free(wide);
}

TEST(Utf8, NullAndBadArguments) {
    EXPECT_EQ(utf8_to_wide_alloc(nullptr), nullptr);
    // A negative extra count is rejected with null.
    EXPECT_EQ(utf8_to_wide_alloc("abc", -1), nullptr);
    EXPECT_EQ(wide_to_utf8_alloc(nullptr), nullptr);
}

TEST(Utf8, LongTextConverts) {
    std::string text;
    std::wstring expected;
    // 5000 pieces make 15000 bytes and 10000 wide units, which must round-trip exactly.
    for (int i = 0; i < 5000; i++) {
        text += "\xC3\xA9x";
        expected += L"\u00E9x";
    }
    wchar_t *wide = utf8_to_wide_alloc(text.c_str());
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::wstring(wide), expected);
    char *back = wide_to_utf8_alloc(wide);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back), text);
    free(back);
    free(wide);
}

} // namespace

TEST(Utf8CharacterBoundary, NeverCutsInsideACharacter) {
    // "a", alpha (2 bytes), a Japanese kana (3 bytes), an emoji (4 bytes).
    const char text[] = "a\xCE\xB1\xE3\x81\x82\xF0\x9F\x8E\xB5";
    int n = (int)sizeof(text) - 1;
    struct Case {
        int position, expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {7, 6}, {9, 6}, {10, 10}, {50, 10}, {-3, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(utf8_character_boundary(text, n, c.position), c.expected) << "position " << c.position;
}
