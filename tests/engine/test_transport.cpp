// Transport operations: a table of steps on a loaded deck and on a loaded
// sampler checking playing, halted, direction, stream position, ratios,
// repeat, the queue and the hold flag after each; empty, unloaded and
// missing slots; the one hold flag shared by every slot; the position the
// feeder reads from after a hold; and, with a second thread, that each
// operation waits for the feeder lock of its own group only.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/deck.h"
#include "engine/deck_render.h"
#include "engine/render_system.h"
#include "toolkit/base/worker_threads.h"
#include "engine/transport.h"
#include "tests/fileio/fileio_test_files.h"
#include "io/cache_stream.h"
#include "io/peak_store.h"
#include "plugin_api/pitch_shifter.h"
#include "tests/io/test_cache_support.h"

namespace {

const double kRate = 48000.0;
const double kLength = 200.9; // seconds of the fixture track
const double kBlockSeconds = 2048.0 / kRate;

// No feeder thread starts: the tests run the passes themselves, so every
// step is deterministic.
uintptr_t no_thread(unsigned(__stdcall *)(void *), void *, unsigned *) {
    return 0;
}

PitchShifter *no_pitch_shifter() {
    return nullptr;
}

typedef void (*SlotOperation)(bool is_deck, int index);

struct NamedOperation {
    const char *name;
    SlotOperation run;
};

const NamedOperation kOperations[] = {
    {"toggle_play", deck_toggle_play},
    {"unload_if_stopped", deck_unload_if_stopped},
    {"hold_forward", deck_hold_forward},
    {"hold_reverse", deck_hold_reverse},
    {"hold_alt_forward", deck_hold_alt_forward},
    {"hold_alt_reverse", deck_hold_alt_reverse},
    {"hold_release", deck_hold_release},
    {"to_start", deck_to_start},
    {"to_end", deck_to_end},
    {"toggle_direction", deck_toggle_direction},
};

// What a slot looks like after a step.
struct SlotState {
    bool loaded;
    bool playing;
    bool halted;
    bool reverse;
    double position_s; // the stream's position (ignored when not loaded)
    double shift;
    double tempo;
    bool hold_active;
    bool queue_kept; // the blocks queued before the step are still there
};

struct Step {
    const char *name;
    SlotOperation run;
    double shown_s; // what the audio thread last showed before the step
    SlotState expected;
};

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_cache_registry();
        set_test_data_folder(folder_.path());
        set_test_preferences("{\"audio_device_samplerate\": 48000, \"antidote_bit_depth\": 0,"
                             " \"shift\": 2.0, \"tempo\": 3.0, \"alt_shift\": 0.5, \"alt_tempo\": 0.25}");
        g_worker_threads_syscalls.begin_thread = no_thread;
        g_deck_create_pitch_shifter = no_pitch_shifter;
        ASSERT_TRUE(render_system_construct(&system_));
        built_ = true;
        g_render_system = &system_;
        // 200.9 s of 16-bit stereo, zeros but for its last frame.
        track_ = folder_.file("track.cache");
        ASSERT_TRUE(make_sized_file(track_, (int64_t)llround(kLength * kRate) * 2 * 2, {1, 0, 1, 0}));
    }
    void TearDown() override {
        g_render_system = nullptr;
        if (built_)
            render_system_destroy(&system_);
        worker_threads_syscalls_restore();
        g_deck_create_pitch_shifter = saved_factory_;
        clear_test_preferences();
        reset_cache_registry();
    }

    // Builds the render system again under other preferences.
    void rebuild(const char *json) {
        g_render_system = nullptr;
        render_system_destroy(&system_);
        set_test_preferences(json);
        built_ = render_system_construct(&system_) != nullptr;
        g_render_system = built_ ? &system_ : nullptr;
    }

    Deck *slot(bool is_deck, int index) {
        return (is_deck ? system_.decks : system_.samplers).items[index];
    }

    // Attaches the fixture track as the install hook does, inside the pass.
    Deck *load(bool is_deck, int index) {
        CacheStream *stream = open_test_stream(track_, 2);
        EXPECT_TRUE(stream);
        Deck *deck = slot(is_deck, index);
        CRITICAL_SECTION *lock = render_system_feeder_lock(&system_, is_deck);
        EnterCriticalSection(lock);
        deck_attach_stream(deck, stream, is_deck, index);
        LeaveCriticalSection(lock);
        return deck;
    }

    // One feeder pass over the slot's group, as its feeder thread runs it.
    void feed(bool is_deck) {
        CRITICAL_SECTION *lock = render_system_feeder_lock(&system_, is_deck);
        EnterCriticalSection(lock);
        if (is_deck)
            render_fill_decks(&system_);
        else
            render_fill_samplers(&system_);
        LeaveCriticalSection(lock);
    }

    // Queues one small block as a marker of "what was queued before".
    void queue_marker(Deck *deck) {
        double samples[8] = {};
        block_queue_add(deck, samples, 8, 1.0, 1.0);
    }

    void expect_state(Deck *deck, const SlotState &want) {
        EXPECT_EQ(want.loaded, deck->stream != nullptr);
        EXPECT_EQ(want.playing, deck->playing.load());
        EXPECT_EQ(want.halted, deck->halted.load());
        if (deck->stream) {
            EXPECT_EQ(want.reverse, deck->stream->reverse);
            EXPECT_NEAR(want.position_s, deck->stream->position_s, 1e-9);
        }
        EXPECT_EQ(want.shift, deck->shift_ratio.load());
        EXPECT_EQ(want.tempo, deck->tempo_ratio.load());
        EXPECT_EQ(want.hold_active, system_.hold_active);
        EXPECT_EQ(want.queue_kept, deck->queue.queued_bytes.load() > 0);
    }

    // Runs the steps on one slot: before each, a marker block is queued and
    // shown_position_s is set as the audio thread would have left it.
    void run_steps(bool is_deck, int index, const std::vector<Step> &steps) {
        Deck *deck = load(is_deck, index);
        deck->repeat.store(3);
        for (const Step &step : steps) {
            SCOPED_TRACE(std::string(is_deck ? "deck " : "sampler ") + step.name);
            block_queue_flush(deck);
            queue_marker(deck);
            if (!isnan(step.shown_s))
                deck->shown_position_s.store(step.shown_s);
            step.run(is_deck, index);
            expect_state(deck, step.expected);
            EXPECT_EQ(3, deck->repeat.load()) << "no transport operation touches repeat";
            EXPECT_EQ(kLength, deck->length_s);
        }
    }

    FileioTempFolder folder_;
    std::string track_;
    RenderSystem system_;
    bool built_ = false;
    PitchShifter *(*saved_factory_)() = g_deck_create_pitch_shifter;
};

