/*
 * Implements the probe behind the audio output tests: render_probe_callback, run on an output's
 * audio thread, fills each interleaved buffer with render_probe_value for consecutive frames,
 * keeps the doubles it wrote and counts frames, calls and misuse in the atomics of g_render_probe.
 * render_probe_reset must run before the output starts, because the callback appends only while
 * rendered has spare capacity and so never grows the vector. The other helpers poll a condition
 * under a timeout, read a whole file and set or remove environment variables, converting UTF-8
 * text to wide strings first.
 */
#include "tests/plugins/audio_test_support.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "toolkit/base/utf8.h"

RenderProbe g_render_probe;

void render_probe_reset(size_t capacity, int64_t signal_frames) {
    g_render_probe.callback_count = 0;
    g_render_probe.frame_count = 0;
    g_render_probe.channel_count = 0;
    g_render_probe.bad_calls = 0;
    g_render_probe.thread_id = 0;
    g_render_probe.signal_frames = signal_frames;
    g_render_probe.rendered.clear();
    g_render_probe.rendered.reserve(capacity);
}

// Frame 102 on channel 1 gives 102 % 97 == 5 and an even frame, so -3.0; frame 5 is odd and gives
// 1.75. Any other frame, say 250, has phase 0.25 and value 0.3, so channel 0 gives 0.3 and channel
// 1 gives -0.15.
double render_probe_value(int64_t frame, int channel) {
    // Every 97th frame of channel 1 goes beyond full scale.
    if (channel == 1 && frame % 97 == 5)
        return frame % 2 ? 1.75 : -3.0;
    double phase = (double)(frame % 1000) / 1000.0;
    double value = 0.1 + 0.8 * phase; // channel 0: 0.1 .. 0.9, never 0
    return channel % 2 ? -value / (channel + 1) : value / (channel + 1);
}

void render_probe_callback(RenderBuffer *buffer, int sample_count, int channel_count) {
    RenderProbe *probe = &g_render_probe;
    DWORD self = GetCurrentThreadId();
    DWORD expected = 0;
    // The first callback stores its own thread id. A later call from another thread fails the
    // exchange, which leaves the stored id in expected, and that id differs from self, so the call
    // is counted as bad.
    if (!probe->thread_id.compare_exchange_strong(expected, self) && expected != self)
        probe->bad_calls++;
    // buffer->size must be at least 8 per sample, and the sample count must split evenly into
    // frames.
    if (channel_count <= 0 || sample_count % channel_count != 0 || buffer->size < sample_count * 8)
        probe->bad_calls++;
    probe->channel_count = channel_count;
    int frames = channel_count > 0 ? sample_count / channel_count : 0;
    int64_t first = probe->frame_count.load();
    int64_t signal = probe->signal_frames.load();
    for (int f = 0; f < frames; f++) {
        for (int c = 0; c < channel_count; c++) {
            int64_t frame = first + f;
            // A negative signal_frames means signal throughout. With 100, a call that starts at
            // frame 98 with 4 frames writes signal for frames 98 and 99 and 0.0 for frames 100 and
            // 101.
            double value = (signal < 0 || frame < signal) ? render_probe_value(frame, c) : 0.0;
            buffer->data[(size_t)f * channel_count + c] = value;
            if (probe->rendered.size() < probe->rendered.capacity())
                probe->rendered.push_back(value);
        }
    }
    // Advanced only after the writes, so the next call continues from the following frame.
    probe->frame_count += frames;
    probe->callback_count++;
}

bool wait_until(const std::function<bool()> &condition, int timeout_ms) {
    DWORD start = GetTickCount();
    while (!condition()) {
        // The unsigned difference survives a tick-counter wrap. On timeout the condition is asked
        // once more, so a success at the last moment still counts.
        if ((int)(GetTickCount() - start) > timeout_ms)
            return condition();
        Sleep(2);
    }
    return true;
}

std::vector<uint8_t> read_file_bytes(const std::string &utf8_path) {
    std::vector<uint8_t> bytes;
    wchar_t *wide = utf8_to_wide_alloc(utf8_path.c_str());
    // A failed conversion or open returns an empty vector, which looks the same as an empty file.
    FILE *file = wide ? _wfopen(wide, L"rb") : nullptr;
    free(wide);
    if (!file)
        return bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(file);
    return bytes;
}

void set_variable(const char *name, const char *value) {
    wchar_t *wide_name = utf8_to_wide_alloc(name);
    wchar_t *wide_value = value ? utf8_to_wide_alloc(value) : nullptr;
    // A null wide_value removes the variable instead of setting it.
    SetEnvironmentVariableW(wide_name, wide_value);
    free(wide_name);
    free(wide_value);
}
