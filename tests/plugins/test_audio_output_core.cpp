// The audio output's own logic without a device: the conversion of the
// host's doubles into each device format (clipping, no wrap, NaN), and the
// output object over a fake device: one audio thread, the device format
// answered by the getters, a failed open, Close joining the thread.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "plugins/audio/audio_plugin_host.h"
#include "plugins/audio/device_streamer.h"
#include "plugins/audio/sample_format.h"
#include "tests/plugins/audio_test_support.h"

namespace {

// Gathers the bytes least significant first, then shifts them to the top of 64 bits and back,
// which copies the top byte's high bit down as the sign: the 3 bytes 00 00 80 give 0x800000,
// shifted by 40 and back, which is -8388608.
int64_t read_le(const uint8_t *bytes, int byte_count) {
    uint64_t value = 0;
    for (int i = 0; i < byte_count; i++)
        value |= (uint64_t)bytes[i] << (8 * i);
    int shift = 64 - 8 * byte_count;
    return (int64_t)(value << shift) >> shift; // sign-extend
}

// Each input goes through all four encodings. The integer columns scale by 2^(bits-1), round to
// nearest and clamp at the top: 0.5 gives 16384, 1.0 gives 32767 but -1.0 gives -32768, and NaN
// gives 0. For "just under full scale" at 24 bits, 32766.6 × 256 = 8388249.6 rounds to 8388250.
TEST(SampleConvert, IntegerAndFloatTable) {
    struct Case {
        const char *name;
        double in;
        int64_t int16, int24, int32;
        float float32;
    } cases[] = {
        {"zero", 0.0, 0, 0, 0, 0.0f},
        {"half", 0.5, 16384, 4194304, 1073741824, 0.5f},
        {"minus half", -0.5, -16384, -4194304, -1073741824, -0.5f},
        {"full scale", 1.0, 32767, 8388607, 2147483647, 1.0f},
        {"minus full scale", -1.0, -32768, -8388608, -2147483647 - 1, -1.0f},
        {"beyond full scale", 1.5, 32767, 8388607, 2147483647, 1.0f},
        {"far beyond", 1e30, 32767, 8388607, 2147483647, 1.0f},
        {"far below", -1e30, -32768, -8388608, -2147483647 - 1, -1.0f},
        {"infinity", INFINITY, 32767, 8388607, 2147483647, 1.0f},
        {"minus infinity", -INFINITY, -32768, -8388608, -2147483647 - 1, -1.0f},
        {"NaN", NAN, 0, 0, 0, 0.0f},
        {"just under full scale", 32766.6 / 32768.0, 32767, 8388250, 2147391898, (float)(32766.6 / 32768.0)},
        {"one 16-bit step", 1.0 / 32768.0, 1, 256, 65536, (float)(1.0 / 32768.0)},
        {"a third of a step rounds down", 1.0 / 3.0 / 32768.0, 0, 85, 21845, (float)(1.0 / 3.0 / 32768.0)},
    };
    // One 8-byte buffer serves every encoding, and each check reads only the width that encoding
    // writes.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t bytes[8];
        samples_convert(&c.in, 1, kSampleInt16, bytes);
        EXPECT_EQ(read_le(bytes, 2), c.int16);
        samples_convert(&c.in, 1, kSampleInt24, bytes);
        EXPECT_EQ(read_le(bytes, 3), c.int24);
        samples_convert(&c.in, 1, kSampleInt32, bytes);
        EXPECT_EQ(read_le(bytes, 4), c.int32);
        float value;
        samples_convert(&c.in, 1, kSampleFloat32, bytes);
        // Copying the bytes into a float avoids reading them through a cast pointer; the float
        // column is compared exactly.
        memcpy(&value, bytes, 4);
        EXPECT_EQ(value, c.float32);
    }
}

// Three 24-bit samples fill exactly 9 bytes with no padding: 0.25 × 8388608 gives 2097152 at
// offset 0.
TEST(SampleConvert, PacksSamplesBackToBack) {
    const double in[3] = {0.25, -0.25, 1.0};
    uint8_t bytes[9] = {};
    samples_convert(in, 3, kSampleInt24, bytes);
    EXPECT_EQ(read_le(bytes, 3), 2097152);
    EXPECT_EQ(read_le(bytes + 3, 3), -2097152);
    EXPECT_EQ(read_le(bytes + 6, 3), 8388607);
    // A double device format keeps the host's samples as they are.
    double copy[3];
    // Comparing with memcmp checks the bytes are identical, not just equal as numbers.
    samples_convert(in, 3, kSampleFloat64, (uint8_t *)copy);
    EXPECT_EQ(memcmp(copy, in, sizeof in), 0);
}

// A device that hands out `period` frames whenever asked (no pacing), keeps
// every byte and counts what the output did to it.
struct FakeDevice {
    bool fail_open = false;
    AudioDeviceFormat format = {48000, 2, kSampleInt16};
    int period = 256;
    std::vector<uint8_t> room;
    // fake_reset reserves 4 MiB here, and fake_release appends only while that capacity holds, so
    // the vector never reallocates; periods past it are dropped.
    std::vector<uint8_t> written;
    std::atomic<int> opens{0}, closes{0};
    // The first thread id any fake call sees; 0 means no call has been made yet.
    std::atomic<DWORD> device_thread{0};
    std::atomic<int> foreign_thread_calls{0};
    HANDLE quit = nullptr;
    AudioDeviceRequest last_request = {};
};
FakeDevice g_fake;