// The same walk through every operation serves a deck and a sampler: the
// operations treat both alike, only the lock and the list differ.
std::vector<Step> transport_walk() {
    const double keep = NAN;
    const double L = kLength;
    //                                                          loaded play  halt   rev    pos    shift tempo hold  kept
    return {
        {"hold reverse at 30.2 s plays backward from there",
         deck_hold_reverse,
         30.2,
         {true, true, false, true, 30.2, 2.0, 3.0, true, false}},
        {"a second hold while held does nothing",
         deck_hold_alt_forward,
         29.0,
         {true, true, false, true, 30.2, 2.0, 3.0, true, true}},
        {"release stops, forward, at the shown position",
         deck_hold_release,
         29.5,
         {true, false, false, false, 29.5, 1.0, 1.0, false, false}},
        {"release without a hold does nothing",
         deck_hold_release,
         20.0,
         {true, false, false, false, 29.5, 1.0, 1.0, false, true}},
        {"toggle play starts and keeps the queue",
         deck_toggle_play,
         keep,
         {true, true, false, false, 29.5, 1.0, 1.0, false, true}},
        {"hold while playing does nothing",
         deck_hold_forward,
         29.6,
         {true, true, false, false, 29.5, 1.0, 1.0, false, true}},
        {"to end while playing does nothing",
         deck_to_end,
         keep,
         {true, true, false, false, 29.5, 1.0, 1.0, false, true}},
        {"to start while playing does nothing",
         deck_to_start,
         keep,
         {true, true, false, false, 29.5, 1.0, 1.0, false, true}},
        {"unload while playing does nothing",
         deck_unload_if_stopped,
         keep,
         {true, true, false, false, 29.5, 1.0, 1.0, false, true}},
        {"turn at 10 s while playing, queue kept",
         deck_toggle_direction,
         10.0,
         {true, true, false, true, 29.5, 1.0, 1.0, false, true}},
        {"turn back at 10 s", deck_toggle_direction, 10.0, {true, true, false, false, 29.5, 1.0, 1.0, false, true}},
        {"no turn at 0.5 s", deck_toggle_direction, 0.5, {true, true, false, false, 29.5, 1.0, 1.0, false, true}},
        {"no turn at exactly 1 s", deck_toggle_direction, 1.0, {true, true, false, false, 29.5, 1.0, 1.0, false, true}},
        {"no turn at length - 0.5 s",
         deck_toggle_direction,
         L - 0.5,
         {true, true, false, false, 29.5, 1.0, 1.0, false, true}},
        {"no turn at length - 1 s",
         deck_toggle_direction,
         L - 1.0,
         {true, true, false, false, 29.5, 1.0, 1.0, false, true}},
        {"turn at length - 1.01 s",
         deck_toggle_direction,
         L - 1.01,
         {true, true, false, true, 29.5, 1.0, 1.0, false, true}},
        {"toggle play pauses, queue kept",
         deck_toggle_play,
         keep,
         {true, false, false, true, 29.5, 1.0, 1.0, false, true}},
        {"to end stands at the length, backward",
         deck_to_end,
         keep,
         {true, false, false, true, L, 1.0, 1.0, false, false}},
        {"to start stands at 0, forward",
         deck_to_start,
         keep,
         {true, false, false, false, 0.0, 1.0, 1.0, false, false}},
        {"alt hold forward at 50 s",
         deck_hold_alt_forward,
         50.0,
         {true, true, false, false, 50.0, 0.5, 0.25, true, false}},
        {"release after the alt hold",
         deck_hold_release,
         51.0,
         {true, false, false, false, 51.0, 1.0, 1.0, false, false}},
        {"alt hold reverse at 40 s",
         deck_hold_alt_reverse,
         40.0,
         {true, true, false, true, 40.0, 0.5, 0.25, true, false}},
        {"release after the alt reverse hold",
         deck_hold_release,
         39.0,
         {true, false, false, false, 39.0, 1.0, 1.0, false, false}},
        {"hold forward at 60 s", deck_hold_forward, 60.0, {true, true, false, false, 60.0, 2.0, 3.0, true, false}},
        {"release after the forward hold",
         deck_hold_release,
         61.0,
         {true, false, false, false, 61.0, 1.0, 1.0, false, false}},
        {"unload when stopped", deck_unload_if_stopped, keep, {false, false, true, false, 0.0, 1.0, 1.0, false, false}},
        {"toggle play on the unloaded slot does nothing",
         deck_toggle_play,
         keep,
         {false, false, true, false, 0.0, 1.0, 1.0, false, true}},
        {"turn on the unloaded slot does nothing",
         deck_toggle_direction,
         10.0,
         {false, false, true, false, 0.0, 1.0, 1.0, false, true}},
        {"hold on the unloaded (halted) slot stays silent but holds",
         deck_hold_forward,
         10.0,
         {false, false, true, false, 0.0, 2.0, 3.0, true, false}},
        {"release on the unloaded slot",
         deck_hold_release,
         keep,
         {false, false, true, false, 0.0, 1.0, 1.0, false, false}},
    };
}

