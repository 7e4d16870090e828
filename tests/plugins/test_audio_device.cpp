// vorn-audio.dll through the real loader, playing through Wine's real device
// path into ALSA's file device (tests/with-alsa-file.sh): for each audio
// system and format, the bytes that reached the device file are the rendered
// signal converted to the device format; Open and Close repeatedly with no
// callback after Close; and, run without any device, Open fails.
#include <algorithm>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/plugins/input_plugin_env.h"
#include "plugin_api/audio_streamer.h"
#include "plugins/audio/sample_format.h"
#include "pluginhost/service_lookup.h"
#include "tests/plugins/audio_test_support.h"

namespace {

// The device file as a Windows path (Wine maps the Unix root to Z:), or ""
// when the test runs without a device.
std::string device_file() {
    const char *unix_path = getenv("VORN_TEST_ALSA_FILE");
    if (!unix_path || !*unix_path)
        return "";
    std::string path = std::string("Z:") + unix_path;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

class AudioDeviceTest : public ::testing::Test {
protected:
    InputPluginEnvironment env;
    void SetUp() override {
        ASSERT_TRUE(input_plugin_env_start(&env, "audio", {"vorn-audio.dll"}, false));
        ASSERT_TRUE(env.message_boxes.empty()) << env.message_boxes[0];
    }
    void TearDown() override {
        input_plugin_env_destroy(&env);
    }
    void use_preferences(int system, bool exclusive, int rate, int bit_depth, int channels) {
        char text[256];
        snprintf(text, sizeof text,
                 "{\"audio_system\": %d, \"wasapi_exclusive_mode\": %s, \"audio_device_samplerate\": %d, "
                 "\"audio_device_bit_depth\": %d, \"audio_device_output_channels\": %d}",
                 system, exclusive ? "true" : "false", rate, bit_depth, channels);
        ASSERT_TRUE(input_plugin_env_set_preferences(&env, text));
    }
};

// Frames of `bytes` (frame_bytes each) that are not all zero.
std::vector<uint8_t> without_silent_frames(const std::vector<uint8_t> &bytes, size_t frame_bytes) {
    std::vector<uint8_t> kept;
    for (size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes) {
        bool silent = true;
        for (size_t i = 0; i < frame_bytes && silent; i++)
            silent = bytes[at + i] == 0;
        if (!silent)
            kept.insert(kept.end(), bytes.begin() + at, bytes.begin() + at + frame_bytes);
    }
    return kept;
}

struct DeviceCase {
    const char *name;
    int system;
    bool exclusive;
    int rate, bit_depth, channels;
    // What the device runs with.
    int device_rate, device_channels;
    SampleEncoding encoding;
    // Wine's DirectSound mixes every buffer into the endpoint's float format
    // on its way to the file: there the device's 16-bit samples arrive as
    // floats (sample / 32768).
    bool mixed_to_float;
    // Wine hands 7.1 to ALSA in ALSA's channel order (front, rear, centre
    // and LFE, side): file channel k holds device channel order[k].
    const int *order;
    // Wine's DirectSound mixer plays its ring again when the writer is late,
    // which a loaded machine makes happen: there only the signal's first
    // tenth of a second is compared exactly, and the rest must at least arrive.
    bool leading_part_only;
};

const int kAlsaOrder71[8] = {0, 1, 4, 5, 2, 3, 6, 7};

// The bytes the file holds for the rendered signal of case c.
std::vector<uint8_t> expected_bytes(const DeviceCase &c, const std::vector<double> &rendered, int64_t frames) {
    int sample_count = (int)(frames * c.device_channels);
    std::vector<double> signal(rendered.begin(), rendered.begin() + sample_count);
    if (c.order)
        for (int64_t f = 0; f < frames; f++)
            for (int k = 0; k < c.device_channels; k++)
                signal[f * c.device_channels + k] = rendered[f * c.device_channels + c.order[k]];
    std::vector<uint8_t> bytes((size_t)sample_count * sample_encoding_byte_count(c.encoding));
    samples_convert(signal.data(), sample_count, c.encoding, bytes.data());
    if (!c.mixed_to_float)
        return bytes;
    std::vector<double> mixed(sample_count);
    for (int i = 0; i < sample_count; i++)
        mixed[i] = (int16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8) / 32768.0;
    std::vector<uint8_t> floats((size_t)sample_count * 4);
    samples_convert(mixed.data(), sample_count, kSampleFloat32, floats.data());
    return floats;
}

TEST_F(AudioDeviceTest, SignalReachesTheDeviceFileConverted) {
    std::string file = device_file();
    ASSERT_FALSE(file.empty()) << "run through tests/with-alsa-file.sh";
    const DeviceCase cases[] = {
        {"WaveOut 16-bit stereo", 0, false, 48000, 0, 2, 48000, 2, kSampleInt16, false, nullptr, false},
        {"WaveOut 24-bit stereo 44100", 0, false, 44100, 1, 2, 44100, 2, kSampleInt24, false, nullptr, false},
        {"WaveOut 32-bit 4 channels", 0, false, 48000, 2, 4, 48000, 4, kSampleInt32, false, nullptr, false},
        {"WaveOut float stereo", 0, false, 48000, 3, 2, 48000, 2, kSampleFloat32, false, nullptr, false},
        {"WaveOut 16-bit 8 channels", 0, false, 48000, 0, 8, 48000, 8, kSampleInt16, false, kAlsaOrder71, false},
        {"WASAPI shared (mix format)", 2, false, 44100, 0, 8, 48000, 2, kSampleFloat32, false, nullptr, false},
        {"WASAPI exclusive 16-bit", 2, true, 48000, 0, 2, 48000, 2, kSampleInt16, false, nullptr, false},
        {"WASAPI exclusive 24-bit 44100", 2, true, 44100, 1, 2, 44100, 2, kSampleInt24, false, nullptr, false},
        {"DirectSound 16-bit stereo", 1, false, 48000, 0, 2, 48000, 2, kSampleInt16, true, nullptr, true},
    };
    const int64_t kSignalFrames = 9000;
    for (const DeviceCase &c : cases) {
        SCOPED_TRACE(c.name);
        use_preferences(c.system, c.exclusive, c.rate, c.bit_depth, c.channels);
        test_delete_file(file);
        AudioStreamer *output = create_audio_streamer();
        ASSERT_NE(output, nullptr);
        render_probe_reset((size_t)kSignalFrames * 8 * 4, kSignalFrames);
        bool opened = output->Open();
        EXPECT_TRUE(opened);
        if (!opened) {
            output->Destroy(1);
            continue;
        }
        EXPECT_EQ(output->GetSampleRate(), (double)c.device_rate);
        EXPECT_EQ(output->GetChannelCount(), c.device_channels);
        output->SetRenderCallback(render_probe_callback);
        // The signal and then 0.3 s of silence, which pushes the signal
        // through every buffer on the way to the file.
        int64_t wanted = kSignalFrames + c.device_rate * 3 / 10;
        EXPECT_TRUE(wait_until([&] { return g_render_probe.frame_count >= wanted; }));
        output->Close();
        output->Destroy(1);
        EXPECT_EQ(g_render_probe.bad_calls, 0);

        SampleEncoding file_encoding = c.mixed_to_float ? kSampleFloat32 : c.encoding;
        size_t frame_bytes = (size_t)sample_encoding_byte_count(file_encoding) * c.device_channels;
        std::vector<uint8_t> expected = expected_bytes(c, g_render_probe.rendered, kSignalFrames);
        std::vector<uint8_t> played = read_file_bytes(file);
        std::vector<uint8_t> heard = without_silent_frames(played, frame_bytes);
        printf("%s: %zu bytes in the file, %zu of them signal\n", c.name, played.size(), heard.size());
        if (c.leading_part_only) {
            size_t leading = (size_t)c.device_rate / 10 * frame_bytes;
            EXPECT_GE(heard.size(), expected.size());
            ASSERT_GE(expected.size(), leading);
            EXPECT_TRUE(heard.size() >= leading &&
                        std::equal(expected.begin(), expected.begin() + leading, heard.begin()));
        } else {
            EXPECT_EQ(heard.size(), expected.size());
            EXPECT_TRUE(heard == expected);
        }
    }
}

TEST_F(AudioDeviceTest, OpensAndClosesAgainWithNoCallbackAfterClose) {
    ASSERT_FALSE(device_file().empty()) << "run through tests/with-alsa-file.sh";
    struct Case {
        const char *name;
        int system;
        bool exclusive;
    } cases[] = {
        {"WaveOut", 0, false}, {"DirectSound", 1, false}, {"WASAPI shared", 2, false}, {"WASAPI exclusive", 2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        use_preferences(c.system, c.exclusive, 48000, 0, 2);
        AudioStreamer *output = create_audio_streamer();
        ASSERT_NE(output, nullptr);
        for (int round = 0; round < 4; round++) {
            render_probe_reset(0);
            ASSERT_TRUE(output->Open()) << "round " << round;
            output->SetRenderCallback(render_probe_callback);
            EXPECT_TRUE(wait_until([] { return g_render_probe.callback_count >= 3; })) << "round " << round;
            // A handle on the calling thread, taken while it runs, shows it end.
            HANDLE audio_thread = OpenThread(SYNCHRONIZE, FALSE, g_render_probe.thread_id);
            ASSERT_NE(audio_thread, nullptr) << "round " << round;
            output->Close();
            EXPECT_FALSE(output->IsOpen());
            EXPECT_EQ(WaitForSingleObject(audio_thread, 0), (DWORD)WAIT_OBJECT_0)
                << "round " << round << ": no callback can follow Close";
            CloseHandle(audio_thread);
            EXPECT_EQ(g_render_probe.bad_calls, 0);
        }
        // Destroy on an open object closes it first.
        ASSERT_TRUE(output->Open());
        output->Destroy(1);
    }
}

// Run with VORN_TEST_ALSA=none: Wine finds no device at all.
TEST_F(AudioDeviceTest, WithoutADeviceOpenFails) {
    if (!device_file().empty())
        GTEST_SKIP() << "a device exists in this run";
    for (int system : {0, 1, 2}) {
        SCOPED_TRACE(system);
        use_preferences(system, false, 48000, 0, 2);
        AudioStreamer *output = create_audio_streamer();
        ASSERT_NE(output, nullptr);
        render_probe_reset(0);
        output->SetRenderCallback(render_probe_callback);
        EXPECT_FALSE(output->Open());
        EXPECT_FALSE(output->IsOpen());
        EXPECT_EQ(output->GetSampleRate(), 44100.0);
        output->Destroy(1);
        EXPECT_EQ(g_render_probe.callback_count, 0);
    }
}

} // namespace
