// Render system: construction (decks, samplers, presets), the feeder threads
// started at the preference's priority and sleep step, joined at destruction,
// a feeder that cannot start, one pass topping a deck up to
// media_buffer_size, the in-mix counter and halted decks, and real feeder
// threads filling a deck and a sampler through their pre-fill hooks.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/deck_render.h"
#include "engine/render_system.h"
#include "toolkit/base/worker_threads.h"
#include "tests/engine/engine_render_support.h"
#include "tests/engine/engine_test_memory.h"
#include "tests/fileio/fileio_test_files.h"
#include "io/cache_stream.h"
#include "pluginhost/service_lookup.h"
#include "tests/io/test_cache_support.h"

namespace {

// What the seams saw; the feeder threads write some of it.
std::mutex g_seen_mutex;
// Priorities in the order the feeders asked for them, one entry per feeder start.
std::vector<int> g_priorities;
// Filled by recording_set_priority under g_seen_mutex. It gets one duplicate per feeder start, and
// a null entry when DuplicateHandle fails. feeders_ended then counts that null entry as still
// running.
std::vector<HANDLE> g_thread_copies; // duplicates of the feeder handles, to see them end
std::atomic<int> g_sleep_calls{0};
// Stays at -1 until a feeder has slept at least once since SetUp.
std::atomic<int> g_last_sleep_ms{-1};

BOOL WINAPI recording_set_priority(HANDLE thread, int priority) {
    std::lock_guard<std::mutex> hold(g_seen_mutex);
    g_priorities.push_back(priority);
    HANDLE copy = nullptr;
    // The duplicate asks only for SYNCHRONIZE, which is enough for WaitForSingleObject. Because it
    // is a separate handle, it stays valid after the render system closes its own thread handle.
    // The real SetThreadPriority still runs, so the feeder behaves as it would without the seam.
    DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
    g_thread_copies.push_back(copy);
    return SetThreadPriority(thread, priority);
}

void recording_sleep(DWORD milliseconds) {
    // Stores the value before counting the call. A wait on g_sleep_calls therefore also sees the
    // step that went with it.
    g_last_sleep_ms.store((int)milliseconds);
    g_sleep_calls.fetch_add(1);
    Sleep(milliseconds);
}

// A zero return is how the thread seam reports a failed start. No feeder runs, and
// set_thread_priority is never reached.
uintptr_t failing_begin_thread(unsigned(__stdcall *)(void *), void *, unsigned *) {
    return 0;
}

// Streams the hooks attach at the next pass: one for deck 3, one for sampler 5.
std::atomic<CacheStream *> g_pending_deck_stream{nullptr};
std::atomic<CacheStream *> g_pending_sampler_stream{nullptr};
// Bumped at the start of each hook call, whether or not a stream was waiting. This makes the
// counters usable as pass counters.
std::atomic<int> g_deck_hook_calls{0};
std::atomic<int> g_sampler_hook_calls{0};

void install_pending_deck(DeckList *decks) {
    g_deck_hook_calls.fetch_add(1);
    // The exchange hands the stream over exactly once; later passes find null and attach nothing.
    // The flag and index passed below name the slot's group and its position in that group's list.
    CacheStream *stream = g_pending_deck_stream.exchange(nullptr);
    if (stream)
        deck_attach_stream(decks->items[2], stream, true, 2);
}

void install_pending_sampler(DeckList *samplers) {
    g_sampler_hook_calls.fetch_add(1);
    CacheStream *stream = g_pending_sampler_stream.exchange(nullptr);
    if (stream)
        deck_attach_stream(samplers->items[4], stream, false, 4);
}

// Waits up to ten seconds for what to hold.
template <typename F> bool wait_for(F what) {
    // 2000 tries 5 ms apart gives the ten seconds. The last check after the loop still counts a
    // condition that became true during the final sleep.
    for (int i = 0; i < 2000; i++) {
        if (what())
            return true;
        Sleep(5);
    }
    return what();
}

// Returns once a feeder has run a whole pass that began after the call: its
// group's hook opens every pass, so the second hook call from now on opens
// the pass after one that began after now.
bool wait_for_whole_pass(const std::atomic<int> &hook_calls) {
    // For example, if the counter reads 5 in the middle of a pass, call 6 opens the next pass.
    // Call 7 can only come once that next pass has finished.
    int start = hook_calls.load();
    return wait_for([&] { return hook_calls.load() >= start + 2; });
}

class RenderSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Preferences and seams must be in place before any test constructs a RenderSystem. Tests
        // that also replace begin_thread do so after this, but still before constructing.
        reset_cache_registry();
        set_test_data_folder(folder_.path());
        use_preferences("");
        // Decks are built without a pitch shifter; TearDown puts create_pitch_shifter back.
        g_deck_create_pitch_shifter = []() -> PitchShifter * { return nullptr; };
        {
            std::lock_guard<std::mutex> hold(g_seen_mutex);
            g_priorities.clear();
            g_thread_copies.clear();
        }
        g_sleep_calls.store(0);
        g_last_sleep_ms.store(-1);
        g_worker_threads_syscalls.set_thread_priority = recording_set_priority;
        g_render_system_calls.sleep = recording_sleep;
    }
    void TearDown() override {
        // Closes only the duplicates made by recording_set_priority; the render system closes its
        // own handles.
        for (HANDLE copy : g_thread_copies)
            if (copy)
                CloseHandle(copy);
        g_thread_copies.clear();
        // Streams that no hook took are still owned by the test and are destroyed here.
        CacheStream *left = g_pending_deck_stream.exchange(nullptr);
        cache_stream_destroy(left);
        left = g_pending_sampler_stream.exchange(nullptr);
        cache_stream_destroy(left);
        render_system_calls_restore();
        worker_threads_syscalls_restore();
        g_deck_create_pitch_shifter = create_pitch_shifter;
        clear_test_preferences();
        reset_cache_registry();
    }
    void use_preferences(const std::string &extra) {
        // Each test's text is a run of extra JSON members; SetUp passes an empty one for the base
        // set.
        set_test_preferences(render_test_preferences(extra).c_str());
    }
    CacheStream *make_stream(const std::string &name, int64_t frames, int channels) {
        // The stream holds frames frames of channels channels, read from a file in the test's
        // temporary folder.
        return render_test_stream(folder_.file(name), render_test_frames(frames, channels), channels);
    }
    // Every feeder handle seen so far has ended.
    bool feeders_ended() {
        std::lock_guard<std::mutex> hold(g_seen_mutex);
        for (HANDLE copy : g_thread_copies)
            if (!copy || WaitForSingleObject(copy, 0) != WAIT_OBJECT_0)
                return false;
        return true;
    }

    FileioTempFolder folder_;
};

