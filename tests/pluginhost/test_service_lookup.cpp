// The four lookups over records registered by the test itself: registry
// order, declining services, exact type names, and no memory between calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_api/service_records.h"
#include "pluginhost/service_lookup.h"
#include "pluginhost/service_registry.h"

namespace {

// Each factory appends "name:path" or just its name here, so a test can check which factories ran
// and in what order. SetUp and every loop iteration clear it.
std::vector<std::string> g_calls;

// Objects are only compared, never used.
char g_objects[8];
// Points into a different byte of g_objects for each index, giving four distinct, stable pointers
// (0 to 3) that factory results are compared against.
template <typename T> T *object(int index) {
    return (T *)&g_objects[index];
}

// The size check comes first, so a tail longer than the path yields false and never an underflowed
// offset. For "a.mp3" and ".mp3" the sizes are 5 and 4, so the comparison starts at offset 1.
bool ends_with(const char *path, const char *tail) {
    std::string p = path, t = tail;
    return p.size() >= t.size() && p.compare(p.size() - t.size(), t.size(), t) == 0;
}

// Records 0 and 1 both take ".mp3"; 0 also ".zero", 1 also ".one".
InputSource *input_0(const char *path) {
    g_calls.push_back(std::string("input_0:") + path);
    return ends_with(path, ".mp3") || ends_with(path, ".zero") ? object<InputSource>(0) : nullptr;
}
InputSource *input_1(const char *path) {
    g_calls.push_back(std::string("input_1:") + path);
    return ends_with(path, ".mp3") || ends_with(path, ".one") ? object<InputSource>(1) : nullptr;
}
// Logs and always declines, so the tag lookup makes one call and yields null.
TagSource *tag_declines(const char *path) {
    g_calls.push_back(std::string("tag:") + path);
    return nullptr;
}
AudioStreamer *streamer(void) {
    g_calls.push_back("streamer");
    return object<AudioStreamer>(2);
}
PitchShifter *shifter(void) {
    g_calls.push_back("shifter");
    return object<PitchShifter>(3);
}

// Array elements, so g_inputs[0] lies below g_inputs[1] in memory. The first field is null in
// both.
InputServiceRecord g_inputs[2] = {{nullptr, input_0}, {nullptr, input_1}};
TagServiceRecord g_tag = {tag_declines};
AudioStreamerServiceRecord g_streamer = {streamer};
PitchShifterServiceRecord g_shifter = {shifter};

class ServiceLookupTest : public ::testing::Test {
protected:
    // TearDown clears the registry, so static records registered by one test never reach the next.
    void SetUp() override {
        g_calls.clear();
    }
    void TearDown() override {
        service_registry_clear();
    }
    // Registers in reverse of array order, so a lookup that follows registration order would call
    // input_1 first and fail the expectations.
    static void register_inputs() {
        // Higher address first, so only the addresses can give the order.
        register_service(kServiceTypeInput, &g_inputs[1]);
        register_service(kServiceTypeInput, &g_inputs[0]);
    }
};

// Factories run in address order until one returns non-null. For "b.one", input_0 declines and
// input_1 accepts, giving two calls; for "c.zero", input_0 accepts and input_1 is never called.
// The registered tag record never appears in any call list.
TEST_F(ServiceLookupTest, InputPathsGoToFirstAcceptingServiceInAddressOrder) {
    register_inputs();
    register_service(kServiceTypeTag, &g_tag);
    struct Case {
        const char *path;
        InputSource *expected;
        std::vector<std::string> calls;
    } cases[] = {
        {"C:\\m\\a.mp3", object<InputSource>(0), {"input_0:C:\\m\\a.mp3"}},
        {"b.one", object<InputSource>(1), {"input_0:b.one", "input_1:b.one"}},
        {"c.zero", object<InputSource>(0), {"input_0:c.zero"}},
        {"d.wav", nullptr, {"input_0:d.wav", "input_1:d.wav"}},
        // The path reaches the factory unchanged, multibyte UTF-8 included.
        {"C:\\Musik\\\xc3\xa9t\xc3\xa9.one",
         object<InputSource>(1),
         {"input_0:C:\\Musik\\\xc3\xa9t\xc3\xa9.one", "input_1:C:\\Musik\\\xc3\xa9t\xc3\xa9.one"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        g_calls.clear();
        EXPECT_EQ(open_input_for_file(c.path), c.expected);
        EXPECT_EQ(g_calls, c.calls);
    }
}

// The registered inputs would accept ".mp3", yet only the tag factory is asked, and its refusal
// gives null.
TEST_F(ServiceLookupTest, TagLookupAsksOnlyTagServices) {
    register_inputs();
    register_service(kServiceTypeTag, &g_tag);
    EXPECT_EQ(open_tag_for_file("a.mp3"), nullptr);
    EXPECT_EQ(g_calls, std::vector<std::string>{"tag:a.mp3"});
}

// Each name differs from a real type by case, a trailing space, truncation, a suffix or by being
// empty. All four lookups must miss without calling any factory.
TEST_F(ServiceLookupTest, TypeNamesMustMatchExactly) {
    const char *near_misses[] = {"Audio_Streamer",
                                 "audio_streamer ",
                                 "audio_stream",
                                 "Input",
                                 "inputs",
                                 "TAG",
                                 "pitch_shift:SoundTouch",
                                 "pitch_shift:",
                                 "pitch_shift:soundtouch2",
                                 ""};
    for (const char *type_name : near_misses) {
        SCOPED_TRACE(type_name);
        g_calls.clear();
        register_service(type_name, &g_inputs[0]);
        register_service(type_name, &g_tag);
        register_service(type_name, &g_streamer);
        register_service(type_name, &g_shifter);
        EXPECT_EQ(open_input_for_file("a.mp3"), nullptr);
        EXPECT_EQ(open_tag_for_file("a.mp3"), nullptr);
        EXPECT_EQ(create_audio_streamer(), nullptr);
        EXPECT_EQ(create_pitch_shifter(), nullptr);
        EXPECT_TRUE(g_calls.empty());
        // Cleared on every iteration, so each near miss starts from an empty registry.
        service_registry_clear();
    }
}

// Misses on an empty registry do not block later hits, and every lookup calls the factory again,
// as the two "shifter" entries show. The shifter is registered under a literal type name.
TEST_F(ServiceLookupTest, ObjectServicesAnswerUnderTheirTypes) {
    EXPECT_EQ(create_pitch_shifter(), nullptr);
    EXPECT_EQ(create_pitch_shifter(), nullptr);
    register_service(kServiceTypeAudioStreamer, &g_streamer);
    register_service("pitch_shift:soundtouch", &g_shifter);
    EXPECT_EQ(create_audio_streamer(), object<AudioStreamer>(2));
    EXPECT_EQ(create_pitch_shifter(), object<PitchShifter>(3));
    EXPECT_EQ(create_pitch_shifter(), object<PitchShifter>(3));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"streamer", "shifter", "shifter"}));
}

// A record whose factory is null is skipped, and the lookup goes on to g_inputs[0].
TEST_F(ServiceLookupTest, RecordWithoutFactoryIsPassedOver) {
    static InputServiceRecord empty_record = {nullptr, nullptr};
    register_service(kServiceTypeInput, &empty_record);
    register_service(kServiceTypeInput, &g_inputs[0]);
    EXPECT_EQ(open_input_for_file("a.mp3"), object<InputSource>(0));
}

} // namespace