TEST_F(TransportTest, WalkThroughEveryOperationOnADeck) {
    run_steps(true, 2, transport_walk());
}

TEST_F(TransportTest, WalkThroughEveryOperationOnASampler) {
    run_steps(false, 7, transport_walk());
}

// A slot that was never loaded: no stream to move, so only the flags change.
TEST_F(TransportTest, NeverLoadedSlot) {
    for (bool is_deck : {true, false}) {
        SCOPED_TRACE(is_deck ? "deck" : "sampler");
        Deck *deck = slot(is_deck, 1);
        for (const NamedOperation &op : kOperations) {
            if (strncmp(op.name, "hold", 4) == 0)
                continue;
            SCOPED_TRACE(op.name);
            deck->shown_position_s.store(10.0);
            op.run(is_deck, 1);
            EXPECT_FALSE(deck->playing.load());
            EXPECT_FALSE(deck->halted.load());
            EXPECT_FALSE(system_.hold_active);
            EXPECT_EQ(1.0, deck->shift_ratio.load());
            EXPECT_FALSE(deck_is_playing(is_deck, 1));
        }
        // Nothing is heard, but the hold's flags are set and cleared.
        deck_hold_reverse(is_deck, 1);
        EXPECT_TRUE(deck->playing.load());
        EXPECT_TRUE(system_.hold_active);
        EXPECT_TRUE(deck_is_playing(is_deck, 1));
        deck_hold_release(is_deck, 1);
        EXPECT_FALSE(deck->playing.load());
        EXPECT_FALSE(system_.hold_active);
        EXPECT_EQ(1.0, deck->tempo_ratio.load());
    }
}