TEST_F(RenderSystemTest, ConstructionBuildsTheSlotsReadsThePresetsAndStartsBothFeeders) {
    use_preferences("\"shift\": 2.0, \"tempo\": 3.0, \"alt_shift\": 0.25, \"alt_tempo\": 0.75, "
                    "\"media_buffer_size\": 350");
    RenderSystem system;
    // Construction returns its argument on success; the other tests only check it against null.
    ASSERT_EQ(&system, render_system_construct(&system));
    EXPECT_EQ(4, system.decks.count);
    EXPECT_EQ(8, system.samplers.count);
    // target_ms comes straight from media_buffer_size; the last sampler shows it reached every
    // slot.
    EXPECT_EQ(350, system.samplers.items[7]->target_ms);
    EXPECT_EQ(2.0, system.shift_preset);
    EXPECT_EQ(3.0, system.tempo_preset);
    EXPECT_EQ(0.25, system.alt_shift_preset);
    EXPECT_EQ(0.75, system.alt_tempo_preset);
    EXPECT_FALSE(system.hold_active);
    EXPECT_EQ(nullptr, system.deck_prefill_hook.load());
    EXPECT_TRUE(system.threads_running);
    EXPECT_EQ(1, system.deck_feeder_threads.count);
    EXPECT_EQ(1, system.sampler_feeder_threads.count);
    EXPECT_NE(system.deck_feeder_threads.entries[0].thread_id, system.sampler_feeder_threads.entries[0].thread_id);

    // Destroyed right after construction: both feeders end and destroy returns.
    render_system_destroy(&system);
    EXPECT_TRUE(feeders_ended());
    // Two copies, one per feeder, show that each group started exactly one thread.
    EXPECT_EQ(2u, g_thread_copies.size());
}