// The compare-exchange from 0 claims the first caller's thread. When it fails, expected holds the
// stored id, and a different thread is counted as foreign. The tests expect every call, open
// included, to come on one thread.
void note_thread() {
    DWORD expected = 0;
    DWORD self = GetCurrentThreadId();
    if (!g_fake.device_thread.compare_exchange_strong(expected, self) && expected != self)
        g_fake.foreign_thread_calls++;
}

// Waiting 1 ms on the quit event keeps the loop from spinning. Returning 0 once quit is signalled
// is the way Close ends the loop.
int fake_acquire(AudioDevice *device, uint8_t **bytes) {
    note_thread();
    if (WaitForSingleObject(g_fake.quit, 1) == WAIT_OBJECT_0)
        return 0;
    *bytes = g_fake.room.data();
    return g_fake.period;
}
// For 256 frames of 4 channels at 24 bits this appends 256 × 4 × 3 = 3072 bytes.
void fake_release(AudioDevice *device, int frame_count) {
    note_thread();
    size_t byte_count =
        (size_t)frame_count * device->format.channel_count * sample_encoding_byte_count(device->format.encoding);
    if (g_fake.written.size() + byte_count <= g_fake.written.capacity())
        g_fake.written.insert(g_fake.written.end(), g_fake.room.begin(), g_fake.room.begin() + byte_count);
}
void fake_close(AudioDevice *device) {
    note_thread();
    g_fake.closes++;
}
// The request is stored before the failure check, so a failed open still shows what the output
// asked for.
bool fake_open(const AudioDeviceRequest *request, AudioDevice *device) {
    note_thread();
    g_fake.last_request = *request;
    if (g_fake.fail_open)
        return false;
    g_fake.opens++;
    g_fake.quit = request->quit_event;
    // room holds 8 bytes per sample, the width of a double, so every encoding fits in it.
    g_fake.room.assign((size_t)g_fake.period * g_fake.format.channel_count * 8, 0);
    device->format = g_fake.format;
    device->buffer_frames = device->period_frames = device->max_frames = g_fake.period;
    device->acquire = fake_acquire;
    device->release = fake_release;
    device->close = fake_close;
    return true;
}

// period, quit, room and last_request keep their values across tests; fake_open sets the last
// three again on each open.
void fake_reset() {
    g_fake.fail_open = false;
    g_fake.format = {48000, 2, kSampleInt16};
    g_fake.opens = g_fake.closes = 0;
    g_fake.device_thread = 0;
    g_fake.foreign_thread_calls = 0;
    g_fake.written.clear();
    g_fake.written.reserve(1 << 22);
}

// Host functions answering from these values.
int s_system = 0;
bool s_exclusive = false;
int audio_system() {
    return s_system;
}
bool exclusive_mode() {
    return s_exclusive;
}
double host_rate() {
    return 44100.0;
}
int host_bit_depth() {
    return 1;
}
int host_channels() {
    return 8;
}

class DeviceStreamerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_reset();
        // The values go in this order: audio system, exclusive flag, rate, bit depth, channels.
        g_audio_host_functions = {audio_system, exclusive_mode, host_rate, host_bit_depth, host_channels};
        s_system = 0;
        s_exclusive = false;
    }
};

TEST_F(DeviceStreamerTest, RendersOnOneThreadAndConvertsForTheDevice) {
    // This format differs from the host's 44100 Hz and 8 channels, so the getters can only match
    // it if they report the device.
    g_fake.format = {96000, 4, kSampleInt24};
    AudioStreamer *output = device_streamer_create(fake_open, audio_plugin_read_request);
    ASSERT_NE(output, nullptr);
    render_probe_reset(1 << 20);
    ASSERT_TRUE(output->Open());
    // The device's own format, not the host's preferences.
    EXPECT_EQ(output->GetSampleRate(), 96000.0);
    EXPECT_EQ(output->GetChannelCount(), 4);
    output->SetRenderCallback(render_probe_callback);
    ASSERT_TRUE(wait_until([] { return g_render_probe.callback_count >= 20; }));
    output->Close();
    EXPECT_EQ(g_fake.closes, 1);
    EXPECT_EQ(g_fake.foreign_thread_calls, 0);
    EXPECT_EQ(g_render_probe.bad_calls, 0);
    // The callback ran on the thread that made the device calls, not on the test thread.
    EXPECT_EQ(g_render_probe.thread_id, g_fake.device_thread);
    EXPECT_NE(g_render_probe.thread_id, GetCurrentThreadId());
    EXPECT_EQ(g_render_probe.channel_count, 4);

    // What reached the device is the rendered doubles in its format; the
    // periods before the callback was set are silence.
    size_t rendered_bytes = g_render_probe.rendered.size() * 3;
    ASSERT_GE(g_fake.written.size(), rendered_bytes);
    // lead is the bytes from periods before the callback was set, and all of them must be zero.
    size_t lead = g_fake.written.size() - rendered_bytes;
    std::vector<uint8_t> expected(rendered_bytes);
    samples_convert(g_render_probe.rendered.data(), (int)g_render_probe.rendered.size(), kSampleInt24, expected.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), g_fake.written.begin() + lead));
    for (size_t i = 0; i < lead; i++)
        ASSERT_EQ(g_fake.written[i], 0) << "byte " << i;
    output->Destroy(1);
}

