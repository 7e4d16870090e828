// Case folding of single characters, the same for every script the library
// search meets: one rule for the indexes and for the final match, so that an
// index never answers a text differently from the match it stands in for.
// Pure functions; any thread.
#pragma once
#include <stdint.h>

// The simple lower-case letter of code point c (Unicode's one-to-one
// mapping), with final sigma taken as sigma, for every capital that SQLite's
// trigram index folds to the same letter; every other code point as it is.
// One code point to one: "ß" stays one letter, and accents are never removed
// ("é" is not "e"). The small letters the index alone folds ("ſ", "µ") stay
// as they are.
uint32_t case_fold(uint32_t c);
