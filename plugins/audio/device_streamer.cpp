// The audio thread owns the device from open to close, so every device call
// (and the COM apartment WASAPI and DirectSound need) stays on one thread.
// Open starts the thread and waits until it reports whether the device
// opened; Close sets the quit event, which makes a waiting acquire return,
// and joins the thread, so once it returns no callback runs and none will.
// The rate and channel count are written before the thread reports success
// and never change afterwards, so the getters read them without a lock.
#include "plugins/audio/device_streamer.h"

#include <new>
#include <objbase.h>
#include <process.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

// A host that asks before the device opened (or after it failed) gets the
// preference defaults, never 0.
static const double kUnopenedSampleRate = 44100.0;
static const int kUnopenedChannelCount = 2;
// Wait for the audio thread's report of the open: a device open under Wine
// takes well below a second; this only bounds a hung driver.
static const DWORD kOpenReportTimeoutMs = 10000;

class DeviceStreamer final : public AudioStreamer {
public:
    AudioDeviceOpenFunction open_device;
    AudioRequestFunction read_request;
    AudioDeviceRequest request = {};
    AudioDevice device = {};
    std::atomic<RenderCallback> callback{nullptr};
    HANDLE thread = nullptr;
    HANDLE ready_event = nullptr;
    bool device_opened = false; // written by the audio thread before ready_event
    bool open = false;          // user-interface thread only
    std::atomic<double> sample_rate{kUnopenedSampleRate};
    std::atomic<int> channel_count{kUnopenedChannelCount};

    void Destroy(int flags) override;
    bool Open() override;
    void Close() override;
    void SetRenderCallback(RenderCallback fn) override {
        callback.store(fn);
    }
    bool IsOpen() override {
        return open;
    }
    double GetSampleRate() override {
        return sample_rate.load();
    }
    int GetChannelCount() override {
        return channel_count.load();
    }
};

// Renders and converts until the device stops handing out room.
static void run_device(DeviceStreamer *self, RenderBuffer *buffer) {
    AudioDevice *device = &self->device;
    const int channels = device->format.channel_count;
    for (;;) {
        uint8_t *bytes = nullptr;
        int frames = device->acquire(device, &bytes);
        if (frames <= 0 || !bytes)
            return;
        if (frames > device->max_frames)
            frames = device->max_frames;
        int sample_count = frames * channels;
        RenderCallback fn = self->callback.load();
        buffer->size = sample_count * 8;
        if (fn)
            fn(buffer, sample_count, channels);
        else
            memset(buffer->data, 0, (size_t)sample_count * 8);
        samples_convert(buffer->data, sample_count, device->format.encoding, bytes);
        device->release(device, frames);
    }
}

static unsigned __stdcall audio_thread(void *argument) {
    DeviceStreamer *self = (DeviceStreamer *)argument;
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);

    RenderBuffer buffer = {nullptr, 0, 0};
    bool opened = self->open_device(&self->request, &self->device);
    if (opened) {
        size_t sample_count = (size_t)self->device.max_frames * (size_t)self->device.format.channel_count;
        buffer.data = (double *)calloc(sample_count ? sample_count : 1, sizeof(double));
        buffer.capacity = (int32_t)(sample_count * sizeof(double));
        if (!buffer.data || self->device.max_frames <= 0 || self->device.format.channel_count <= 0) {
            self->device.close(&self->device);
            opened = false;
        }
    }
    if (opened) {
        self->sample_rate.store((double)self->device.format.sample_rate);
        self->channel_count.store(self->device.format.channel_count);
    }
    self->device_opened = opened;
    SetEvent(self->ready_event);

    if (opened) {
        run_device(self, &buffer);
        self->device.close(&self->device);
    }
    free(buffer.data);
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

// Closes the thread and event handles of an ended or failed open.
static void release_handles(DeviceStreamer *self) {
    if (self->thread) {
        WaitForSingleObject(self->thread, INFINITE);
        CloseHandle(self->thread);
        self->thread = nullptr;
    }
    if (self->request.quit_event)
        CloseHandle(self->request.quit_event);
    if (self->ready_event)
        CloseHandle(self->ready_event);
    self->request.quit_event = nullptr;
    self->ready_event = nullptr;
}

bool DeviceStreamer::Open() {
    if (open)
        return true;
    AudioDeviceRequest settings = {};
    read_request(&settings);
    request = settings;
    request.quit_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ready_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    device_opened = false;
    if (request.quit_event && ready_event)
        thread = (HANDLE)_beginthreadex(nullptr, 0, audio_thread, this, 0, nullptr);
    if (!thread) {
        release_handles(this);
        return false;
    }
    HANDLE waits[2] = {ready_event, thread};
    DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kOpenReportTimeoutMs);
    if (woke != WAIT_OBJECT_0 || !device_opened) {
        // The thread ends on its own once the quit event is set.
        SetEvent(request.quit_event);
        release_handles(this);
        return false;
    }
    open = true;
    return true;
}

void DeviceStreamer::Close() {
    if (!open)
        return;
    SetEvent(request.quit_event);
    release_handles(this);
    open = false;
}

void DeviceStreamer::Destroy(int flags) {
    Close();
    if (flags & 1)
        delete this;
}

AudioStreamer *device_streamer_create(AudioDeviceOpenFunction open_device, AudioRequestFunction read_request) {
    if (!open_device || !read_request)
        return nullptr;
    DeviceStreamer *self = new (std::nothrow) DeviceStreamer();
    if (!self)
        return nullptr;
    self->open_device = open_device;
    self->read_request = read_request;
    return self;
}

bool device_streamer_device_facts(AudioStreamer *streamer, AudioDevice *facts) {
    DeviceStreamer *self = (DeviceStreamer *)streamer;
    if (!self || !self->open)
        return false;
    *facts = self->device;
    return true;
}
