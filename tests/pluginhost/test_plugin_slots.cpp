// The binary layout of the interface classes: an outside-style plug-in built
// from the plugin_api headers alone is loaded through the real loader and
// lookups, and every position of every object's table is called by number.
// The plug-in logs the position that ran, so a reordered, missing or doubled
// slot shows up as a wrong log entry.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "pluginhost/module_table.h"
#include "pluginhost/plugin_loader.h"
#include "pluginhost/service_lookup.h"
#include "tests/pluginhost/pluginhost_test_support.h"

namespace {

// Calls position `position` of object's table as the Windows x64 ABI does:
// the object first, then the arguments.
template <typename R, typename... A> R call_slot(void *object, int position, A... args) {
    // The function type of one table slot: the object pointer comes first, then the arguments.
    typedef R (*Operation)(void *, A...);
    // The object's first pointer-sized word is read as the address of its table of function
    // pointers; position indexes that table.
    void **table = *(void ***)object;
    return ((Operation)table[position])(object, args...);
}

// A null result becomes "(null)", so it compares as text instead of building a std::string from
// null.
std::string text(const char *value) {
    return value ? value : "(null)";
}
// %g prints the shortest form: 4.25 gives "4.25" and 9.0 gives "9".
std::string number(double value) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

struct SlotCase {
    int position;
    // Each case makes the call and turns the result into text, so one vector can hold slots with
    // different signatures.
    std::function<std::string(void *)> call; // makes the call, gives the result as text
    std::string log;                         // what the plug-in logged
    std::string result;
};

class PluginSlotsTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    MessageBoxRecorder boxes;
    const char *(*take_log)(void) = nullptr;

    void SetUp() override {
        folder.add_plugin("slots", "slots.dll");
        load_plugins_from(folder);
        ASSERT_TRUE(g_recorded_boxes.empty());
        ASSERT_EQ(module_table_count(), 1);
        take_log = (const char *(*)(void))(void *)GetProcAddress(module_table_module_at(0), "slots_take_log");
        ASSERT_NE(take_log, nullptr);
        // Called once here so that anything logged while loading is not read as the first case's
        // log; check_slots relies on each take_log returning only what ran since the previous one.
        take_log();
    }
    void TearDown() override {
        unload_plugins();
    }

    // Runs every case on object, then destroys it at position 0 with flag 1.
    void check_slots(void *object, const std::vector<SlotCase> &cases, const char *destroy_log) {
        for (const SlotCase &c : cases) {
            SCOPED_TRACE("position " + std::to_string(c.position));
            // The result and the log are checked separately. The log names the position that
            // actually ran, so a slot that runs another position's code fails here even if its
            // result looks right.
            EXPECT_EQ(c.call(object), c.result);
            EXPECT_EQ(std::string(take_log()), c.log);
        }
        // Position 0 with argument 1 destroys the object, so it runs last; the object is not used
        // after this.
        call_slot<void>(object, 0, 1);
        EXPECT_EQ(std::string(take_log()), destroy_log);
    }
};

TEST_F(PluginSlotsTest, InputSource) {
    // A path with the .slots extension; the ASSERT below requires the lookup to return a source
    // for it.
    InputSource *source = open_input_for_file("C:\\m\\a.slots");
    ASSERT_NE(source, nullptr);
    double buffer[4] = {0};
    std::vector<SlotCase> cases = {
        {1, [](void *o) { return text(call_slot<const char *>(o, 1)); }, "I1", "I1-type"},
        {2, [](void *o) { return text(call_slot<const char *>(o, 2)); }, "I2", "I2-path"},
        {3, [](void *o) { return std::to_string(call_slot<int>(o, 3)); }, "I3", "3"},
        {4, [](void *o) { return number(call_slot<double>(o, 4)); }, "I4", "4.25"},
        {5, [](void *o) { return number(call_slot<double>(o, 5)); }, "I5", "5.25"},
        {6, [](void *o) { return std::to_string(call_slot<int>(o, 6)); }, "I6", "6"},
        {7, [](void *o) { return number(call_slot<double>(o, 7)); }, "I7", "7.25"},
        {8,
         [](void *o) {
             call_slot<void>(o, 8);
             return std::string("-");
         },
         "I8", "-"},
        {9,
         [&buffer](void *o) {
             // The buffer holds room for 4. "I9:4" shows the count arrived, and the expected
             // "3:9,12" means 3 was returned, buffer[0] became 9 and buffer[3] became 12.
             int count = call_slot<int, double *, int>(o, 9, buffer, 4);
             return std::to_string(count) + ":" + number(buffer[0]) + "," + number(buffer[3]);
         },
         "I9:4", "3:9,12"},
        {10, [](void *o) { return std::to_string(call_slot<bool>(o, 10)); }, "I10", "0"},
        {11, [](void *o) { return std::to_string(call_slot<int>(o, 11)); }, "I11", "-1"},
    };
    check_slots(source, cases, "I0:1");
}

