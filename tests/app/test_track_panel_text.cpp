/*
 * Tests cut_display_text, which shortens a panel's text in place, against the byte limits its
 * expected strings pin down: a deck text of up to 55 bytes stays whole and a longer one keeps at
 * most 51 bytes before "...", while a sampler text of up to 30 bytes stays whole and a longer one
 * keeps at most 26. The second test moves the limit across every byte of two-, three- and
 * four-byte characters to check that a cut never splits a character and never steps back further
 * than one character.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/track_panel.h"
#include "toolkit/base/utf8.h"

namespace {

// Each call builds its own Utf8String, cuts it, copies the result out and destroys it before
// returning, so no case sees another's text.
std::string cut(bool is_deck, const std::string &text) {
    Utf8String s;
    utf8_string_construct(&s);
    utf8_string_set(&s, text.c_str());
    cut_display_text(is_deck, &s);
    std::string out = utf8_string_get(&s);
    utf8_string_destroy(&s);
    return out;
}

std::string repeat(const std::string &unit, int times) {
    std::string s;
    for (int i = 0; i < times; i++)
        s += unit;
    return s;
}

// With MB_ERR_INVALID_CHARS the conversion returns 0 on any broken sequence; counting the
// terminator, even an empty string gives 1, so only invalid text fails.
bool valid_utf8(const std::string &s) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.c_str(), -1, nullptr, 0) > 0;
}

// The space cases differ by panel: a deck cut at 51 bytes that would end in a space drops the
// space (50 letters then "..."), while the sampler keeps its space before "..." (25 letters,
// space, "...").
TEST(CutDisplayText, ByteRulesOfDeckAndSamplerPanels) {
    std::string a55(55, 'a'), a56(56, 'a');
    std::string space50 = std::string(50, 'a') + " " + std::string(10, 'b');
    std::string space51 = std::string(51, 'a') + " " + std::string(10, 'b');
    std::string sampler_space25 = std::string(25, 'a') + " " + std::string(5, 'b');
    struct Case {
        const char *name;
        bool is_deck;
        std::string text, expected;
    } cases[] = {
        {"deck 55 bytes whole", true, a55, a55},
        {"deck 56 bytes cut at 51", true, a56, std::string(51, 'a') + "..."},
        {"deck space at 50", true, space50, std::string(50, 'a') + "..."},
        {"deck space at 51", true, space51, std::string(51, 'a') + "..."},
        {"deck empty", true, "", ""},
        {"sampler 30 bytes whole", false, std::string(30, 'x'), std::string(30, 'x')},
        {"sampler 31 bytes", false, std::string(31, 'x'), std::string(26, 'x') + "..."},
        {"sampler space at 25", false, sampler_space25, std::string(25, 'a') + " " + "..."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cut(c.is_deck, c.text), c.expected) << c.name;
}

TEST(CutDisplayText, CutsAtCharacterBoundaries) {
    // Greek (2 bytes a letter), Japanese (3), emoji (4): wherever the byte
    // index falls, the result is valid UTF-8, a prefix of the text and "...".
    struct Case {
        const char *name;
        std::string unit;
    } cases[] = {
        {"greek", "\xCE\xB1"},         // alpha
        {"japanese", "\xE3\x81\x82"},  // a
        {"emoji", "\xF0\x9F\x8E\xB5"}, // musical note
    };
    for (const Case &c : cases) {
        for (int lead = 0; lead < 4; lead++) {
            // Zero to three ASCII lead bytes shift the characters so the limit lands on each byte
            // position inside one; 30 characters are at least 60 bytes, past both limits.
            std::string text = std::string(lead, 'x') + repeat(c.unit, 30);
            for (bool is_deck : {true, false}) {
                std::string out = cut(is_deck, text);
                std::string label =
                    std::string(c.name) + " lead " + std::to_string(lead) + (is_deck ? " deck" : " sampler");
                ASSERT_GE(out.size(), 3u) << label;
                EXPECT_TRUE(valid_utf8(out)) << label;
                EXPECT_EQ(out.substr(out.size() - 3), "...") << label;
                std::string kept = out.substr(0, out.size() - 3);
                EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << label;
                int limit = is_deck ? 51 : 26;
                EXPECT_LE((int)kept.size(), limit) << label;
                // Japanese on the deck with lead 1: 1 + 16 * 3 = 49 bytes fit under 51 and one
                // more character would make 52, so kept must be 49, above 51 - 3 = 48.
                EXPECT_GT((int)kept.size(), limit - (int)c.unit.size()) << label << ": cut no further back than needed";
            }
        }
    }
}

} // namespace
