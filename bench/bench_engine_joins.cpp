// The engine's joins and ends as figures, in one run of the real engine
// stepped by hand (a render system without feeder threads, its passes and
// render calls made here) with the real vorn-soundtouch.dll:
// - frames heard twice per hold-and-release cycle (100 cycles at pitch and
//   tempo 1.0, found by where each hold's first frames lie in the track);
// - the shown position against the frame heard, in frames: the largest gap
//   during play, at a hold's start and release, and at the pass ends of a
//   repeating sampler, bypassed and shifted (0.5/0.5);
// - per ratio, a 0.3 s loop held with repeat 3: the largest step near a loop
//   join against the largest inside a pass, and the silent frames (in runs
//   of 16 and more) about each pass end;
// - the working set of a soak of 12 slots with 1 s of read-ahead and random
//   loads, seeks, holds at the program's default presets (4.0/4.0 and
//   0.5/0.5), turns and repeats through the shifter, after every minute of
//   audio, with the blocks the queues hold and the heaps' use;
// - the CPU of 12 slots held at 0.5/0.5 through the shifter.
// Only the engine's public operations are used, so the same file measures
// an older engine too.
#include "bench/bench_clock.h"
#include <windows.h>
#include <psapi.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "engine/deck.h"
#include "engine/deck_render.h"
#include "engine/mixer.h"
#include "engine/render_system.h"
#include "engine/transport.h"
#include "io/cache_stream.h"
#include "tests/engine/engine_render_support.h"
#include "tests/io/test_cache_support.h"
#include "tests/plugins/input_plugin_env.h"