TEST_F(PluginSlotsTest, TagSource) {
    TagSource *tags = open_tag_for_file("a.slots");
    ASSERT_NE(tags, nullptr);
    std::vector<SlotCase> cases;
    const char *getters[] = {"T1-type",  "T2-title", "T3-artist", "T4-album",
                             "T5-genre", "T6-track", "T7-year",   "T8-comment"};
    // Position is captured by value, so each lambda calls its own slot rather than the loop's
    // final value.
    for (int position = 1; position <= 8; position++)
        cases.push_back({position, [position](void *o) { return text(call_slot<const char *>(o, position)); },
                         "T" + std::to_string(position), getters[position - 1]});
    // Positions 9 to 15 each take the string "v" and return nothing; the log ":v" shows the
    // argument arrived.
    for (int position = 9; position <= 15; position++)
        cases.push_back({position,
                         [position](void *o) {
                             call_slot<void, const char *>(o, position, "v");
                             return std::string("-");
                         },
                         "T" + std::to_string(position) + ":v", "-"});
    cases.push_back({16, [](void *o) { return std::to_string(call_slot<bool>(o, 16)); }, "T16", "0"});
    // 98784247831 is larger than 2^32 (4294967296), so a return cut to 32 bits would show up as a
    // different number.
    cases.push_back({17, [](void *o) { return std::to_string(call_slot<int64_t>(o, 17)); }, "T17", "98784247831"});
    cases.push_back({18, [](void *o) { return text(call_slot<const char *>(o, 18)); }, "T18", "T18-name"});
    cases.push_back({19, [](void *o) { return text(call_slot<const char *>(o, 19)); }, "T19", "T19-path"});
    cases.push_back({20, [](void *o) { return text(call_slot<const char *>(o, 20)); }, "T20", "T20-ext"});
    check_slots(tags, cases, "T0:1");
}

struct RenderCall {
    int sample_count, channel_count, size, capacity;
};
// A global, because record_render is passed as a plain function pointer and cannot capture state.
std::vector<RenderCall> g_render_calls;

// Writes the first and the last of sample_count values; with the recorded sample_count of 6, that
// is data[0] and data[5].
void record_render(RenderBuffer *buffer, int sample_count, int channel_count) {
    g_render_calls.push_back({sample_count, channel_count, buffer->size, buffer->capacity});
    buffer->data[0] = 0.5;
    buffer->data[sample_count - 1] = -0.5;
}

TEST_F(PluginSlotsTest, AudioStreamer) {
    AudioStreamer *streamer = create_audio_streamer();
    ASSERT_NE(streamer, nullptr);
    g_render_calls.clear();
    std::vector<SlotCase> cases = {
        {1, [](void *o) { return std::to_string(call_slot<bool>(o, 1)); }, "A1", "1"},
        {2,
         [](void *o) {
             call_slot<void>(o, 2);
             return std::string("-");
         },
         "A2", "-"},
        {3,
         [](void *o) {
             // The expected log "A3 A3-rendered:0.5,-0.5" carries the two values record_render
             // wrote, so the plug-in reads the buffer back after the callback returns.
             call_slot<void, RenderCallback>(o, 3, record_render);
             return std::string("-");
         },
         "A3 A3-rendered:0.5,-0.5", "-"},
        {4,
         [](void *o) {
             call_slot<void>(o, 4);
             return std::string("-");
         },
         "A4", "-"},
        {5, [](void *o) { return std::to_string(call_slot<bool>(o, 5)); }, "A5", "1"},
        {6, [](void *o) { return number(call_slot<double>(o, 6)); }, "A6", "6.25"},
        {7, [](void *o) { return std::to_string(call_slot<int>(o, 7)); }, "A7", "7"},
    };
    check_slots(streamer, cases, "A0:1");
    // Exactly one render call, with the counts and buffer sizes the plug-in passed.
    ASSERT_EQ(g_render_calls.size(), 1u);
    EXPECT_EQ(g_render_calls[0].sample_count, 6);
    EXPECT_EQ(g_render_calls[0].channel_count, 2);
    EXPECT_EQ(g_render_calls[0].size, 48);
    EXPECT_EQ(g_render_calls[0].capacity, 48);
}

