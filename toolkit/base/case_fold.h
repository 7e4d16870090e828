// Case folding of single characters, the same for every script the library
// search meets: one rule for the indexes and for the final match, so that an
// index never answers a text differently from the match it stands in for.
// Pure functions; any thread.
#pragma once
#include <stdint.h>

// The lower-case letter of code point c in the Latin (Basic, Latin-1,
// Extended-A, the paired letters of Extended-B and Extended Additional),
// Greek (with its accented capitals and the unaccented pairs of Greek
// Extended), Cyrillic, Armenian and full-width Latin blocks; every other code
// point as it is. One code point to one (simple folding): "ß" stays one
// letter, the final sigma stays distinct from sigma, and accents are never
// removed ("é" is not "e").
uint32_t case_fold(uint32_t c);
