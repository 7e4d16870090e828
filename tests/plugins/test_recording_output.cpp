// The tests' recording output, vorn-recording-audio.dll, loaded through the
// real plug-in loader and lookups: callbacks from one thread of its own,
// every callback's output in the samples file and the log, the channel
// counts a test asks for, a refused Open, and a call after Destroy logged.
#include <gtest/gtest.h>

#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/plugins/input_plugin_env.h"
#include "plugin_api/audio_streamer.h"
#include "pluginhost/service_lookup.h"
#include "tests/plugins/audio_test_support.h"
#include "tests/plugins/recording_output/recording_output.h"

namespace {

// Splits the whole file on '\n' with getline. A last line without a newline still counts, a '\r'
// would stay inside its line, and an empty byte vector gives no lines.
std::vector<std::string> read_lines(const std::string &path) {
    std::vector<uint8_t> bytes = read_file_bytes(path);
    std::vector<std::string> lines;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Lists every variable a test here may set. TearDown unsets each one, so a fail-open, channel,
// rate or period value cannot reach the next test.
const char *const kRecorderVariables[] = {kRecorderSamplesVariable,  kRecorderLogVariable,  kRecorderFailOpenVariable,
                                          kRecorderChannelsVariable, kRecorderRateVariable, kRecorderSpeedVariable,
                                          kRecorderPeriodVariable};

class RecordingOutputTest : public ::testing::Test {
protected:
    InputPluginEnvironment env;
    std::string samples_path, log_path;

    void SetUp() override {
        // Builds a fresh environment, copies the recorder into its ext folder, and loads it with a
        // 48000 Hz, two-channel device preference. The tests then read the samples and log files
        // at the paths set in the variables below.
        ASSERT_TRUE(input_plugin_env_create(&env, "recording"));
        ASSERT_TRUE(
            input_plugin_env_copy(&env, input_plugin_executable_folder() + "recording_output\\vorn-recording-audio.dll",
                                  "ext\\vorn-recording-audio.dll"));
        ASSERT_TRUE(input_plugin_env_set_preferences(
            &env, "{\"audio_device_samplerate\": 48000, \"audio_device_output_channels\": 2}"));
        input_plugin_env_load(&env);
        // The streamed message is evaluated only when the assertion fails, that is, when at least
        // one box was shown.
        ASSERT_TRUE(env.message_boxes.empty()) << env.message_boxes[0];
        samples_path = env.root + "samples.f64";
        log_path = env.root + "recorder.log";
        set_variable(kRecorderSamplesVariable, samples_path.c_str());
        set_variable(kRecorderLogVariable, log_path.c_str());
        set_variable(kRecorderSpeedVariable, "4");
    }
    void TearDown() override {
        // Each name is unset with a null value before the environment is destroyed.
        for (const char *name : kRecorderVariables)
            set_variable(name, nullptr);
        input_plugin_env_destroy(&env);
    }
};

TEST_F(RecordingOutputTest, RecordsEveryCallbackFromItsOwnThread) {
    AudioStreamer *output = create_audio_streamer();
    ASSERT_NE(output, nullptr);
    render_probe_reset(48000 * 2);
    // Set before Open: a period rendered without it would write silence the
    // probe never counted.
    output->SetRenderCallback(render_probe_callback);
    ASSERT_TRUE(output->Open());
    EXPECT_TRUE(output->IsOpen());
    EXPECT_EQ(output->GetSampleRate(), 48000.0);
    EXPECT_EQ(output->GetChannelCount(), 2);
    ASSERT_TRUE(wait_until([] { return g_render_probe.callback_count >= 12; }));
    // A handle on the calling thread, taken while it runs, shows it end.
    HANDLE audio_thread = OpenThread(SYNCHRONIZE, FALSE, g_render_probe.thread_id);
    ASSERT_NE(audio_thread, nullptr);
    output->Close();
    EXPECT_FALSE(output->IsOpen());
    // A zero timeout only polls: WAIT_OBJECT_0 means the callback thread had already exited by the
    // time Close returned.
    EXPECT_EQ(WaitForSingleObject(audio_thread, 0), (DWORD)WAIT_OBJECT_0) << "no callback can follow Close";
    CloseHandle(audio_thread);
    // The count is read after Close and the thread check, so it cannot change under the checks
    // below.
    int64_t callbacks = g_render_probe.callback_count;
    EXPECT_EQ(g_render_probe.bad_calls, 0);
    EXPECT_NE(g_render_probe.thread_id, GetCurrentThreadId());
    // Every callback gets the 480-frame period from the open line, which is a hundredth of 48000
    // Hz.
    EXPECT_EQ(g_render_probe.frame_count, callbacks * 480);

    // The samples file holds exactly what the callbacks wrote, beyond full
    // scale included: the recorder keeps the host's doubles.
    std::vector<uint8_t> bytes = read_file_bytes(samples_path);
    // Each sample takes eight bytes, and the file holds the rendered doubles with no header.
    ASSERT_EQ(bytes.size(), g_render_probe.rendered.size() * 8);
    EXPECT_EQ(memcmp(bytes.data(), g_render_probe.rendered.data(), bytes.size()), 0);

    std::vector<std::string> lines = read_lines(log_path);
    // The log has one open line, one line per callback and one close line; the destroy line
    // appears only after Destroy.
    ASSERT_EQ(lines.size(), (size_t)callbacks + 2);
    EXPECT_EQ(lines.front(), "open 48000 2 480");
    // rfind with position 0 is a starts-with test, so only the first callback's index and frame
    // count are checked.
    EXPECT_EQ(lines[1].rfind("callback 0 480 ", 0), 0u) << lines[1];
    EXPECT_EQ(lines.back(), "close " + std::to_string(callbacks) + " " + std::to_string(callbacks * 480));
    output->Destroy(1);
    EXPECT_EQ(read_lines(log_path).back(), "destroy");
}

TEST_F(RecordingOutputTest, ReportsTheChannelCountATestAsksFor) {
    struct Case {
        const char *channels;
        int expected;
    } cases[] = {{"2", 2}, {"4", 4}, {"6", 6}, {"8", 8}};
    set_variable(kRecorderSpeedVariable, "0");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channels);
        set_variable(kRecorderChannelsVariable, c.channels);
        AudioStreamer *output = create_audio_streamer();
        ASSERT_NE(output, nullptr);
        render_probe_reset(0);
        output->SetRenderCallback(render_probe_callback); // before Open, as above
        ASSERT_TRUE(output->Open());
        EXPECT_EQ(output->GetChannelCount(), c.expected);
        // This is an EXPECT rather than an ASSERT, so a timeout still closes and destroys the
        // streamer before the next case runs.
        EXPECT_TRUE(wait_until([] { return g_render_probe.callback_count >= 3; }));
        output->Close();
        EXPECT_EQ(g_render_probe.channel_count, c.expected);
        EXPECT_EQ(g_render_probe.bad_calls, 0);
        // The size is frames times channels times eight bytes, so the file must follow the channel
        // count the test asked for.
        EXPECT_EQ(read_file_bytes(samples_path).size(), (size_t)g_render_probe.frame_count * c.expected * 8);
        output->Destroy(1);
    }
}

