// The recording output is the real output object over a device of its own:
// the device hands out one period of room at each deadline (start plus the
// frames done, at the paced rate) and writes what the callback made to the
// samples file. The object that the host sees wraps the real one so that a
// call after Destroy is logged instead of landing in freed memory.
#include "tests/plugins/recording_output/recording_output.h"

#include <atomic>
#include <new>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "plugin_api/service_records.h"
#include "plugins/audio/audio_plugin_host.h"
#include "plugins/audio/device_streamer.h"
#include "toolkit/base/utf8.h"

// A variable's value (UTF-8) in text; "" when it is unset.
static void read_variable(const char *name, char *text, size_t size) {
    text[0] = 0;
    wchar_t wide_name[64];
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wide_name, 64);
    wchar_t value[1024];
    DWORD length = GetEnvironmentVariableW(wide_name, value, 1024);
    if (length == 0 || length >= 1024)
        return;
    WideCharToMultiByte(CP_UTF8, 0, value, -1, text, (int)size, nullptr, nullptr);
}

static FILE *open_named_file(const char *variable, const wchar_t *mode) {
    char path[1024];
    read_variable(variable, path, sizeof path);
    if (!path[0])
        return nullptr;
    wchar_t *wide = utf8_to_wide_alloc(path);
    FILE *file = wide ? _wfopen(wide, mode) : nullptr;
    free(wide);
    return file;
}

static double variable_number(const char *name, double fallback) {
    char text[64];
    read_variable(name, text, sizeof text);
    if (!text[0])
        return fallback;
    char *end = nullptr;
    double value = strtod(text, &end);
    return end != text ? value : fallback;
}

static double seconds_now() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return (double)count.QuadPart / (double)frequency.QuadPart;
}

// Whether the host handed a render callback to the output object; periods
// before that are silence the host never made and are not recorded. One
// output object at a time, as the host makes.
static std::atomic<bool> s_callback_set{false};

struct RecordingDevice {
    FILE *samples;
    FILE *log;
    uint8_t *bytes;
    HANDLE quit_event;
    double start_s;
    double speed;
    int64_t frames_done;
    int64_t callback_count;
    double callback_start_s;
};

static int recording_acquire(AudioDevice *device, uint8_t **bytes) {
    RecordingDevice *self = (RecordingDevice *)device->state;
    DWORD wait_ms = 0;
    if (self->speed > 0.0) {
        double due = self->start_s + (double)self->frames_done / (device->format.sample_rate * self->speed);
        double ahead_s = due - seconds_now();
        wait_ms = ahead_s > 0.0 ? (DWORD)(ahead_s * 1000.0 + 0.5) : 0;
    }
    if (WaitForSingleObject(self->quit_event, wait_ms) == WAIT_OBJECT_0)
        return 0;
    self->callback_start_s = seconds_now();
    *bytes = self->bytes;
    return device->period_frames;
}

static void recording_release(AudioDevice *device, int frame_count) {
    RecordingDevice *self = (RecordingDevice *)device->state;
    if (!s_callback_set.load())
        return;
    if (self->samples) {
        fwrite(self->bytes, 8, (size_t)frame_count * device->format.channel_count, self->samples);
        fflush(self->samples);
    }
    if (self->log) {
        fprintf(self->log, "callback %lld %d %.6f\n", (long long)self->callback_count, frame_count,
                self->callback_start_s);
        fflush(self->log);
    }
    self->callback_count++;
    self->frames_done += frame_count;
}

static void recording_close(AudioDevice *device) {
    RecordingDevice *self = (RecordingDevice *)device->state;
    if (self->log) {
        fprintf(self->log, "close %lld %lld\n", (long long)self->callback_count, (long long)self->frames_done);
        fclose(self->log);
    }
    if (self->samples)
        fclose(self->samples);
    free(self->bytes);
    free(self);
    device->state = nullptr;
}

