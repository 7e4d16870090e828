// Simple lower-case mapping, written as ranges: a block whose capitals sit a
// fixed distance before their small letters, or one of pairs where the
// capital is even (or odd) and its small letter the next code point. The
// ranges are generated (scripts/case-fold-table.py) from Unicode's data and
// kept to the letters the library's trigram index folds the same way, which
// the library search test checks against the index.
#include "toolkit/base/case_fold.h"

#include "toolkit/base/case_fold_table.h"

uint32_t case_fold(uint32_t c) {
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    // The last range that starts at or before c: a binary search, since a
    // character of a script without case would otherwise pass every range.
    int low = 0, high = (int)(sizeof kCaseFoldRanges / sizeof kCaseFoldRanges[0]) - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        if (kCaseFoldRanges[middle].first <= c)
            low = middle + 1;
        else
            high = middle - 1;
    }
    if (high < 0)
        return c;
    const CaseFoldRange &range = kCaseFoldRanges[high];
    if (c > range.last || (range.paired && ((c - range.first) & 1) != 0))
        return c;
    return (uint32_t)((int32_t)c + range.delta);
}