// Slots outside the lists, and no render system at all: every operation
// does nothing and the query answers false.
TEST_F(TransportTest, MissingSlotsDoNothing) {
    struct Missing {
        const char *name;
        bool is_deck;
        int index;
        bool has_system;
    };
    const Missing cases[] = {
        {"deck -1", true, -1, true},
        {"deck 4", true, 4, true},
        {"sampler -1", false, -1, true},
        {"sampler 8", false, 8, true},
        {"deck 1000", true, 1000, true},
        {"no system, deck 0", true, 0, false},
        {"no system, sampler 0", false, 0, false},
    };
    for (bool is_deck : {true, false})
        for (int i = 0; i < (is_deck ? 4 : 8); i++)
            load(is_deck, i)->playing.store(i % 2 == 0);
    for (const Missing &c : cases) {
        SCOPED_TRACE(c.name);
        g_render_system = c.has_system ? &system_ : nullptr;
        for (const NamedOperation &op : kOperations) {
            SCOPED_TRACE(op.name);
            op.run(c.is_deck, c.index);
            EXPECT_FALSE(deck_is_playing(c.is_deck, c.index));
        }
        g_render_system = &system_;
        EXPECT_FALSE(system_.hold_active);
        for (bool is_deck : {true, false})
            for (int i = 0; i < (is_deck ? 4 : 8); i++) {
                Deck *deck = slot(is_deck, i);
                EXPECT_TRUE(deck->stream);
                EXPECT_EQ(i % 2 == 0, deck->playing.load());
                EXPECT_EQ(0.0, deck->stream->position_s);
                EXPECT_FALSE(deck->stream->reverse);
                EXPECT_EQ(1.0, deck->shift_ratio.load());
            }
    }
}

// Unloading a stopped slot takes its waveform peaks with the track; a
// playing slot keeps both, and the other slots' peaks stay.
TEST_F(TransportTest, UnloadClearsOnlyThatSlotsPeaks) {
    PeakStore *store = peak_store_construct();
    ASSERT_TRUE(store);
    g_peak_store = store;
    struct Case {
        const char *name;
        bool is_deck;
        int index;
        bool playing;
        bool unloaded;
    };
    const Case cases[] = {
        {"playing deck keeps its track", true, 1, true, false},
        {"stopped deck", true, 1, false, true},
        {"stopped sampler", false, 1, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool is_deck : {true, false}) {
            ASSERT_TRUE(peak_store_reserve(store, 64, is_deck, 1));
            peak_store_append(store, 0.5f, 0.25f, is_deck, 1);
            peak_store_show(store, is_deck, 1);
        }
        Deck *deck = load(c.is_deck, c.index);
        deck->playing.store(c.playing);
        deck_unload_if_stopped(c.is_deck, c.index);
        EXPECT_EQ(c.unloaded, deck->stream == nullptr);
        EXPECT_EQ(c.playing, deck->playing.load());
        PeakBuffer *own = peak_store_buffer(store, c.is_deck, c.index);
        PeakBuffer *other = peak_store_buffer(store, !c.is_deck, c.index);
        EXPECT_EQ(c.unloaded ? 0u : 2u, own->count);
        EXPECT_EQ(!c.unloaded, own->visible);
        EXPECT_EQ(2u, other->count);
        if (deck->stream) {
            deck->playing.store(false);
            deck_unload(deck, false);
        }
    }
    g_peak_store = nullptr;
    peak_store_destroy(store);
}

