// Shared by the audio output tests: a render callback that writes a known
// signal and keeps what it wrote, bounded waits, files and environment
// variables. The probe is written by the output's audio thread and read by
// the test thread after the output closed (or through its atomics).
#pragma once
#include <stdint.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "plugin_api/render_callback.h"

struct RenderProbe {
    std::atomic<int64_t> callback_count{0};
    std::atomic<int64_t> frame_count{0};
    std::atomic<int> channel_count{0};
    std::atomic<int> bad_calls{0};         // short buffer, odd sample count, a second thread
    std::atomic<DWORD> thread_id{0};       // of the first callback
    std::atomic<int64_t> signal_frames{0}; // frames of signal before silence; -1 all signal
    std::vector<double> rendered;          // every double written, up to its capacity
};
extern RenderProbe g_render_probe;

// Empties the probe; `capacity` doubles are kept (the callback never
// allocates); the first signal_frames frames carry the signal, later ones 0.
void render_probe_reset(size_t capacity, int64_t signal_frames = -1);
// The RenderCallback: writes render_probe_value(frame, channel) for every
// sample while the signal lasts.
void render_probe_callback(RenderBuffer *buffer, int sample_count, int channel_count);
// The signal: never 0 in channel 0, in [-0.9, 0.9], different in each channel,
// with a few samples beyond full scale to exercise the clipping.
double render_probe_value(int64_t frame, int channel);

// Polls condition every 2 ms until it holds or timeout_ms passed; its answer.
bool wait_until(const std::function<bool()> &condition, int timeout_ms = 10000);

std::vector<uint8_t> read_file_bytes(const std::string &utf8_path);
// Sets (value non-null) or removes a variable of this process's environment.
void set_variable(const char *name, const char *value);