struct PriorityCase {
    const char *name;
    const char *value;
    int priority;
};

TEST_F(RenderSystemTest, FeedersRunAtThePriorityOfThePreference) {
    // The expected numbers are the Windows THREAD_PRIORITY values. A name that is not recognised,
    // or a value that is not text, falls back to 0.
    const PriorityCase cases[] = {
        {"idle", "\"idle\"", -15},
        {"below normal", "\"below_normal\"", -1},
        {"above normal", "\"above_normal\"", 1},
        {"time critical", "\"time_critical\"", 15},
        {"unknown name", "\"fast\"", 0},
        {"not a text", "3", 0},
    };
    for (const PriorityCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both feeders read the same preference, so each case expects the same priority twice.
        use_preferences(std::string("\"render_system_priority\": ") + c.value + ", \"render_system_sleepstep\": 1");
        {
            std::lock_guard<std::mutex> hold(g_seen_mutex);
            g_priorities.clear();
        }
        RenderSystem system;
        ASSERT_NE(nullptr, render_system_construct(&system));
        render_system_destroy(&system);
        // Compared after destroy, when both feeders have already made their priority calls.
        EXPECT_EQ(std::vector<int>({c.priority, c.priority}), g_priorities);
    }
    EXPECT_TRUE(feeders_ended());
}

TEST_F(RenderSystemTest, SleepStepZeroYieldsWithSleepZero) {
    use_preferences("\"render_system_sleepstep\": 0");
    RenderSystem system;
    ASSERT_NE(nullptr, render_system_construct(&system));
    // Ten calls show that the feeder loop keeps going with a zero step; it is not a single yield.
    EXPECT_TRUE(wait_for([] { return g_sleep_calls.load() >= 10; }));
    render_system_destroy(&system);
    EXPECT_EQ(0, g_last_sleep_ms.load());
    EXPECT_TRUE(feeders_ended());
}

TEST_F(RenderSystemTest, StopWaitsForTheFeedersAndAStartRunsThemAgain) {
    use_preferences("\"render_system_sleepstep\": 7");
    RenderSystem system;
    ASSERT_NE(nullptr, render_system_construct(&system));
    // Stop returns only after the feeders have ended; the handle checks below rely on that.
    render_system_stop_threads(&system);
    EXPECT_FALSE(system.threads_running);
    EXPECT_EQ(0, system.deck_feeder_threads.count);
    EXPECT_EQ(0, system.sampler_feeder_threads.count);
    EXPECT_TRUE(feeders_ended());
    // The step of 7 had already reached the feeders' sleep before they were stopped.
    EXPECT_EQ(7, g_last_sleep_ms.load());

    render_system_start_threads(&system);
    EXPECT_TRUE(system.threads_running);
    EXPECT_EQ(1, system.deck_feeder_threads.count);
    // Start clears the quit flag that stop set; otherwise the new feeders would leave at once.
    EXPECT_FALSE(system.deck_feeder_quit.load());
    render_system_destroy(&system);
    EXPECT_TRUE(feeders_ended());
    // Two thread starts from construction plus two from the restart.
    EXPECT_EQ(4u, g_thread_copies.size());
}

TEST_F(RenderSystemTest, FeederThatCannotStartLeavesItsGroupWithoutOne) {
    g_worker_threads_syscalls.begin_thread = failing_begin_thread;
    RenderSystem system;
    ASSERT_NE(nullptr, render_system_construct(&system));
    EXPECT_EQ(0, system.deck_feeder_threads.count);
    EXPECT_EQ(0, system.sampler_feeder_threads.count);
    EXPECT_TRUE(system.threads_running);
    EXPECT_TRUE(g_priorities.empty());
    render_system_destroy(&system); // passes over the missing feeders at once
}

