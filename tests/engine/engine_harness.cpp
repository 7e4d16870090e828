/*
 * Drives the engine end to end for the tests. start_engine builds it through the rig and, when
 * stepped, stops the render system's feeder threads, so that feed runs each feeder pass on the
 * test's thread under the group's feeder lock. load and wait_filled poll in bounded loops and feed
 * between polls. pull runs one render callback, either after a feed or paced by the performance
 * counter, and checks that nothing was written past the usable part. Deck fields are read under
 * the deck's feeder lock because in real-time mode the feeder threads change them, and the free
 * functions reshape interleaved output into stereo pairs.
 */
#include "tests/engine/engine_harness.h"

#include "engine/mixer.h"
#include "engine/transport.h"
#include "io/cache_stream.h"
#include "io/disk_io_manager.h"

bool EngineHarnessTest::start_engine(bool stepped) {
    stepped_ = stepped;
    if (!engine_rig_start(&rig_))
        return false;
    // The threads are stopped only after the rig has started, so a failed start leaves them as the
    // rig made them.
    if (stepped)
        render_system_stop_threads(&system_);
    QueryPerformanceFrequency(&frequency_);
    // Pacing counts from here: the first real-time pull waits one call's length from this moment.
    QueryPerformanceCounter(&next_call_);
    return true;
}

void EngineHarnessTest::stop_engine() {
    engine_rig_stop(&rig_);
}

// index must lie inside the chosen group's items.
Deck *EngineHarnessTest::slot(bool is_deck, int index) {
    return is_deck ? system_.decks.items[index] : system_.samplers.items[index];
}

// In real-time mode the feeder threads do this work, so nothing runs here.
void EngineHarnessTest::feed() {
    if (!stepped_)
        return;
    // Each group is filled under its own feeder lock, as a thread's pass would be.
    EnterCriticalSection(&system_.deck_feeder_lock);
    render_fill_decks(&system_);
    LeaveCriticalSection(&system_.deck_feeder_lock);
    EnterCriticalSection(&system_.sampler_feeder_lock);
    render_fill_samplers(&system_);
    LeaveCriticalSection(&system_.sampler_feeder_lock);
}

void EngineHarnessTest::queue_load(const std::string &path, bool is_deck, int index) {
    EXPECT_TRUE(queue_track_load(manager_, path.c_str(), is_deck, index));
}

Deck *EngineHarnessTest::load(const std::string &path, bool is_deck, int index) {
    Deck *deck = slot(is_deck, index);
    CacheStream *before = deck->stream;
    queue_load(path, is_deck, index);
    // The loop ends only when no load is pending and the stream pointer has moved off the one held
    // before. That bounds it at 4000 rounds of about 2 ms each, plus the feed time.
    for (int i = 0; i < 4000 && (is_load_pending(manager_, is_deck, index) || deck->stream == before); i++) {
        feed();
        Sleep(2);
    }
    EXPECT_FALSE(is_load_pending(manager_, is_deck, index)) << "the load was attached";
    // The attach sets the stream first and ends under the feeder lock:
    // taking that lock once waits for the rest (the pitch shifter).
    EnterCriticalSection(deck->feeder_lock);
    LeaveCriticalSection(deck->feeder_lock);
    return deck;
}

void EngineHarnessTest::wait_filled(Deck *deck) {
    for (int i = 0; i < 2000; i++) {
        feed();
        EnterCriticalSection(deck->feeder_lock);
        // Full means either the stop mark is queued or target_ms of doubles is queued; with 2
        // channels and target_ms 500 that is 2 * 48000 * 8 * 500 / 1000 = 384000 bytes, computed
        // in 64 bits.
        bool full = deck->end.phase == kDeckEndStopQueued ||
                    deck->queue.queued_bytes.load() >= (int64_t)deck->channels * kRate * 8 * deck->target_ms / 1000;
        LeaveCriticalSection(deck->feeder_lock);
        if (full)
            return;
        // When stepped, each feed makes progress by itself, so sleeping would only cost wall time.
        if (!stepped_)
            Sleep(2);
    }
    ADD_FAILURE() << "the read-ahead never filled";
}

