// The shared harness of the engine's end-to-end tests: the engine as the
// program builds it (engine_rig), loads through the real disk I/O manager,
// and the render callback pulled by the test. Stepped by default: the feeder
// threads are stopped and the test runs every feeder pass itself (one before
// each pull, as many as a wait needs), so that a loaded machine changes the
// wall time and nothing else. A real-time fixture keeps the feeder threads
// and pulls at the output's own pace.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <windows.h>

#include <vector>

#include "engine/deck.h"
#include "engine/render_system.h"
#include "tests/engine/engine_rig.h"

class EngineHarnessTest : public ::testing::Test {
public:
    static const int kRate = 48000;      // the device rate of every case
    static const int kCallFrames = 1024; // frames of one render call

protected:
    // Builds the engine; with stepped (the default) its feeders are stopped.
    // False when a part could not be made.
    bool start_engine(bool stepped = true);
    void stop_engine();

    Deck *slot(bool is_deck, int index);
    // One feeder pass over each group when stepped; nothing otherwise (the
    // feeder threads run).
    void feed();
    // Queues a load and waits, bounded, until a feeder pass attached it.
    Deck *load(const std::string &path, bool is_deck, int index);
    // Queues a load without waiting for it.
    void queue_load(const std::string &path, bool is_deck, int index);
    // Waits, bounded, until the read-ahead holds target_ms or its stop mark.
    void wait_filled(Deck *deck);
    // One render callback of kCallFrames (after a feeder pass when stepped,
    // at real-time pace otherwise); what it wrote, cut to the usable part.
    // size_bytes and capacity (-1: the whole call) shape the buffer.
    std::vector<double> pull(int channel_count, int32_t size_bytes = -1, int32_t capacity = -1);
    // Pulls until none of the slots plays any more, and two calls after.
    std::vector<double> pull_until_stopped(const std::vector<Deck *> &decks, int channel_count, int max_calls = 400);
    // Real-time pace starts again from now.
    void restart_clock();
    // The deck's read-ahead end phase, read under its feeder lock.
    int32_t end_phase(Deck *deck);
    // The deck's stream direction, read under its feeder lock.
    bool stream_reverse(Deck *deck);

    EngineRig rig_;
    DiskIoManager *&manager_ = rig_.manager;
    RenderSystem &system_ = rig_.system;
    bool stepped_ = true;
    LARGE_INTEGER frequency_ = {};
    LARGE_INTEGER next_call_ = {};
};

// The frames of an output pair: first channel (from 0) of each frame.
std::vector<double> harness_pair_of(const std::vector<double> &out, int channel_count, int first_channel);
// What a track sounds like on a pair: its first two channels (a mono track on both).
std::vector<double> harness_as_pair(const std::vector<double> &track, int channels);
// A pair's frames in reverse order.
std::vector<double> harness_pair_reversed(const std::vector<double> &pair);