TEST_F(RenderSystemTest, ConstructionThatRunsOutOfMemoryUndoesItself) {
    g_worker_threads_syscalls.begin_thread = failing_begin_thread;
    // Each round makes the fail_at-th allocation of construction fail. The loop ends at the first
    // round where construction succeeds. The feeders are kept from starting, so only construction
    // is measured.
    engine_memory_probe_install();
    bool built = false;
    for (int fail_at = 1; fail_at < 20 && !built; fail_at++) {
        SCOPED_TRACE("allocation " + std::to_string(fail_at) + " fails");
        g_engine_memory_probe.calls.store(0);
        g_engine_memory_probe.fail_at.store(fail_at);
        RenderSystem system;
        RenderSystem *result = render_system_construct(&system);
        if (result) {
            built = true;
            EXPECT_EQ(4, system.decks.count);
            EXPECT_EQ(8, system.samplers.count);
            render_system_destroy(&system);
        }
        // Checked after every attempt, failed or built, so both the undo path and destroy must
        // free everything.
        EXPECT_EQ(0, g_engine_memory_probe.live.load()) << "nothing leaked";
    }
    EXPECT_TRUE(built);
    engine_memory_probe_remove();
}

struct FillCase {
    const char *name;
    int buffer_ms;
    int rate;
    int channels;
    bool halted;
    int rendering;      // decks_rendering during the pass
    int expected_bytes; // queued after one pass
};

TEST_F(RenderSystemTest, OnePassTopsEveryLoadedDeckUpToItsTarget) {
    const FillCase cases[] = {
        // 153600 bytes = 200 ms; the fifth block of 32768 overshoots.
        {"200 ms stereo at 48000", 200, 48000, 2, false, 0, 163840},
        // 35280 bytes = 100 ms; three mono blocks of 16384.
        {"100 ms mono at 44100", 100, 44100, 1, false, 0, 49152},
        {"target below one block: one block", 1, 48000, 2, false, 0, 32768},
        {"halted deck gets nothing", 200, 48000, 2, true, 0, 0},
        {"decks being mixed: nothing", 200, 48000, 2, false, 1, 0},
    };
    g_worker_threads_syscalls.begin_thread = failing_begin_thread; // the test runs the passes
    for (const FillCase &c : cases) {
        SCOPED_TRACE(c.name);
        use_preferences("\"media_buffer_size\": " + std::to_string(c.buffer_ms) +
                        ", \"audio_device_samplerate\": " + std::to_string(c.rate));
        RenderSystem system;
        ASSERT_NE(nullptr, render_system_construct(&system));
        // Only deck 1 is loaded; the loop below checks that the pass queued nothing on the other
        // decks.
        Deck *deck = system.decks.items[1];
        CacheStream *stream = make_stream("fill.cache", 48000, c.channels);
        ASSERT_NE(nullptr, stream);
        EnterCriticalSection(&system.deck_feeder_lock); // as a feeder pass holds it
        deck_attach_stream(deck, stream, true, 1);
        deck->halted.store(c.halted);
        // A nonzero count of decks being mixed makes render_fill_decks skip the whole group.
        system.decks_rendering.store(c.rendering);
        render_fill_decks(&system);
        EXPECT_EQ(c.expected_bytes, deck->queue.queued_bytes.load());
        render_fill_decks(&system);
        EXPECT_EQ(c.expected_bytes, deck->queue.queued_bytes.load()) << "a full deck gets no more";
        LeaveCriticalSection(&system.deck_feeder_lock);
        for (int i = 0; i < 4; i++) {
            if (i != 1) {
                EXPECT_EQ(nullptr, system.decks.items[i]->queue.queued.first) << "deck " << i;
            }
        }
        render_system_destroy(&system);
    }
}

TEST_F(RenderSystemTest, PassCallsItsGroupsHookOnlyOnceSet) {
    g_worker_threads_syscalls.begin_thread = failing_begin_thread;
    RenderSystem system;
    ASSERT_NE(nullptr, render_system_construct(&system));
    // The test runs the passes as the feeders would, under their locks.
    EnterCriticalSection(&system.deck_feeder_lock);
    EnterCriticalSection(&system.sampler_feeder_lock);
    render_fill_samplers(&system); // no hook yet: nothing attaches
    EXPECT_EQ(0, g_sampler_hook_calls.load());
    system.sampler_prefill_hook.store(on_samplers_prefill);
    render_fill_samplers(&system); // the main window's hook without a disk I/O manager: nothing
    EXPECT_EQ(nullptr, system.samplers.items[4]->stream);
    system.sampler_prefill_hook.store(install_pending_sampler);
    g_pending_sampler_stream.store(make_stream("sampler.cache", 48000, 2));
    // The deck pass runs with the sampler stream still pending, to show it does not reach the
    // sampler hook.
    render_fill_decks(&system);
    EXPECT_EQ(0, g_sampler_hook_calls.load()) << "the deck pass calls only the deck hook";
    render_fill_samplers(&system);
    EXPECT_EQ(1, g_sampler_hook_calls.load());
    EXPECT_NE(nullptr, system.samplers.items[4]->stream);
    // 163840 bytes is five stereo blocks of 32768, so the default media_buffer_size is topped up
    // just as a set one is.
    EXPECT_EQ(163840, system.samplers.items[4]->queue.queued_bytes.load()) << "attached and filled in the same pass";
    LeaveCriticalSection(&system.sampler_feeder_lock);
    LeaveCriticalSection(&system.deck_feeder_lock);
    render_system_destroy(&system);
}

