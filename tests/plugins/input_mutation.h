// Mutated files for every input plug-in: a good file of the plug-in's format
// changed by one deterministic mutation per seed (bit flips, overwritten
// runs, truncation, spliced chunks, removed ranges, length fields set to 0
// or huge), each run through open, Read to the end and every tag getter.
// A mutant passes when nothing crashed, every Read returned, the stream ended
// within a bound, and no sample was NaN or infinite. Shared by the bounded
// test and the longer benchmark run; test thread only, with a watchdog thread
// that reports a mutant that hangs.
#pragma once
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugins/input_bad_cases.h"

enum MutationKind {
    kMutationBitFlips,
    kMutationOverwrittenRun,
    kMutationTruncation,
    kMutationSplicedChunk,
    kMutationRemovedRange,
    kMutationLengthField,
    kMutationKindCount
};

inline const char *mutation_kind_name(int kind) {
    static const char *const names[] = {"bit flips",     "overwritten run", "truncation",
                                        "spliced chunk", "removed range",   "length field"};
    return kind >= 0 && kind < kMutationKindCount ? names[kind] : "?";
}

struct MutationRandom {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(state >> 33);
    }
    // 0 to n - 1 (n > 0).
    size_t below(size_t n) {
        return n ? (size_t)next() % n : 0;
    }
};

// The mutant of seed: its kind is seed % kMutationKindCount, the rest comes
// from a generator seeded with it. Headers live near the start, so most
// positions are drawn from the first 512 bytes.
inline Bytes mutation_make(const Bytes &good, uint64_t seed, int *kind_out = nullptr) {
    MutationRandom random{seed * 0x9E3779B97F4A7C15ull + 12345};
    int kind = (int)(seed % kMutationKindCount);
    if (kind_out)
        *kind_out = kind;
    Bytes bytes = good;
    if (bytes.empty())
        return bytes;
    auto position = [&]() {
        return random.next() % 2 ? random.below(bytes.size() < 512 ? bytes.size() : 512) : random.below(bytes.size());
    };
    switch (kind) {
    case kMutationBitFlips: {
        int flips = 1 + (int)random.below(8);
        for (int i = 0; i < flips; i++)
            bytes[position()] ^= (uint8_t)(1u << random.below(8));
        break;
    }
    case kMutationOverwrittenRun: {
        size_t at = position(), length = 1 + random.below(64);
        uint32_t fill = random.next() % 3;
        for (size_t i = at; i < at + length && i < bytes.size(); i++)
            bytes[i] = fill == 0 ? 0x00 : fill == 1 ? 0xFF : (uint8_t)random.next();
        break;
    }
    case kMutationTruncation: bytes.resize(random.below(bytes.size())); break;
    case kMutationSplicedChunk: {
        size_t from = random.below(bytes.size()), length = 1 + random.below(4096);
        if (from + length > bytes.size())
            length = bytes.size() - from;
        Bytes chunk(bytes.begin() + (long)from, bytes.begin() + (long)(from + length));
        size_t to = position();
        bytes.insert(bytes.begin() + (long)to, chunk.begin(), chunk.end());
        break;
    }
    case kMutationRemovedRange: {
        size_t at = position(), length = 1 + random.below(2048);
        if (at + length > bytes.size())
            length = bytes.size() - at;
        bytes.erase(bytes.begin() + (long)at, bytes.begin() + (long)(at + length));
        break;
    }
    case kMutationLengthField: {
        size_t at = position();
        static const uint32_t values[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0xFFFF};
        uint32_t value = values[random.below(6)];
        bool big_endian = random.next() % 2;
        for (int i = 0; i < 4 && at + (size_t)i < bytes.size(); i++)
            bytes[at + (size_t)i] = (uint8_t)(value >> (big_endian ? 24 - 8 * i : 8 * i));
        break;
    }
    }
    return bytes;
}

struct MutationOutcome {
    bool input_opened = false;
    bool tag_opened = false;
    bool ended = false;       // Read gave 0 within the bound, and 0 again after
    int64_t sample_count = 0; // doubles delivered
    int64_t non_finite = 0;   // NaN or infinite doubles among them
    bool texts_valid = true;  // every getter gave a text
};

// Runs one mutant from a file at utf8_path (written, used, deleted). A stream
// counts as ended when Read gives 0 before sample_limit doubles.
inline MutationOutcome mutation_run(const Bytes &bytes, const std::string &utf8_path, int64_t sample_limit) {
    MutationOutcome outcome;
    wchar_t *converted = utf8_to_wide_alloc(utf8_path.c_str());
    std::wstring path = converted ? converted : L"";
    free(converted);
    if (!bad_input_write(path, bytes))
        return outcome;
    InputSource *input = open_input_for_file(utf8_path.c_str());
    outcome.input_opened = input != nullptr;
    if (input) {
        static double block[4096];
        for (;;) {
            int got = input->Read(block, 4096);
            if (got <= 0) {
                outcome.ended = got == 0 && input->Read(block, 4096) == 0;
                break;
            }
            for (int i = 0; i < got; i++)
                if (!isfinite(block[i]))
                    outcome.non_finite++;
            outcome.sample_count += got;
            if (outcome.sample_count > sample_limit)
                break;
        }
        input->GetLength();
        input->GetPosition();
        input->GetSampleRate();
        input->GetChannelCount();
        input->Destroy(1);
    }
    outcome.texts_valid = bad_input_read_tags(utf8_path, &outcome.tag_opened);
    DeleteFileW(path.c_str());
    return outcome;
}