// One hold flag for all slots, decks and samplers alike: a hold elsewhere
// blocks every other hold, a release on any slot ends it.
TEST_F(TransportTest, OneHoldForAllSlots) {
    Deck *deck = load(true, 0);
    Deck *other = load(true, 1);
    Deck *sampler = load(false, 3);
    deck->shown_position_s.store(12.0);
    deck_hold_forward(true, 0);
    ASSERT_TRUE(system_.hold_active);
    deck_hold_forward(true, 1);
    deck_hold_alt_reverse(false, 3);
    EXPECT_FALSE(other->playing.load());
    EXPECT_FALSE(sampler->playing.load());
    EXPECT_EQ(1.0, other->shift_ratio.load());
    EXPECT_EQ(1.0, sampler->tempo_ratio.load());

    // Released through another slot: that slot is stopped and stood at its
    // own shown position; the held deck keeps its ratios.
    other->shown_position_s.store(7.0);
    deck_hold_release(true, 1);
    EXPECT_FALSE(system_.hold_active);
    EXPECT_NEAR(7.0, other->stream->position_s, 1e-9);
    EXPECT_TRUE(deck->playing.load());
    EXPECT_EQ(2.0, deck->shift_ratio.load());

    // Both work again after the release.
    deck_hold_alt_reverse(false, 3);
    EXPECT_TRUE(sampler->playing.load());
    EXPECT_TRUE(sampler->stream->reverse);
    EXPECT_EQ(0.5, sampler->shift_ratio.load());
    EXPECT_EQ(0.25, sampler->tempo_ratio.load());
    deck_hold_release(false, 3);
    deck_hold_reverse(true, 1);
    EXPECT_TRUE(other->playing.load());
    EXPECT_TRUE(system_.hold_active);
}

// The default presets: pitch and tempo 4.0 for the hold keys, 0.5 for the
// alternative ones.
TEST_F(TransportTest, DefaultPresets) {
    rebuild("{\"audio_device_samplerate\": 48000, \"antidote_bit_depth\": 0}");
    ASSERT_TRUE(built_);
    struct Case {
        const char *name;
        SlotOperation hold;
        double ratio;
        bool reverse;
    };
    const Case cases[] = {
        {"hold forward", deck_hold_forward, 4.0, false},
        {"hold reverse", deck_hold_reverse, 4.0, true},
        {"alt forward", deck_hold_alt_forward, 0.5, false},
        {"alt reverse", deck_hold_alt_reverse, 0.5, true},
    };
    Deck *deck = load(true, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        deck->shown_position_s.store(30.2);
        c.hold(true, 0);
        EXPECT_EQ(c.ratio, deck->shift_ratio.load());
        EXPECT_EQ(c.ratio, deck->tempo_ratio.load());
        EXPECT_EQ(c.reverse, deck->stream->reverse);
        EXPECT_NEAR(30.2, deck->stream->position_s, 1e-9);
        deck_hold_release(true, 0);
        EXPECT_FALSE(deck->stream->reverse);
    }
}

// What the feeder reads after each operation: the blocks it queues next are
// stamped from the new position in the new direction.
TEST_F(TransportTest, FeederReadsFromTheNewPosition) {
    struct Case {
        const char *name;
        std::function<void()> operate;
        double first_block_s; // stream time of the first block queued after the operation
    };
    Deck *deck = nullptr;
    const Case cases[] = {
        {"hold reverse at 30.2 s",
         [&] {
             deck->shown_position_s.store(30.2);
             deck_hold_reverse(true, 0);
         },
         30.2 - kBlockSeconds},
        {"release at 29.9 s",
         [&] {
             deck->shown_position_s.store(29.9);
             deck_hold_release(true, 0);
         },
         29.9 + kBlockSeconds},
        {"to end", [&] { deck_to_end(true, 0); }, kLength - kBlockSeconds},
        {"to start", [&] { deck_to_start(true, 0); }, kBlockSeconds},
    };
    deck = load(true, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        feed(true); // the queue holds audio of the old position
        ASSERT_GT(deck->queue.queued_bytes.load(), 0);
        c.operate();
        EXPECT_EQ(0, deck->queue.queued_bytes.load()) << "the old audio is dropped";
        feed(true);
        SampleBlock *block = nullptr;
        ASSERT_TRUE(block_queue_pop(deck, &block));
        EXPECT_NEAR(c.first_block_s, block->stream_time, 1e-9);
        EXPECT_EQ(4096 * 8, block->samples.size);
        block_queue_recycle(deck, block);
    }
}

// A turn leaves the queued blocks, which play in the old direction; the
// feeder's next block is read backward from where its reader stood.
TEST_F(TransportTest, TurnKeepsQueuedAudio) {
    Deck *deck = load(false, 0);
    feed(false);
    int32_t queued = deck->queue.queued_bytes.load();
    ASSERT_GT(queued, 0);
    double reader_s = deck->stream->position_s;
    deck->playing.store(true);
    deck->shown_position_s.store(10.0); // within both ends, as far as the listener knows
    deck_toggle_direction(false, 0);
    EXPECT_TRUE(deck->stream->reverse);
    EXPECT_EQ(queued, deck->queue.queued_bytes.load());
    EXPECT_NEAR(reader_s, deck->stream->position_s, 1e-9);
    EXPECT_TRUE(deck->playing.load());
}

