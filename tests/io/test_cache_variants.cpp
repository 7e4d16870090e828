// The choice of a load's cache-file variant from the facts of each variant,
// as a table, and the names that count as variants of a base name.
#include <gtest/gtest.h>

#include <vector>

#include "io/cache_registry.h"
#include "io/cache_variants.h"

namespace {

// One variant's facts in a row: complete for this load, held by a stream,
// and how a queued job uses it.
constexpr CacheVariantQueued kNone = CacheVariantQueued::kNone;
constexpr CacheVariantQueued kSame = CacheVariantQueued::kSameLoad;
constexpr CacheVariantQueued kOther = CacheVariantQueued::kOtherLoad;

TEST(CacheVariantChoice, Table) {
    // Facts are listed by variant index, in order. The expected variant is the index of the file
    // name to use, and reuse says whether that file is taken as it is rather than written.
    struct Row {
        const char *name;
        std::vector<CacheVariantFacts> facts;
        int variant;
        bool reuse;
    };
    // The choice never goes below an earlier index without reason: the last row has three
    // variants, each held or queued for another load, so the answer is index 3, one past them,
    // with reuse false. An empty list gives the base name, index 0.
    const Row rows[] = {
        {"nothing known: the base name, written", {}, 0, false},
        {"a free stale base file is written again", {{false, false, kNone}}, 0, false},
        {"a complete base file is reused", {{true, false, kNone}}, 0, true},
        {"a complete base file is reused while it plays", {{true, true, kNone}}, 0, true},
        {"a freed earlier variant does not hide a complete later one",
         {{false, false, kNone}, {true, true, kNone}},
         1,
         true},
        {"nor does a missing one (free, nothing on disk)", {{false, false, kNone}, {true, false, kNone}}, 1, true},
        {"a later load of the same source on its way is shared",
         {{false, false, kNone}, {false, false, kSame}},
         1,
         true},
        {"the earliest that holds the load wins", {{true, false, kNone}, {true, false, kNone}}, 0, true},
        {"a file being rewritten for another load is not reused, nor written",
         {{true, false, kOther}, {false, false, kNone}},
         1,
         false},
        {"a held stale file is never rewritten", {{false, true, kNone}, {false, false, kNone}}, 1, false},
        {"the first free one, after held and queued ones",
         {{false, true, kNone}, {false, false, kOther}, {false, false, kNone}, {false, false, kNone}},
         2,
         false},
        {"every known variant taken: the next name",
         {{false, true, kNone}, {false, false, kOther}, {false, true, kNone}},
         3,
         false},
    };
    for (const Row &row : rows) {
        // The first row passes an empty vector, so the chooser gets a count of 0 together with
        // whatever data() returns for it.
        CacheVariantChoice choice = cache_variant_choose(row.facts.data(), (int)row.facts.size());
        // The row's name goes into the failure message, so a failing case can be found in the
        // table.
        EXPECT_EQ(row.variant, choice.variant) << row.name;
        EXPECT_EQ(row.reuse, choice.reuse) << row.name;
    }
}

TEST(CacheVariantChoice, NamesOfVariants) {
    // Thirty-eight characters. Every row below is this name, a variant of it, or a name one
    // character longer, shorter, or different.
    const char *base = "0123456789abcdef0123456789abcdef012345";
    struct Row {
        const char *name;
        // -1 means the name is not a variant of base.
        int variant;
    } rows[] = {
        {"0123456789abcdef0123456789abcdef012345", 0},
        {"0123456789abcdef0123456789abcdef012345.done", 0},
        {"0123456789abcdef0123456789abcdef012345-1", 1},
        {"0123456789abcdef0123456789abcdef012345-12.done", 12},
        {"0123456789abcdef0123456789abcdef012345-999", 999},
        {"0123456789abcdef0123456789abcdef012345-1000", -1},
        {"0123456789abcdef0123456789abcdef012345-99999999999999999999", -1},
        {"0123456789abcdef0123456789abcdef012345-0", -1},
        {"0123456789abcdef0123456789abcdef012345-", -1},
        {"0123456789abcdef0123456789abcdef012345-1x", -1},
        {"0123456789abcdef0123456789abcdef012345.new", -1},
        {"0123456789abcdef0123456789abcdef012346", -1},
        {"0123456789abcdef0123456789abcdef01234", -1},
    };
    // The rows show what is accepted: the bare base, a suffix from -1 to -999, and either of these
    // followed by .done. Rejected are -0, -1000, a dash with no digits, trailing letters, a .new
    // suffix, and any change to the base itself.
    for (const Row &row : rows)
        EXPECT_EQ(row.variant, cache_variant_of_name(base, row.name)) << row.name;
}

} // namespace