std::vector<double> EngineHarnessTest::pull(int channel_count, int32_t size_bytes, int32_t capacity) {
    if (stepped_) {
        feed();
    } else {
        LARGE_INTEGER now;
        // Each call's target moves on by one call's length in counter ticks. At a 10 MHz counter
        // that is 10000000 * 1024 / 48000 = 213333 ticks, or about 21.3 ms.
        next_call_.QuadPart += frequency_.QuadPart * kCallFrames / kRate;
        QueryPerformanceCounter(&now);
        if (now.QuadPart < next_call_.QuadPart)
            Sleep((DWORD)((next_call_.QuadPart - now.QuadPart) * 1000 / frequency_.QuadPart));
        else
            next_call_ = now; // late: no catching up in a burst
    }
    // Filled with the sentinel 7.0, plus 64 spare doubles, so that any write beyond the usable
    // samples shows up.
    std::vector<double> data((size_t)kCallFrames * channel_count + 64, 7.0);
    int32_t full = kCallFrames * channel_count * 8;
    // A negative capacity or size takes the whole call, 1024 * channel_count * 8 bytes.
    RenderBuffer buffer = {data.data(), capacity < 0 ? full : capacity, size_bytes < 0 ? full : size_bytes};
    on_audio_render(&buffer, kCallFrames * channel_count, channel_count);
    // Every double from the usable count up to the end of the vector must still hold the sentinel.
    int usable = render_buffer_usable_samples(&buffer, kCallFrames * channel_count, channel_count);
    for (size_t i = (size_t)usable; i < data.size(); i++)
        EXPECT_EQ(7.0, data[i]) << "written past the buffer";
    data.resize((size_t)usable);
    return data;
}

std::vector<double> EngineHarnessTest::pull_until_stopped(const std::vector<Deck *> &decks, int channel_count,
                                                          int max_calls) {
    std::vector<double> out;
    int after = 0;
    // after counts the calls in which no slot played, not necessarily in a row. With an empty
    // decks list the loop ends after two calls.
    for (int call = 0; call < max_calls && after < 2; call++) {
        std::vector<double> part = pull(channel_count);
        out.insert(out.end(), part.begin(), part.end());
        bool any = false;
        for (Deck *deck : decks)
            any = any || deck->playing.load();
        if (!any)
            after++;
    }
    EXPECT_EQ(2, after) << "playback never ended";
    return out;
}

void EngineHarnessTest::restart_clock() {
    // Without this, the first pull after a pause would find its target in the past and run at
    // once.
    QueryPerformanceCounter(&next_call_);
}

int32_t EngineHarnessTest::end_phase(Deck *deck) {
    EnterCriticalSection(deck->feeder_lock);
    int32_t phase = deck->end.phase;
    LeaveCriticalSection(deck->feeder_lock);
    return phase;
}

bool EngineHarnessTest::stream_reverse(Deck *deck) {
    EnterCriticalSection(deck->feeder_lock);
    bool reverse = deck->stream && deck->stream->reverse;
    LeaveCriticalSection(deck->feeder_lock);
    return reverse;
}

std::vector<double> harness_pair_of(const std::vector<double> &out, int channel_count, int first_channel) {
    std::vector<double> pair;
    // Only whole frames are taken, and first_channel + 1 must be below channel_count. With 4
    // channels and first_channel 2 it takes out[2], out[3], out[6], out[7] and so on.
    for (size_t f = 0; f + (size_t)channel_count <= out.size(); f += (size_t)channel_count) {
        pair.push_back(out[f + (size_t)first_channel]);
        pair.push_back(out[f + (size_t)first_channel + 1]);
    }
    return pair;
}

std::vector<double> harness_as_pair(const std::vector<double> &track, int channels) {
    std::vector<double> pair;
    for (size_t f = 0; f + (size_t)channels <= track.size(); f += (size_t)channels) {
        pair.push_back(track[f]);
        // A mono track repeats each sample on both sides: [a, b] gives a, a, b, b.
        pair.push_back(track[f + (channels > 1 ? 1 : 0)]);
    }
    return pair;
}

std::vector<double> harness_pair_reversed(const std::vector<double> &pair) {
    std::vector<double> reversed;
    // f counts down from size / 2 - 1 to 0 without going below zero, and an odd last value is
    // dropped: [1, 2, 3, 4] gives 3, 4, 1, 2.
    for (size_t f = pair.size() / 2; f-- > 0;) {
        reversed.push_back(pair[2 * f]);
        reversed.push_back(pair[2 * f + 1]);
    }
    return reversed;
}