TEST_F(DeviceStreamerTest, RequestFollowsTheHostFunctions) {
    struct Case {
        const char *name;
        int system;
        bool exclusive;
        AudioDeviceRequest expected;
    } cases[] = {
        {"WaveOut", 0, false, {0, false, {44100, 8, kSampleInt24}, nullptr}},
        {"DirectSound", 1, true, {1, false, {44100, 8, kSampleInt24}, nullptr}},
        {"WASAPI exclusive", 2, true, {2, true, {44100, 8, kSampleInt24}, nullptr}},
        {"WASAPI shared: the mix format decides", 2, false, {2, false, {0, 0, kSampleInt16}, nullptr}},
        {"unknown system as WaveOut", 7, false, {0, false, {44100, 8, kSampleInt24}, nullptr}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s_system = c.system;
        s_exclusive = c.exclusive;
        // The request starts uninitialised, so audio_plugin_read_request must fill every field
        // checked below.
        AudioDeviceRequest request;
        audio_plugin_read_request(&request);
        EXPECT_EQ(request.audio_system, c.expected.audio_system);
        EXPECT_EQ(request.exclusive, c.expected.exclusive);
        EXPECT_EQ(request.format.sample_rate, c.expected.format.sample_rate);
        EXPECT_EQ(request.format.channel_count, c.expected.format.channel_count);
        EXPECT_EQ(request.format.encoding, c.expected.format.encoding);
    }
}

TEST_F(DeviceStreamerTest, FailedOpenLeavesNoThreadAndDefaults) {
    g_fake.fail_open = true;
    AudioStreamer *output = device_streamer_create(fake_open, audio_plugin_read_request);
    ASSERT_NE(output, nullptr);
    render_probe_reset(0);
    output->SetRenderCallback(render_probe_callback);
    EXPECT_FALSE(output->Open());
    EXPECT_FALSE(output->IsOpen());
    // A failed open reports 44100 Hz and 2 channels, not the host's 8 channels.
    EXPECT_EQ(output->GetSampleRate(), 44100.0);
    EXPECT_EQ(output->GetChannelCount(), 2);
    output->Close(); // harmless on a closed object
    EXPECT_EQ(g_render_probe.callback_count, 0);
    // It opens once the device does.
    g_fake.fail_open = false;
    EXPECT_TRUE(output->Open());
    output->Destroy(1);
    // Destroy on the open object closes the device once; the failed open never reached fake_close.
    EXPECT_EQ(g_fake.closes, 1);
}

TEST_F(DeviceStreamerTest, CloseReturnsOnlyWhenNoCallbackRuns) {
    // A slow callback is under way when Close comes: Close waits for it, and
    // none follows.
    static std::atomic<int> s_inside{0};
    static std::atomic<int> s_calls_after_close{0};
    static std::atomic<bool> s_closed{false};
    static std::atomic<DWORD> s_thread_id{0};
    RenderCallback slow = [](RenderBuffer *buffer, int sample_count, int channel_count) {
        if (s_closed)
            s_calls_after_close++;
        s_thread_id = GetCurrentThreadId();
        s_inside = 1;
        Sleep(20);
        memset(buffer->data, 0, (size_t)sample_count * 8);
        s_inside = 0;
    };
    AudioStreamer *output = device_streamer_create(fake_open, audio_plugin_read_request);
    ASSERT_NE(output, nullptr);
    for (int round = 0; round < 5; round++) {
        s_closed = false;
        ASSERT_TRUE(output->Open());
        output->SetRenderCallback(slow);
        // The test waits until a callback is inside its 20 ms sleep, so Close arrives while that
        // callback is running.
        ASSERT_TRUE(wait_until([] { return s_inside == 1; }));
        // A handle on the calling thread, taken while it runs, shows it end.
        HANDLE audio_thread = OpenThread(SYNCHRONIZE, FALSE, s_thread_id);
        ASSERT_NE(audio_thread, nullptr) << "round " << round;
        output->Close();
        // This is set only after Close returns, so any callback counted after it would have run
        // after Close.
        s_closed = true;
        // Zero here means Close waited for the running callback to finish.
        EXPECT_EQ(s_inside, 0) << "round " << round;
        EXPECT_EQ(WaitForSingleObject(audio_thread, 0), (DWORD)WAIT_OBJECT_0) << "round " << round;
        CloseHandle(audio_thread);
    }
    EXPECT_EQ(s_calls_after_close, 0);
    // Five rounds with one Open and Close each give five device closes.
    EXPECT_EQ(g_fake.closes, 5);
    output->Destroy(1);
}

} // namespace