namespace {

const int kRate = 48000;
const int kCallFrames = 1024;

struct Bench {
    InputPluginEnvironment env;
    RenderSystem system = {};
    std::vector<double> track; // stereo, both channels alike
    int streams = 0;
    CacheStream *anchors[12] = {};
    bool soak_loads = true; // the soak's loads; "noloads" leaves them out
    // "threads": the soak as the program runs it, the feeder threads filling
    // the queues while this thread pulls (1 ms apart) and operates.
    bool soak_threads = false; // while the soak runs them
    bool threads_wanted = false;
};

// A stream over one of 12 cache files written once (a slot's load, as far
// as the engine sees it). A stream of each is kept open here, so that an
// unload never deletes the file.
CacheStream *bench_stream(Bench *bench) {
    int n = bench->streams++ % 12;
    std::string path = bench->env.root + "track" + std::to_string(n) + ".cache";
    if (!bench->anchors[n])
        bench->anchors[n] = render_test_stream(path, bench->track, 2);
    return open_test_stream(path, 2);
}

Deck *slot(Bench *bench, int n) {
    return n < kDeckCount ? bench->system.decks.items[n] : bench->system.samplers.items[n - kDeckCount];
}

// A fresh track on slot n, as the install hook attaches a finished load.
void bench_attach(Bench *bench, int n) {
    Deck *deck = slot(bench, n);
    bool is_deck = n < kDeckCount;
    CRITICAL_SECTION *lock = render_system_feeder_lock(&bench->system, is_deck);
    EnterCriticalSection(lock);
    if (deck->stream)
        deck_unload(deck, false);
    deck_attach_stream(deck, bench_stream(bench), is_deck, is_deck ? n : n - kDeckCount);
    LeaveCriticalSection(lock);
}

void feed(Bench *bench) {
    EnterCriticalSection(&bench->system.deck_feeder_lock);
    render_fill_decks(&bench->system);
    LeaveCriticalSection(&bench->system.deck_feeder_lock);
    EnterCriticalSection(&bench->system.sampler_feeder_lock);
    render_fill_samplers(&bench->system);
    LeaveCriticalSection(&bench->system.sampler_feeder_lock);
}

// One feeder pass (unless the feeder threads run) and one render call;
// pair 1-2 of what it wrote.
std::vector<double> pull(Bench *bench) {
    if (bench->soak_threads)
        Sleep(1);
    else
        feed(bench);
    std::vector<double> out((size_t)kCallFrames * 2);
    RenderBuffer buffer = {out.data(), (int32_t)out.size() * 8, (int32_t)out.size() * 8};
    render_system_process(&bench->system, &buffer, (int)out.size(), 2);
    return out;
}

// Where the frames at heard lie in the track near guess (-1: not found).
int64_t find_in_track(const Bench *bench, const double *heard, int64_t guess) {
    int64_t frames = (int64_t)bench->track.size() / 2;
    for (int64_t d = 0; d < 16384; d++) {
        for (int64_t at : {guess - d, guess + d}) {
            if (at < 0 || at + 64 > frames)
                continue;
            bool same = true;
            for (int i = 0; i < 64 && same; i++)
                same = bench->track[(size_t)(at + i) * 2] == heard[(size_t)i * 2];
            if (same)
                return at;
        }
    }
    return -1;
}

void hold_cycles(Bench *bench) {
    bench->system.shift_preset = 1.0;
    bench->system.tempo_preset = 1.0;
    bench_attach(bench, 0);
    Deck *deck = slot(bench, 0);
    pull(bench);
    std::mt19937 random(7);
    int64_t heard_end = 0, repeated = 0, worst = 0;
    for (int cycle = 0; cycle < 100; cycle++) {
        deck_hold_forward(true, 0);
        int calls = 1 + (int)(random() % 4);
        for (int call = 0; call < calls; call++) {
            std::vector<double> out = pull(bench);
            if (call == 0 && cycle > 0) {
                int64_t at = find_in_track(bench, out.data(), heard_end);
                int64_t twice = at >= 0 ? heard_end - at : 0;
                repeated += twice > 0 ? twice : 0;
                worst = twice > worst ? twice : worst;
                heard_end = at >= 0 ? at : heard_end;
            }
            heard_end += kCallFrames;
        }
        deck_hold_release(true, 0);
        pull(bench);
    }
    (void)deck;
    printf("%-58s %10.1f  (worst join %lld, all %lld)\n", "frames heard twice per hold-and-release cycle, at 1.0",
           repeated / 100.0, (long long)worst, (long long)repeated);
}

// Shown against heard while a deck plays or is held at ratio: after each
// call, the heard track position is where the call began plus its output x
// tempo (bit-exact at 1.0; through the shifter what its stamps say).
void shown_gaps(Bench *bench, double ratio) {
    bench->system.shift_preset = ratio;
    bench->system.tempo_preset = ratio;
    bench_attach(bench, 1);
    Deck *deck = slot(bench, 1);
    pull(bench);
    double start_s = deck->shown_position_s.load();
    deck_hold_forward(true, 1);
    double heard = start_s * kRate;
    int64_t largest = 0, at_start = 0;
    for (int call = 0; call < 100; call++) {
        pull(bench);
        heard += kCallFrames * ratio;
        int64_t gap = llabs(llround(deck->shown_position_s.load() * kRate - heard));
        if (call == 0)
            at_start = gap;
        largest = gap > largest ? gap : largest;
    }
    deck_hold_release(true, 1);
    int64_t at_release = llabs(llround(deck->shown_position_s.load() * kRate - heard));
    // A sampler looping the track: right after each pass end the shown
    // position is the output since that end x tempo.
    Deck *sampler = slot(bench, 4);
    bench_attach(bench, 4);
    sampler->repeat.store(-1);
    deck_hold_forward(false, 0);
    int64_t length = (int64_t)bench->track.size() / 2;
    double output = 0.0;
    int64_t at_pass_end = 0;
    double before = 0.0;
    for (int call = 0; call < (int)(3.5 * length / ratio / kCallFrames); call++) {
        pull(bench);
        output += kCallFrames;
        double now = sampler->shown_position_s.load();
        if (now < before - 1.0) { // started over: shown against output since the end
            double since = fmod(output * ratio, (double)length);
            int64_t gap = llabs(llround(now * kRate - since));
            at_pass_end = gap > at_pass_end ? gap : at_pass_end;
        }
        before = now;
    }
    deck_hold_release(false, 0);
    sampler->repeat.store(0);
    printf("shown against heard at %.1f, frames: largest in play %lld, at the hold's start %lld, at its release "
           "%lld, at a pass end %lld\n",
           ratio, (long long)largest, (long long)at_start, (long long)at_release, (long long)at_pass_end);
}

// Frames of pair below 1/100 of full scale in runs of 16 and more (a sine
// passes zero for a frame or two; a gap lasts longer), from from to to.
int64_t silent_frames(const std::vector<double> &pair, int64_t from, int64_t to) {
    int64_t silent = 0, run = 0;
    for (int64_t f = from < 0 ? 0 : from; f < to && f < (int64_t)pair.size() / 2; f++) {
        run = fabs(pair[(size_t)f * 2]) < 0.01 ? run + 1 : 0;
        if (run == 16)
            silent += 16;
        else if (run > 16)
            silent++;
    }
    return silent;
}

// The largest step between neighbouring frames of pair, from from to to.
double largest_step(const std::vector<double> &pair, int64_t from, int64_t to) {
    double largest = 0.0;
    for (int64_t f = from < 1 ? 1 : from; f < to && f < (int64_t)pair.size() / 2; f++)
        largest = fmax(largest, fabs(pair[(size_t)f * 2] - pair[(size_t)f * 2 - 2]));
    return largest;
}

// A 0.3 s sine of whole periods (it loops seamlessly) held on a sampler with
// repeat 3 at shift/tempo: the largest step within 2048 output frames of each
// loop join against the largest inside the first pass, and the silent frames
// within 2048 frames of each pass end (the last one: the stop's drained tail).
void loop_joins(Bench *bench, double shift, double tempo) {
    const int64_t kFrames = kRate * 3 / 10;
    std::vector<double> loop;
    for (int64_t f = 0; f < kFrames; f++) {
        double v = 0.5 * sin(2.0 * 3.141592653589793 * 440.0 * (double)f / kRate);
        loop.push_back(v);
        loop.push_back(v);
    }
    bench->system.shift_preset = shift;
    bench->system.tempo_preset = tempo;
    Deck *sampler = slot(bench, 5);
    EnterCriticalSection(&bench->system.sampler_feeder_lock);
    if (sampler->stream)
        deck_unload(sampler, false);
    deck_attach_stream(sampler, render_test_stream(bench->env.root + "loop.cache", loop, 2), false, 1);
    LeaveCriticalSection(&bench->system.sampler_feeder_lock);
    sampler->repeat.store(3);
    pull(bench);
    deck_hold_forward(false, 1);
    std::vector<double> heard;
    for (int call = 0; call < 400 && sampler->playing.load(); call++) {
        std::vector<double> out = pull(bench);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    deck_hold_release(false, 1);
    sampler->repeat.store(0);
    int64_t first = 0;
    while (first < (int64_t)heard.size() / 2 && fabs(heard[(size_t)first * 2]) < 0.01)
        first++;
    double pass = (double)kFrames / tempo;
    double own = largest_step(heard, first + 2048, first + (int64_t)pass - 2048);
    double join_step = 0.0;
    char silences[128] = "";
    size_t used = 0;
    for (int end = 1; end <= 4; end++) {
        int64_t at = first + llround(end * pass);
        if (end < 4)
            join_step = fmax(join_step, largest_step(heard, at - 2048, at + 2048));
        used += (size_t)snprintf(silences + used, sizeof silences - used, " %lld",
                                 (long long)silent_frames(heard, at - 2048, end < 4 ? at + 2048 : at));
    }
    printf("loop at %.2f/%.2f, repeat 3: largest step at a join %.2f x a pass's own; silent frames at each pass "
           "end:%s\n",
           shift, tempo, own > 0.0 ? join_step / own : 0.0, silences);
}

SIZE_T working_set() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
}

// The blocks the 12 queues hold, queued and free, and the bytes they have
// allocated for samples.
struct BlockHoldings {
    int blocks;
    double megabytes;
};

// The bytes in use in the process's heaps and those free between them (what
// the heaps keep from the working set's peak without using it).
void heap_figures(double *busy_mb, double *free_mb) {
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    double busy = 0.0, unused = 0.0;
    for (DWORD h = 0; h < count && h < 64; h++) {
        PROCESS_HEAP_ENTRY entry = {};
        HeapLock(heaps[h]);
        while (HeapWalk(heaps[h], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                busy += entry.cbData;
            else if (!(entry.wFlags & (PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE)))
                unused += entry.cbData;
        }
        HeapUnlock(heaps[h]);
    }
    *busy_mb = busy / 1048576.0;
    *free_mb = unused / 1048576.0;
}

BlockHoldings block_holdings(Bench *bench) {
    BlockHoldings holdings = {0, 0.0};
    for (int n = 0; n < kDeckCount + kSamplerCount; n++) {
        BlockQueue *queue = &slot(bench, n)->queue;
        EnterCriticalSection(&queue->deck_queue_lock);
        for (const BlockList *list : {&queue->queued, &queue->free_blocks})
            for (const SampleBlock *block = list->first; block; block = block->next) {
                holdings.blocks++;
                holdings.megabytes += block->samples.capacity / 1048576.0;
            }
        LeaveCriticalSection(&queue->deck_queue_lock);
    }
    return holdings;
}

void soak(Bench *bench, double minutes) {
    // The program's default presets: X holds at 4.0/4.0, Shift+Z at 0.5/0.5.
    bench->system.shift_preset = 4.0;
    bench->system.tempo_preset = 4.0;
    bench->system.alt_shift_preset = 0.5;
    bench->system.alt_tempo_preset = 0.5;
    // 1 s of read-ahead: at tempo 4.0 a slot then queues about 94 blocks of
    // 512 frames, where at 0.5 it queues 12 of 4096.
    int32_t target_ms = slot(bench, 0)->target_ms;
    for (int n = 0; n < kDeckCount + kSamplerCount; n++) {
        slot(bench, n)->target_ms = 1000;
        bench_attach(bench, n);
    }
    bench->soak_threads = bench->threads_wanted;
    if (bench->soak_threads)
        render_system_start_threads(&bench->system);
    std::mt19937 random(11);
    long long calls = (long long)(minutes * 60.0 * kRate / kCallFrames), operations = 0;
    long long calls_per_minute = 60LL * kRate / kCallFrames;
    SIZE_T start = 0, peak = 0;
    std::string by_minute;
    for (long long call = 0; call < calls; call++) {
        if (call == calls / 20)
            start = working_set(); // after the blocks and buffers have grown
        if (call > 0 && call % calls_per_minute == 0) {
            char figure[160];
            BlockHoldings holdings = block_holdings(bench);
            double busy, unused;
            heap_figures(&busy, &unused);
            snprintf(figure, sizeof figure,
                     "  after %lld min: working set %.1f MB; %d blocks holding %.1f MB; heaps %.1f MB in use, %.1f MB "
                     "free\n",
                     call / calls_per_minute, working_set() / 1048576.0, holdings.blocks, holdings.megabytes, busy,
                     unused);
            by_minute += figure;
        }
        for (int k = 0; k < 3; k++, operations++) {
            int n = (int)(random() % (kDeckCount + kSamplerCount));
            bool is_deck = n < kDeckCount;
            int index = is_deck ? n : n - kDeckCount;
            switch (random() % 10) {
            case 0:
                if (bench->soak_loads)
                    bench_attach(bench, n);
                break;
            case 1: deck_toggle_play(is_deck, index); break;
            case 2: deck_hold_forward(is_deck, index); break;
            case 3: deck_hold_alt_reverse(is_deck, index); break;
            case 4:
            case 5: deck_hold_release(is_deck, index); break;
            case 6: deck_to_start(is_deck, index); break;
            case 7: deck_to_end(is_deck, index); break;
            case 8: deck_toggle_direction(is_deck, index); break;
            default: slot(bench, n)->repeat.store((int)(random() % 4) - 1); break;
            }
        }
        pull(bench);
        SIZE_T now = working_set();
        peak = now > peak ? now : peak;
    }
    SIZE_T end = working_set();
    if (bench->soak_threads) {
        render_system_stop_threads(&bench->system);
        bench->soak_threads = false;
    }
    printf("soak of 12 slots %s, %.0f min of audio, %lld operations: working set %.1f MB -> %.1f "
           "MB (%+.1f MB, peak %.1f MB)\n",
           g_deck_create_pitch_shifter ? "through the shifter" : "without a shifter", minutes, operations,
           start / 1048576.0, end / 1048576.0, ((double)end - (double)start) / 1048576.0, peak / 1048576.0);
    printf("%s", by_minute.c_str());
    for (int n = 0; n < kDeckCount + kSamplerCount; n++) {
        Deck *deck = slot(bench, n);
        CRITICAL_SECTION *lock = render_system_feeder_lock(&bench->system, n < kDeckCount);
        EnterCriticalSection(lock);
        deck_unload(deck, false);
        LeaveCriticalSection(lock);
        deck->playing.store(false);
        deck->target_ms = target_ms;
    }
    bench->system.hold_active = false;
}

// 12 slots held at 0.5/0.5: the feeder passes' CPU per second of audio.
void held_cpu(Bench *bench) {
    bench->system.shift_preset = 0.5;
    bench->system.tempo_preset = 0.5;
    for (int n = 0; n < kDeckCount + kSamplerCount; n++) {
        bench_attach(bench, n);
        slot(bench, n)->repeat.store(-1);
        bool is_deck = n < kDeckCount;
        deck_hold_forward(is_deck, is_deck ? n : n - kDeckCount);
        bench->system.hold_active = false; // one hold per slot here
    }
    const int calls = 30 * kRate / kCallFrames; // 30 s
    double cpu = 0.0;
    for (int call = 0; call < calls; call++) {
        double before = bench_thread_cpu_seconds();
        feed(bench);
        cpu += bench_thread_cpu_seconds() - before;
        std::vector<double> out((size_t)kCallFrames * 2);
        RenderBuffer buffer = {out.data(), (int32_t)out.size() * 8, (int32_t)out.size() * 8};
        render_system_process(&bench->system, &buffer, (int)out.size(), 2);
    }
    printf("%-58s %9.1f%%\n", "CPU of 12 slots held at 0.5/0.5, share of a core", cpu / 30.0 * 100.0);
}

} // namespace

int main(int argc, char **argv) {
    // Arguments: the soak's minutes of audio (10), then "noloads" (a soak
    // without loads) or "noshifter" (no pitch shifter at all), which tell the
    // shifter's part in the working set from the loads', or "threads" (the
    // soak with the feeder threads running; "threads-noshifter" both).
    double minutes = argc > 1 ? atof(argv[1]) : 10.0;
    static Bench bench;
    if (argc > 2 && strcmp(argv[2], "noloads") == 0)
        bench.soak_loads = false;
    if (argc > 2 && strstr(argv[2], "noshifter"))
        g_deck_create_pitch_shifter = nullptr;
    bench.threads_wanted = argc > 2 && strstr(argv[2], "threads");
    if (!input_plugin_env_start(&bench.env, "bench_engine_joins", {"vorn-soundtouch.dll"}, false) ||
        !input_plugin_env_set_preferences(
            &bench.env, render_test_preferences(
                            "\"media_buffer_size\": 200, \"shift\": 1, \"tempo\": 1, \"render_system_sleepstep\": 1")
                            .c_str())) {
        printf("the plug-in folder could not be made\n");
        return 1;
    }
    for (int f = 0; f < 10 * kRate; f++) { // 10 s of a 220 Hz sine
        double v = 0.5 * sin(2.0 * 3.141592653589793 * 220.0 * f / kRate);
        bench.track.push_back(v);
        bench.track.push_back(v);
    }
    if (!render_system_construct(&bench.system)) {
        printf("no render system\n");
        return 1;
    }
    render_system_stop_threads(&bench.system); // this thread runs every pass
    g_render_system = &bench.system;
    hold_cycles(&bench);
    shown_gaps(&bench, 1.0);
    shown_gaps(&bench, 0.5);
    const double kLoopRatios[][2] = {{1.0, 1.0}, {0.5, 0.5}, {1.5, 1.5}, {2.0, 1.0}, {1.0, 0.75}};
    for (const double *ratio : kLoopRatios)
        loop_joins(&bench, ratio[0], ratio[1]);
    soak(&bench, minutes);
    held_cpu(&bench);
    g_render_system = nullptr;
    render_system_destroy(&bench.system);
    for (CacheStream *anchor : bench.anchors)
        cache_stream_destroy(anchor);
    reset_cache_registry();
    input_plugin_env_destroy(&bench.env);
    return 0;
}