// Each group has its own feeder lock: while another thread holds the deck
// feeder's lock, sampler operations and deck_toggle_play go through and the
// deck operations wait until the lock is free.
TEST_F(TransportTest, OperationsWaitForTheirGroupsFeederLockOnly) {
    Deck *deck = load(true, 0);
    Deck *sampler = load(false, 0);
    struct Call {
        SlotOperation run;
        bool is_deck;
        HANDLE done;
    };
    auto start = [](Call *call) {
        call->done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(
            nullptr, 0,
            [](void *arg) -> DWORD {
                Call *c = (Call *)arg;
                c->run(c->is_deck, 0);
                SetEvent(c->done);
                return 0;
            },
            call, 0, nullptr);
        return thread;
    };
    HANDLE holder_ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE holder_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct Holder {
        CRITICAL_SECTION *lock;
        HANDLE ready, release;
    } holder = {&system_.deck_feeder_lock, holder_ready, holder_release};
    HANDLE holder_thread = CreateThread(
        nullptr, 0,
        [](void *arg) -> DWORD {
            Holder *h = (Holder *)arg;
            EnterCriticalSection(h->lock);
            SetEvent(h->ready);
            WaitForSingleObject(h->release, INFINITE);
            LeaveCriticalSection(h->lock);
            return 0;
        },
        &holder, 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(holder_ready, 10000));

    Call play = {deck_toggle_play, true, nullptr};
    HANDLE play_thread = start(&play);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(play.done, 10000)) << "toggle play takes no feeder lock";
    EXPECT_TRUE(deck->playing.load());
    deck->playing.store(false);

    Call sampler_end = {deck_to_end, false, nullptr};
    HANDLE sampler_thread = start(&sampler_end);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sampler_end.done, 10000)) << "the sampler lock is free";
    EXPECT_TRUE(sampler->stream->reverse);

    Call deck_end = {deck_to_end, true, nullptr};
    HANDLE deck_thread = start(&deck_end);
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(deck_end.done, 200)) << "the deck lock is held";
    EXPECT_FALSE(deck->stream->reverse);
    SetEvent(holder_release);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(deck_end.done, 10000));
    EXPECT_TRUE(deck->stream->reverse);
    EXPECT_NEAR(kLength, deck->stream->position_s, 1e-9);

    for (HANDLE h : {holder_thread, play_thread, sampler_thread, deck_thread}) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
    for (HANDLE h : {holder_ready, holder_release, play.done, sampler_end.done, deck_end.done})
        CloseHandle(h);
}

// With both feeders running (no sleep between passes), every operation on
// every slot, over and over: no deadlock, no crash, and each slot ends as
// the last operation left it.
TEST_F(TransportTest, OperationsWhileTheFeedersRun) {
    worker_threads_syscalls_restore();
    rebuild("{\"audio_device_samplerate\": 48000, \"antidote_bit_depth\": 0, \"render_system_sleepstep\": 0}");
    ASSERT_TRUE(built_);
    for (bool is_deck : {true, false})
        for (int i = 0; i < 2; i++)
            load(is_deck, i);
    for (int round = 0; round < 200; round++)
        for (bool is_deck : {true, false})
            for (int i = 0; i < 2; i++) {
                Deck *deck = slot(is_deck, i);
                deck->shown_position_s.store(5.0 + round % 7);
                const NamedOperation &op = kOperations[(round + i) % (sizeof kOperations / sizeof kOperations[0])];
                if (strcmp(op.name, "unload_if_stopped") == 0)
                    continue; // keep the tracks; unloading is checked at the end
                op.run(is_deck, i);
                if (round % 5 == 0)
                    deck_hold_release(is_deck, i);
            }
    for (bool is_deck : {true, false})
        for (int i = 0; i < 2; i++) {
            SCOPED_TRACE(std::string(is_deck ? "deck " : "sampler ") + std::to_string(i));
            deck_hold_release(is_deck, i);
            if (deck_is_playing(is_deck, i))
                deck_toggle_play(is_deck, i);
            deck_to_start(is_deck, i);
            Deck *deck = slot(is_deck, i);
            ASSERT_TRUE(deck->stream);
            EXPECT_FALSE(deck->playing.load());
            deck_unload_if_stopped(is_deck, i);
            EXPECT_FALSE(deck->stream);
            EXPECT_TRUE(deck->halted.load());
        }
    EXPECT_FALSE(system_.hold_active);
}

} // namespace