static bool recording_device_open(const AudioDeviceRequest *request, AudioDevice *device) {
    FILE *log = open_named_file(kRecorderLogVariable, L"wb");
    if (variable_number(kRecorderFailOpenVariable, 0.0) == 1.0) {
        if (log) {
            fprintf(log, "open failed\n");
            fclose(log);
        }
        return false;
    }
    bool shared = request->audio_system == kAudioSystemWasapi && !request->exclusive;
    int rate = (int)variable_number(kRecorderRateVariable, shared ? 48000 : request->format.sample_rate);
    int channels = (int)variable_number(kRecorderChannelsVariable, shared ? 2 : request->format.channel_count);
    if (rate <= 0)
        rate = 48000;
    if (channels <= 0 || channels > 32)
        channels = 2;
    int period = (int)variable_number(kRecorderPeriodVariable, rate / 100);
    if (period <= 0)
        period = rate / 100 > 0 ? rate / 100 : 1;

    RecordingDevice *self = (RecordingDevice *)calloc(1, sizeof(RecordingDevice));
    uint8_t *bytes = (uint8_t *)calloc((size_t)period * channels, 8);
    if (!self || !bytes) {
        free(self);
        free(bytes);
        if (log)
            fclose(log);
        return false;
    }
    self->log = log;
    self->samples = open_named_file(kRecorderSamplesVariable, L"wb");
    self->bytes = bytes;
    self->quit_event = request->quit_event;
    self->speed = variable_number(kRecorderSpeedVariable, 1.0);
    self->start_s = seconds_now();

    device->format.sample_rate = rate;
    device->format.channel_count = channels;
    device->format.encoding = kSampleFloat64;
    device->buffer_frames = period;
    device->period_frames = period;
    device->max_frames = period;
    device->state = self;
    device->acquire = recording_acquire;
    device->release = recording_release;
    device->close = recording_close;
    if (log) {
        fprintf(log, "open %d %d %d\n", rate, channels, period);
        fflush(log);
    }
    return true;
}

// One line appended to the log outside the device's life (no other handle on
// the file is open then).
static void log_event(const char *line) {
    FILE *log = open_named_file(kRecorderLogVariable, L"ab");
    if (!log)
        return;
    fprintf(log, "%s\n", line);
    fclose(log);
}

// Forwards every slot to the real object until Destroy; afterwards the
// memory stays (a few bytes per test run) and each call is logged as a fault.
class RecorderStreamer final : public AudioStreamer {
public:
    AudioStreamer *inner = nullptr;

    bool alive(const char *operation) {
        if (inner)
            return true;
        char line[96];
        snprintf(line, sizeof line, "fault %s after destroy", operation);
        log_event(line);
        return false;
    }
    void Destroy(int flags) override {
        if (!alive("Destroy"))
            return;
        inner->Destroy(1);
        inner = nullptr;
        s_callback_set.store(false);
        log_event("destroy");
    }
    bool Open() override {
        return alive("Open") && inner->Open();
    }
    void Close() override {
        if (alive("Close"))
            inner->Close();
    }
    void SetRenderCallback(RenderCallback fn) override {
        if (!alive("SetRenderCallback"))
            return;
        s_callback_set.store(fn != nullptr);
        inner->SetRenderCallback(fn);
    }
    bool IsOpen() override {
        return alive("IsOpen") && inner->IsOpen();
    }
    double GetSampleRate() override {
        return alive("GetSampleRate") ? inner->GetSampleRate() : 0.0;
    }
    int GetChannelCount() override {
        return alive("GetChannelCount") ? inner->GetChannelCount() : 0;
    }
};

static AudioStreamer *create_recorder() {
    AudioStreamer *inner = device_streamer_create(recording_device_open, audio_plugin_read_request);
    RecorderStreamer *outer = inner ? new (std::nothrow) RecorderStreamer() : nullptr;
    if (!outer) {
        if (inner)
            inner->Destroy(1);
        return nullptr;
    }
    outer->inner = inner;
    return outer;
}

static AudioStreamerServiceRecord g_recorder_record = {create_recorder};

extern "C" __declspec(dllexport) int vorn_plugin_entry(HMODULE module, PluginHostInfo *host) {
    if (!audio_plugin_fetch_host_functions(host))
        return 0;
    host->register_service(kServiceTypeAudioStreamer, &g_recorder_record);
    return 1;
}
