/*
 * Picks a cache variant in two passes over the facts: the first variant that holds this load is
 * reused, else the first free one is rewritten, else the unused index count is written.
 */
#include "io/cache_variants.h"

static bool holds_this_load(const CacheVariantFacts &facts) {
    return facts.queued == CacheVariantQueued::kSameLoad ||
           (facts.queued == CacheVariantQueued::kNone && facts.complete);
}

static bool free_to_write(const CacheVariantFacts &facts) {
    return facts.queued == CacheVariantQueued::kNone && !facts.held;
}

CacheVariantChoice cache_variant_choose(const CacheVariantFacts *facts, int count) {
    for (int variant = 0; variant < count; variant++)
        if (holds_this_load(facts[variant]))
            return {variant, true};
    for (int variant = 0; variant < count; variant++)
        if (free_to_write(facts[variant]))
            return {variant, false};
    // With count 0, both loops are skipped and variant 0 is written fresh.
    return {count, false};
}
