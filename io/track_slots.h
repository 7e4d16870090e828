// The track slots of the program: 4 decks and 8 samplers, each addressed as
// (is_deck, index). One place for the two counts, which the disk I/O manager,
// the peak store and the render system all size their tables by.
#pragma once
#include <stdint.h>

const int32_t kDeckCount = 4;
const int32_t kSamplerCount = 8;

// The slot count of one kind: kDeckCount for decks, kSamplerCount for samplers.
inline int32_t track_slot_count(bool is_deck) {
    return is_deck ? kDeckCount : kSamplerCount;
}
