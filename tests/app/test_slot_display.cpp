// The copies the panels and the view take of a slot while other threads
// rewrite it: a writer thread keeps swapping whole values under the locks
// the engine writes them under, and every copy must be one value or the
// other, never a mix (and never a deleted stream's text).
#include <gtest/gtest.h>

#include <process.h>
#include <string.h>

#include <atomic>
#include <string>

#include "app/slot_display.h"
#include "engine/render_system.h"
#include "io/cache_stream.h"

namespace {

struct Writer {
    std::atomic<bool> quit{false};
    std::atomic<int> rounds{0};
    Deck *deck;
    std::string cache_folder;
};

CacheStream *tagged_stream(const std::string &path, const char *title, const char *artist, bool reverse) {
    CacheStream *stream = cache_stream_construct(path.c_str(), nullptr, "source.wav", 2, 48000);
    if (stream) {
        utf8_string_set(&stream->title, title);
        utf8_string_set(&stream->artist, artist);
        stream->reverse = reverse;
    }
    return stream;
}

// As the audio thread writes the time and the feeder attaches and unloads:
// each value written whole under its lock, byte by byte, so that a reader
// without the lock would see the mix.
unsigned __stdcall writer_proc(void *argument) {
    Writer *w = (Writer *)argument;
    CRITICAL_SECTION *feeder = render_system_feeder_lock(g_render_system, true);
    for (int round = 0; !w->quit; round++) {
        const char *text = round % 2 ? "11:11:11" : "22:22:22";
        EnterCriticalSection(&w->deck->queue.deck_queue_lock);
        for (int i = 0; text[i]; i++)
            w->deck->time_text[i] = text[i];
        w->deck->shown_position_s = round % 2 ? 1.0 : 2.0;
        LeaveCriticalSection(&w->deck->queue.deck_queue_lock);

        bool odd = round % 2 != 0;
        CacheStream *next = tagged_stream(w->cache_folder + "\\slot_copy_" + std::to_string(round % 4),
                                          odd ? "Odd title" : "Even title", odd ? "Odd artist" : "Even artist", odd);
        EnterCriticalSection(feeder);
        CacheStream *old = w->deck->stream;
        w->deck->stream = next;
        w->deck->length_s = odd ? 10.0 : 20.0;
        LeaveCriticalSection(feeder);
        cache_stream_destroy(old); // gone: a reader past the lock must not touch it
        w->rounds++;
    }
    return 0;
}

TEST(SlotDisplay, CopiesAreWholeWhileAnotherThreadRewrites) {
    RenderSystem *system = new RenderSystem();
    ASSERT_NE(render_system_construct(system), nullptr);
    render_system_stop_threads(system);
    g_render_system = system;
    Deck *deck = slot_deck(true, 1);
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(slot_deck(true, 4), nullptr);
    EXPECT_EQ(slot_deck(false, 8), nullptr);
    EXPECT_EQ(slot_deck(false, -1), nullptr);

    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    Writer w;
    w.deck = deck;
    w.cache_folder = folder;
    HANDLE thread = (HANDLE)_beginthreadex(nullptr, 0, writer_proc, &w, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    Utf8String title, artist;
    utf8_string_construct(&title);
    utf8_string_construct(&artist);
    int mixed_times = 0, mixed_tags = 0, mixed_waves = 0, copies = 0;
    DWORD end = GetTickCount() + 1500;
    while ((int)(end - GetTickCount()) > 0) {
        char time_text[DECK_TIME_TEXT_SIZE];
        double position = -1;
        slot_copy_time(deck, time_text, &position);
        std::string t = time_text;
        if (t != "11:11:11" && t != "22:22:22" && !t.empty())
            mixed_times++;
        slot_copy_tags(true, deck, &title, &artist);
        std::string ti = utf8_string_get(&title), ar = utf8_string_get(&artist);
        bool whole = (ti == "Odd title" && ar == "Odd artist") || (ti == "Even title" && ar == "Even artist") ||
                     (ti.empty() && ar.empty());
        mixed_tags += !whole;
        SlotWaveState states[4];
        slot_copy_wave_states(true, states, 4);
        const SlotWaveState &s = states[1];
        bool wave_whole = (s.length_s == 10.0 && s.reverse) || (s.length_s == 20.0 && !s.reverse) ||
                          (s.length_s == 0.0 && !s.reverse);
        mixed_waves += !wave_whole;
        copies++;
    }
    w.quit = true;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_GT(w.rounds.load(), 100);
    EXPECT_GT(copies, 100);
    EXPECT_EQ(mixed_times, 0);
    EXPECT_EQ(mixed_tags, 0);
    EXPECT_EQ(mixed_waves, 0);

    // Without a stream the tags come back empty.
    EnterCriticalSection(render_system_feeder_lock(system, true));
    CacheStream *last = deck->stream;
    deck->stream = nullptr;
    LeaveCriticalSection(render_system_feeder_lock(system, true));
    cache_stream_destroy(last);
    utf8_string_set(&title, "stale");
    ASSERT_TRUE(slot_copy_tags(true, deck, &title, &artist));
    EXPECT_STREQ(utf8_string_get(&title), "");
    utf8_string_destroy(&title);
    utf8_string_destroy(&artist);
    g_render_system = nullptr;
    render_system_destroy(system);
    delete system;

    SlotWaveState none[4];
    slot_copy_wave_states(true, none, 4);
    EXPECT_FALSE(none[0].exists) << "no render system: nothing";
}

} // namespace
