// Which variant of a source's cache file a new load uses: a pure choice made
// from what is known of each variant (complete for this load, played by a
// stream, on its way from a queued job), so that the rule can be read and
// tested apart from the files, the registry and the job list that give the
// facts. Any thread; no state.
#pragma once

// How the queued jobs use one variant: not at all, for a load of the same
// source, format and rate (its file is complete by the time a job queued
// after it ends, since jobs end in queueing order), or for another load.
enum class CacheVariantQueued {
    kNone,
    kSameLoad,
    kOtherLoad,
};

// What is known of one variant when a load is queued.
struct CacheVariantFacts {
    bool complete;             // its completion record says it holds this load whole
    bool held;                 // a stream plays it
    CacheVariantQueued queued; // how a queued job uses it
};

struct CacheVariantChoice {
    int variant; // 0 is the base name, n >= 1 the name followed by "-n"
    bool reuse;  // the variant already holds (or will hold) this load: nothing is written
};

// The variant for a load, from the facts of variants 0 .. count - 1, which
// must cover every variant that exists on disk, is held or is queued:
// - the first that holds this load (complete by its record and not being
//   rewritten, or on its way from a queued job of the same load) is reused,
//   wherever it lies: an earlier free variant never hides it;
// - otherwise the first that no stream holds and no queued job uses is
//   written again (a file another slot plays, or a queued load will play,
//   is never rewritten);
// - otherwise variant count, which nothing knows of, is written.
CacheVariantChoice cache_variant_choose(const CacheVariantFacts *facts, int count);
