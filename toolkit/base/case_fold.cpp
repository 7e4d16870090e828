// Simple lower-case mapping, written as ranges: a block whose capitals sit a
// fixed distance before their small letters, or one of pairs where the
// capital is even (or odd) and its small letter the next code point. The
// table stays within the letters every case-insensitive index folds the same
// way (the library's trigram index checks this in its tests).
#include "toolkit/base/case_fold.h"

namespace {

// first..last map to c + delta; with `paired`, only the code points of the
// same parity as first, each to the next one.
struct FoldRange {
    uint32_t first;
    uint32_t last;
    int32_t delta;
    bool paired;
};

const FoldRange kFoldRanges[] = {
    {0x0041, 0x005A, 32, false},    // A-Z
    {0x00C0, 0x00D6, 32, false},    // À-Ö
    {0x00D8, 0x00DE, 32, false},    // Ø-Þ
    {0x0100, 0x012F, 1, true},      // Ā-į
    {0x0132, 0x0137, 1, true},      // Ĳ-ķ
    {0x0139, 0x0148, 1, true},      // Ĺ-ň
    {0x014A, 0x0177, 1, true},      // Ŋ-ŷ
    {0x0178, 0x0178, -0x79, false}, // Ÿ -> ÿ
    {0x0179, 0x017E, 1, true},      // Ź-ž
    {0x01CD, 0x01DC, 1, true},      // Ǎ-ǜ
    {0x01DE, 0x01EF, 1, true},      // Ǟ-ǯ
    {0x01F8, 0x021F, 1, true},      // Ǹ-ȟ
    {0x0222, 0x0233, 1, true},      // Ȣ-ȳ
    {0x0386, 0x0386, 38, false},    // Ά
    {0x0388, 0x038A, 37, false},    // Έ-Ί
    {0x038C, 0x038C, 64, false},    // Ό
    {0x038E, 0x038F, 63, false},    // Ύ-Ώ
    {0x0391, 0x03A1, 32, false},    // Α-Ρ
    {0x03A3, 0x03AB, 32, false},    // Σ-Ϋ
    {0x0400, 0x040F, 80, false},    // Ѐ-Џ
    {0x0410, 0x042F, 32, false},    // А-Я
    {0x0460, 0x0481, 1, true},      // Ѡ-ҁ
    {0x048A, 0x04BF, 1, true},      // Ҋ-ҿ
    {0x04C1, 0x04CE, 1, true},      // Ӂ-ӎ
    {0x04D0, 0x0527, 1, true},      // Ӑ-ԧ
    {0x0531, 0x0556, 48, false},    // Ա-Ֆ
    {0x1E00, 0x1E95, 1, true},      // Ḁ-ẕ
    {0x1EA0, 0x1EFF, 1, true},      // Ạ-ỿ
    {0x1F08, 0x1F0F, -8, false},    // Ἀ-Ἇ
    {0x1F18, 0x1F1D, -8, false},    // Ἐ-Ἕ
    {0x1F28, 0x1F2F, -8, false},    // Ἠ-Ἧ
    {0x1F38, 0x1F3F, -8, false},    // Ἰ-Ἷ
    {0x1F48, 0x1F4D, -8, false},    // Ὀ-Ὅ
    {0x1F59, 0x1F5F, -8, true},     // Ὑ-Ὗ, odd ones only
    {0x1F68, 0x1F6F, -8, false},    // Ὠ-Ὧ
    {0xFF21, 0xFF3A, 32, false},    // Ａ-Ｚ
};

} // namespace

uint32_t case_fold(uint32_t c) {
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    // The last range that starts at or before c: a binary search, since a
    // character of a script without case would otherwise pass every range.
    int low = 0, high = (int)(sizeof kFoldRanges / sizeof kFoldRanges[0]) - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        if (kFoldRanges[middle].first <= c)
            low = middle + 1;
        else
            high = middle - 1;
    }
    if (high < 0)
        return c;
    const FoldRange &range = kFoldRanges[high];
    if (c > range.last || (range.paired && ((c - range.first) & 1) != 0))
        return c;
    return (uint32_t)((int32_t)c + range.delta);
}