inline bool mutation_passed(const MutationOutcome &outcome) {
    return (!outcome.input_opened || outcome.ended) && outcome.non_finite == 0 && outcome.texts_valid;
}

// A watchdog over a run of mutants: when one mutant takes longer than
// limit_ms, it saves that mutant's bytes beside the test as
// mutant_<label>_<seed>.bin, prints its seed and ends the process, so a hang
// is reported rather than waited out. A crash is reported the same way by
// the unhandled-exception filter.
struct MutationWatch {
    std::atomic<uint64_t> seed{0};
    std::atomic<int64_t> started_ms{-1}; // -1: no mutant running
    std::atomic<bool> quit{false};
    std::string label;
    const Bytes *current = nullptr;
    std::thread thread;
};

inline MutationWatch *&mutation_watch_current() {
    static MutationWatch *watch = nullptr;
    return watch;
}

inline void mutation_watch_report(const char *what) {
    MutationWatch *watch = mutation_watch_current();
    if (!watch)
        return;
    unsigned long long seed = (unsigned long long)watch->seed.load();
    char name[256];
    snprintf(name, sizeof(name), "mutant_%s_%llu.bin", watch->label.c_str(), seed);
    if (watch->current) {
        FILE *file = fopen(name, "wb");
        if (file) {
            fwrite(watch->current->data(), 1, watch->current->size(), file);
            fclose(file);
        }
    }
    fprintf(stderr, "MUTANT %s: %s, seed %llu (bytes saved as %s)\n", what, watch->label.c_str(), seed, name);
    fflush(stderr);
}

inline LONG WINAPI mutation_crash_filter(EXCEPTION_POINTERS *) {
    mutation_watch_report("CRASHED");
    return EXCEPTION_EXECUTE_HANDLER;
}

inline void mutation_watch_start(MutationWatch *watch, const std::string &label, int limit_ms) {
    watch->label = label;
    mutation_watch_current() = watch;
    SetUnhandledExceptionFilter(mutation_crash_filter);
    watch->thread = std::thread([watch, limit_ms] {
        while (!watch->quit.load()) {
            Sleep(50);
            int64_t started = watch->started_ms.load();
            if (started >= 0 && (int64_t)GetTickCount64() - started > limit_ms) {
                mutation_watch_report("HUNG");
                TerminateProcess(GetCurrentProcess(), 3);
            }
        }
    });
}

inline void mutation_watch_enter(MutationWatch *watch, uint64_t seed, const Bytes *bytes) {
    watch->current = bytes;
    watch->seed.store(seed);
    watch->started_ms.store((int64_t)GetTickCount64());
}

inline void mutation_watch_leave(MutationWatch *watch) {
    watch->started_ms.store(-1);
}

inline void mutation_watch_stop(MutationWatch *watch) {
    watch->quit.store(true);
    if (watch->thread.joinable())
        watch->thread.join();
    mutation_watch_current() = nullptr;
}

// Counts of a run of mutants, by outcome.
struct MutationTally {
    int mutants = 0, opened = 0, tagged = 0, failed = 0;
    int by_kind[kMutationKindCount] = {};
    std::vector<uint64_t> failed_seeds;
};

// Runs seeds [first, first + count) plus the extra seeds over good.
inline MutationTally mutation_run_many(const std::string &label, const Bytes &good, const std::string &utf8_path,
                                       uint64_t first, int count, const std::vector<uint64_t> &extra_seeds,
                                       int64_t sample_limit) {
    MutationTally tally;
    MutationWatch watch;
    mutation_watch_start(&watch, label, 20000);
    std::vector<uint64_t> seeds = extra_seeds;
    for (int i = 0; i < count; i++)
        seeds.push_back(first + (uint64_t)i);
    for (uint64_t seed : seeds) {
        int kind = 0;
        Bytes bytes = mutation_make(good, seed, &kind);
        mutation_watch_enter(&watch, seed, &bytes);
        MutationOutcome outcome = mutation_run(bytes, utf8_path, sample_limit);
        mutation_watch_leave(&watch);
        tally.mutants++;
        tally.by_kind[kind]++;
        tally.opened += outcome.input_opened;
        tally.tagged += outcome.tag_opened;
        if (!mutation_passed(outcome)) {
            tally.failed++;
            tally.failed_seeds.push_back(seed);
        }
    }
    mutation_watch_stop(&watch);
    return tally;
}
