/*
 * Tests the deck record's lifecycle: construction from dirty memory, destruction of one deck and
 * of a deck list, and list append when memory runs out. A fake pitch shifter logs each Destroy
 * call with its object id and flags, so tests can check destroy order and the delete flag. The
 * fixture resets the cache registry, points test data at a temporary folder and installs a memory
 * probe. At teardown the probe's live count must be zero, so every test must end with deck_destroy
 * or deck_list_destroy on what it built. make_stream and registry_holds let a test watch a
 * stream's cache path enter and leave the registry.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "engine/deck.h"
#include "tests/engine/engine_test_memory.h"
#include "tests/fileio/fileio_test_files.h"
#include "io/cache_registry.h"
#include "io/cache_stream.h"
#include "plugin_api/pitch_shifter.h"
#include "tests/io/test_cache_support.h"

namespace {

// Records every slot-0 call (its flags and which object) and frees itself
// when asked to, as a plug-in's deleting destroy does.
std::vector<std::pair<int, int>> g_destroy_calls; // (object id, flags)

// Destroy deletes the object only when bit 0 of flags is set, so a test can tell whether the deck
// asked for deletion. Every other override calls ADD_FAILURE, so any use by the code under test
// fails the test.
class FakePitchShifter final : public PitchShifter {
public:
    explicit FakePitchShifter(int id) : id_(id) {}
    void Destroy(int flags) override {
        g_destroy_calls.push_back({id_, flags});
        if (flags & 1)
            delete this;
    }
    void SetSampleRate(double) override {
        ADD_FAILURE() << "not used by the deck record";
    }
    void SetChannelCount(int) override {
        ADD_FAILURE();
    }
    void SetShift(double) override {
        ADD_FAILURE();
    }
    void SetTempo(double) override {
        ADD_FAILURE();
    }
    double *GetInputBuffer(int) override {
        ADD_FAILURE();
        return nullptr;
    }
    void CommitInput(int) override {
        ADD_FAILURE();
    }
    void Clear() override {
        ADD_FAILURE();
    }
    int ReadOutput(int, double *) override {
        ADD_FAILURE();
        return 0;
    }

private:
    int id_;
};

class DeckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is global, so entries left by an earlier test would shift the indexes that the
        // list test checks.
        g_destroy_calls.clear();
        reset_cache_registry();
        set_test_data_folder(folder_.path());
        engine_memory_probe_install();
    }
    void TearDown() override {
        // Any block, buffer or growable data that deck_destroy missed keeps live above zero here.
        EXPECT_EQ(0, g_engine_memory_probe.live.load()) << "blocks or buffers leaked";
        engine_memory_probe_remove();
        clear_test_preferences();
        reset_cache_registry();
    }

    // A stream without a reader holds its cache path in the registry like any other.
    CacheStream *make_stream(const std::string &name) {
        return cache_stream_construct(folder_.file(name).c_str(), nullptr, "source.wav", 2, 48000.0);
    }
    bool registry_holds(const std::string &name) {
        return sorted_array_find(&g_cache_registry.ref_counts, folder_.file(name).c_str()) >= 0;
    }
    // Queues four 64-sample blocks, then pops one and recycles it. Destroy therefore has to free
    // blocks both in the queue and among the recycled ones.
    void fill_queue(Deck *deck) {
        double samples[64] = {};
        for (int i = 0; i < 4; i++)
            block_queue_add(deck, samples, 64, i, i);
        SampleBlock *block = nullptr;
        ASSERT_TRUE(block_queue_pop(deck, &block));
        block_queue_recycle(deck, block);
    }

    FileioTempFolder folder_;
};

TEST_F(DeckTest, ConstructSetsTheInitialValuesAndReadsTheBufferSizeOnce) {
    struct TargetCase {
        const char *name;
        const char *json; // null: no preference store
        int32_t expected_target_ms;
    };
    // Zero, negative and non-numeric values all fall back to the 200 ms default, just as a missing
    // preference store does.
    const TargetCase cases[] = {
        {"no preferences", nullptr, 200},
        {"set", "{\"media_buffer_size\": 350}", 350},
        {"zero", "{\"media_buffer_size\": 0}", 200},
        {"negative", "{\"media_buffer_size\": -5}", 200},
        {"text", "{\"media_buffer_size\": \"big\"}", 200},
    };
    for (const TargetCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.json)
            set_test_preferences(c.json);
        else
            clear_test_preferences();
        Deck deck;
        // Filling with 0xAB leaves every field holding garbage, so any field that construct fails
        // to set breaks its expectation below.
        memset((void *)&deck, 0xAB, sizeof deck); // construct must not rely on zeroed memory
        deck_construct(&deck);
        // Changing the preference after construct proves the target is read only once; a later
        // read would give 999.
        set_test_preferences("{\"media_buffer_size\": 999}");
        EXPECT_EQ(c.expected_target_ms, deck.target_ms);

        EXPECT_EQ(nullptr, deck.queue.queued.first);
        EXPECT_EQ(0, deck.queue.queued.count);
        EXPECT_EQ(nullptr, deck.queue.free_blocks.first);
        EXPECT_EQ(0, deck.queue.free_blocks.count);
        EXPECT_EQ(0, deck.queue.queued_bytes.load());
        EXPECT_EQ(0, deck.work_buffer.size);
        EXPECT_EQ(nullptr, deck.work_buffer.data);
        EXPECT_FALSE(deck.halted.load());
        EXPECT_EQ(nullptr, deck.stream);
        EXPECT_EQ(0.0, deck.length_s);
        EXPECT_EQ(0, deck.channels);
        EXPECT_STREQ("", deck.time_text);
        EXPECT_EQ(0.0, deck.shown_position_s.load());
        EXPECT_FALSE(deck.playing.load());
        EXPECT_EQ(nullptr, deck.pitch_shifter);
        EXPECT_EQ(1.0, deck.shift_ratio.load());
        EXPECT_EQ(1.0, deck.tempo_ratio.load());
        EXPECT_FALSE(deck.is_deck);
        EXPECT_EQ(0, deck.index);
        EXPECT_EQ(0, deck.repeat.load());
        deck_destroy(&deck);
    }
}

TEST_F(DeckTest, DestroyDeletesStreamPitchShifterAndEveryBlock) {
    Deck deck;
    deck_construct(&deck);
    deck.stream = make_stream("track");
    ASSERT_NE(nullptr, deck.stream);
    ASSERT_TRUE(registry_holds("track"));
    deck.pitch_shifter = new FakePitchShifter(7);
    fill_queue(&deck);
    // 4096 * 8 bytes is room for 4096 doubles, so destroy must also free the work buffer.
    ASSERT_TRUE(growable_buffer_resize(&deck.work_buffer, 4096 * 8));
    EXPECT_GT(g_engine_memory_probe.live.load(), 0);

    deck_destroy(&deck);
    ASSERT_EQ(1u, g_destroy_calls.size());
    EXPECT_EQ(7, g_destroy_calls[0].first);
    // Flag 1 is the deleting destroy; with it the fake frees itself, so the probe and the
    // sanitizers also see the shifter released.
    EXPECT_EQ(1, g_destroy_calls[0].second) << "slot 0 with the delete flag";
    EXPECT_FALSE(registry_holds("track")) << "the stream released its cache file";
    EXPECT_EQ(nullptr, deck.stream);
    EXPECT_EQ(nullptr, deck.pitch_shifter);
    EXPECT_EQ(0, g_engine_memory_probe.live.load());
}

TEST_F(DeckTest, DestroyOfAnEmptyDeckAndOfNullIsSafe) {
    Deck deck;
    deck_construct(&deck);
    deck_destroy(&deck);
    deck_destroy(nullptr);
    EXPECT_TRUE(g_destroy_calls.empty());
}

TEST_F(DeckTest, ListDestroyGoesFromTheLastDeckToTheFirstAndEmptiesTheList) {
    DeckList list = {};
    // Each deck's shifter id equals its index, so the destroy log shows the order. Decks 0, 3, 6
    // and 9 also get a stream and a filled queue, so the list holds both bare and loaded decks.
    for (int i = 0; i < 12; i++) {
        Deck *deck = new Deck;
        deck_construct(deck);
        deck->pitch_shifter = new FakePitchShifter(i);
        if (i % 3 == 0) {
            deck->stream = make_stream("track" + std::to_string(i));
            fill_queue(deck);
        }
        ASSERT_TRUE(deck_list_append(&list, deck));
    }
    ASSERT_EQ(12, list.count);

    deck_list_destroy(&list);
    ASSERT_EQ(12u, g_destroy_calls.size());
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        // Call i must come from deck 11 - i: deck 11 is destroyed first and deck 0 last.
        EXPECT_EQ(11 - i, g_destroy_calls[(size_t)i].first);
        EXPECT_EQ(1, g_destroy_calls[(size_t)i].second);
    }
    for (int i = 0; i < 12; i += 3)
        EXPECT_FALSE(registry_holds("track" + std::to_string(i)));
    EXPECT_EQ(0, list.count);
    EXPECT_EQ(nullptr, list.items);
    deck_list_destroy(&list); // an empty list stays empty
    EXPECT_EQ(12u, g_destroy_calls.size());
}

TEST_F(DeckTest, ListAppendThatRunsOutOfMemoryLeavesListAndDeckAlone) {
    DeckList list = {};
    Deck *deck = new Deck;
    deck_construct(deck);
    // With the call count at 0 and fail_at at 1, the first engine allocation after this point
    // fails, and that is the list's growth for this append.
    g_engine_memory_probe.calls = 0;
    g_engine_memory_probe.fail_at = 1;
    EXPECT_FALSE(deck_list_append(&list, deck));
    g_engine_memory_probe.fail_at = 0;
    EXPECT_EQ(0, list.count);
    EXPECT_EQ(nullptr, list.items);
    // The deck survives the failed append untouched, so it can still be appended. The list destroy
    // then frees it, keeping the probe at zero.
    ASSERT_TRUE(deck_list_append(&list, deck));
    deck_list_destroy(&list);
}

} // namespace