// With no rate or period variable, the period is a hundredth of the rate, as 44100 gives 441. Both
// variables override the host. With audio_system 2, the rate is 48000 whatever the preference
// says.
TEST_F(RecordingOutputTest, RateAndPeriodFollowTheHostOrTheTest) {
    struct Case {
        const char *name;
        const char *preferences;
        const char *rate_variable;   // null: unset
        const char *period_variable; // null: unset
        double rate;
        const char *open_line;
    } cases[] = {
        {"host rate", "{\"audio_device_samplerate\": 44100}", nullptr, nullptr, 44100.0, "open 44100 2 441"},
        {"test rate", "{\"audio_device_samplerate\": 44100}", "96000", "256", 96000.0, "open 96000 2 256"},
        {"WASAPI shared", "{\"audio_system\": 2, \"audio_device_samplerate\": 44100}", nullptr, nullptr, 48000.0,
         "open 48000 2 480"},
    };
    set_variable(kRecorderSpeedVariable, "0");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Preferences are set again for each case, and both variables are set or unset for each
        // case, so no case inherits values from the one before.
        ASSERT_TRUE(input_plugin_env_set_preferences(&env, c.preferences));
        set_variable(kRecorderRateVariable, c.rate_variable);
        set_variable(kRecorderPeriodVariable, c.period_variable);
        AudioStreamer *output = create_audio_streamer();
        ASSERT_NE(output, nullptr);
        ASSERT_TRUE(output->Open());
        EXPECT_EQ(output->GetSampleRate(), c.rate);
        output->Close();
        // front() is this case's open line only if each streamer starts its log anew.
        EXPECT_EQ(read_lines(log_path).front(), c.open_line);
        output->Destroy(1);
    }
}

TEST_F(RecordingOutputTest, RefusesToOpenWhenTold) {
    set_variable(kRecorderFailOpenVariable, "1");
    AudioStreamer *output = create_audio_streamer();
    ASSERT_NE(output, nullptr);
    render_probe_reset(0);
    output->SetRenderCallback(render_probe_callback);
    EXPECT_FALSE(output->Open());
    EXPECT_FALSE(output->IsOpen());
    // Before and without a device the host's defaults, never 0.
    EXPECT_EQ(output->GetSampleRate(), 44100.0);
    EXPECT_EQ(output->GetChannelCount(), 2);
    // The log holds only the failure line: a refused Open writes no open, callback or close line,
    // and Destroy has not run yet.
    EXPECT_EQ(read_lines(log_path), std::vector<std::string>{"open failed"});
    // Destroy ends whatever the object started: no callback in its whole life.
    output->Destroy(1);
    // The count is checked after Destroy, so any callback started by the failed Open would have
    // been counted.
    EXPECT_EQ(g_render_probe.callback_count, 0);
}

TEST_F(RecordingOutputTest, LogsACallAfterDestroy) {
    AudioStreamer *output = create_audio_streamer();
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(output->Open());
    output->Close();
    output->Destroy(1);
    // The recorder keeps the destroyed object's memory to see this call.
    EXPECT_EQ(output->GetSampleRate(), 0.0);
    std::vector<std::string> lines = read_lines(log_path);
    // This guards the index below, which needs at least two lines.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "destroy");
    // The late call's line must come last, right after destroy.
    EXPECT_EQ(lines.back(), "fault GetSampleRate after destroy");
}

} // namespace