TEST_F(PluginSlotsTest, PitchShifter) {
    PitchShifter *shifter = create_pitch_shifter();
    ASSERT_NE(shifter, nullptr);
    double out[8] = {0};
    std::vector<SlotCase> cases = {
        {1,
         [](void *o) {
             call_slot<void, double>(o, 1, 44100.5);
             return std::string("-");
         },
         "P1:44100.5", "-"},
        {2,
         [](void *o) {
             call_slot<void, int>(o, 2, 2);
             return std::string("-");
         },
         "P2:2", "-"},
        {3,
         [](void *o) {
             call_slot<void, double>(o, 3, 1.5);
             return std::string("-");
         },
         "P3:1.5", "-"},
        {4,
         [](void *o) {
             call_slot<void>(o, 4);
             return std::string("-");
         },
         "P4", "-"},
        {5,
         [](void *o) {
             call_slot<void, double>(o, 5, 0.75);
             return std::string("-");
         },
         "P5:0.75", "-"},
        {6,
         [](void *o) {
             call_slot<void>(o, 6);
             return std::string("-");
         },
         "P6", "-"},
        {7,
         [](void *o) {
             // Position 7 returns a buffer of room for 10 frames; the test writes 2.5 into it.
             // Case 8's expected log "P8:10:2.5" then shows that the plug-in saw the written
             // value.
             double *room = call_slot<double *, int>(o, 7, 10);
             if (room)
                 room[0] = 2.5;
             return std::string(room ? "room" : "null");
         },
         "P7:10", "room"},
        {8,
         [](void *o) {
             call_slot<void, int>(o, 8, 10);
             return std::string("-");
         },
         "P8:10:2.5", "-"},
        {9,
         [](void *o) {
             call_slot<void>(o, 9);
             return std::string("-");
         },
         "P9", "-"},
        {10,
         [](void *o) {
             call_slot<void>(o, 10);
             return std::string("-");
         },
         "P10", "-"},
        {11,
         [&out](void *o) {
             // Asks for 5 frames; the expected "4:11" means 4 were returned and out[0] became 11.
             int frames = call_slot<int, int, double *>(o, 11, 5, out);
             return std::to_string(frames) + ":" + number(out[0]);
         },
         "P11:5", "4:11"},
    };
    check_slots(shifter, cases, "P0:1");
}

TEST_F(PluginSlotsTest, HeaderCallsReachTheSamePositions) {
    // The program calls through the headers; the same plug-in must see the
    // documented positions, destroy included.
    PitchShifter *shifter = create_pitch_shifter();
    ASSERT_NE(shifter, nullptr);
    // No take_log happens between these calls, so their logs gather into one space-separated line.
    // The line is checked once at the end: SetTempo must log as position 5, GetInputBuffer as 7,
    // CommitInput as 8, ReadOutput as 11 and Destroy as 0.
    shifter->SetTempo(2.0);
    double *room = shifter->GetInputBuffer(1);
    room[0] = 1.0;
    shifter->CommitInput(1);
    double out[2];
    // Asked for 2 frames after 1 was committed, the plug-in is expected to return 1.
    EXPECT_EQ(shifter->ReadOutput(2, out), 1);
    shifter->Destroy(1);
    EXPECT_EQ(std::string(take_log()), "P5:2 P7:1 P8:1:1 P11:2 P0:1");
}

} // namespace