TEST_F(RenderSystemTest, RealFeedersFillADeckAndASamplerToMediaBufferSize) {
    use_preferences("\"media_buffer_size\": 200, \"render_system_sleepstep\": 1");
    RenderSystem system;
    ASSERT_NE(nullptr, render_system_construct(&system));
    // 96000 frames is two seconds at 48000 Hz, far more than 200 ms, so filling stops at the
    // target and not at the end of the stream.
    g_pending_deck_stream.store(make_stream("deck.cache", 96000, 2));
    g_pending_sampler_stream.store(make_stream("sampler.cache", 96000, 1));
    ASSERT_NE(nullptr, g_pending_deck_stream.load());
    ASSERT_NE(nullptr, g_pending_sampler_stream.load());
    system.deck_prefill_hook.store(install_pending_deck);
    system.sampler_prefill_hook.store(install_pending_sampler);

    Deck *deck = system.decks.items[2];
    Deck *sampler = system.samplers.items[4];
    // 200 ms: 153600 bytes of stereo, 76800 of mono at 48000 Hz, each
    // overshot by the last block.
    EXPECT_TRUE(wait_for([&] { return deck->queue.queued_bytes.load() == 163840; }));
    EXPECT_TRUE(wait_for([&] { return sampler->queue.queued_bytes.load() == 81920; }));
    // Two whole passes after the queues are full prove that a full slot gets no more blocks.
    ASSERT_TRUE(wait_for_whole_pass(g_deck_hook_calls));
    ASSERT_TRUE(wait_for_whole_pass(g_sampler_hook_calls));
    EXPECT_EQ(163840, deck->queue.queued_bytes.load()) << "full: no more blocks";
    EXPECT_EQ(81920, sampler->queue.queued_bytes.load());

    // While the audio thread mixes the decks their feeder adds nothing.
    system.decks_rendering.fetch_add(1);
    EnterCriticalSection(&system.deck_feeder_lock);
    // The flush is done under the deck feeder lock, so it cannot overlap a pass.
    block_queue_flush(deck);
    LeaveCriticalSection(&system.deck_feeder_lock);
    // A whole pass while the counter is raised leaves the flushed deck empty.
    ASSERT_TRUE(wait_for_whole_pass(g_deck_hook_calls));
    EXPECT_EQ(0, deck->queue.queued_bytes.load());
    system.decks_rendering.fetch_sub(1);
    EXPECT_TRUE(wait_for([&] { return deck->queue.queued_bytes.load() == 163840; }));
    // Five blocks of 2048 frames before the flush and five after it give ten blocks in total. That
    // is about 0.4267 s, so the flushed blocks were not read again.
    EXPECT_NEAR(10.0 * 2048.0 / 48000.0, deck->stream->position_s, 1e-9) << "reading went on from where it stood";

    // Unloaded from the user-interface thread (the deck's feeder lock is taken
    // inside): the halted deck stays empty.
    deck_unload(deck, false);
    ASSERT_TRUE(wait_for_whole_pass(g_deck_hook_calls));
    EXPECT_EQ(0, deck->queue.queued_bytes.load());
    // The stream is detached as well as the queue being emptied; deck_unload(..., false) leaves no
    // stream for a pass to read.
    EXPECT_EQ(nullptr, deck->stream);

    render_system_destroy(&system);
    // Destroy joins both feeders, so the handles are all signalled by the time destroy returns.
    EXPECT_TRUE(feeders_ended());
}

} // namespace
