// WASAPI. Shared mode runs in the endpoint's mix format, event driven, with a
// buffer of 20 ms (the engine may round it up); every event hands out all
// the room the buffer has. Exclusive mode runs in the host's format, event
// driven with one device period per buffer (the device's default period,
// about 10 ms), re-initialised once with an aligned period when the device
// asks. A driver that refuses exclusive events (Wine's) gets the timer-driven
// form instead: two periods of buffer, polled every few ms, refilled whenever
// a period of room is free.
#include "plugins/audio/audio_device.h"

#include <mmreg.h>
#include <objbase.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <stdlib.h>

// Shared-mode buffer request in 100-ns units, 200000 x 100 ns = 20 ms; kHnsPerSecond converts
// these units to and from frames.
static const REFERENCE_TIME kSharedBufferHns = 200000; // 20 ms
static const REFERENCE_TIME kHnsPerSecond = 10000000;
// No room within this means the device stopped.
static const DWORD kStallMs = 2000;
// Wait per round in timer-driven mode, so a stall takes 1000 empty polls of 2 ms to reach
// kStallMs.
static const DWORD kPollMs = 2;
// Timer-driven buffers hold this many device periods, and each refill waits for one period of
// room.
static const int kTimerDrivenPeriods = 2;

// Passed to CoCreateInstance, IMMDevice::Activate and GetService below.
static const CLSID kClsidDeviceEnumerator = {
    0xbcde0395, 0xe52f, 0x467c, {0x8e, 0x3d, 0xc4, 0x57, 0x92, 0x91, 0x69, 0x2e}};
static const IID kIidDeviceEnumerator = {0xa95664d2, 0x9614, 0x4f35, {0xa7, 0x46, 0xde, 0x8d, 0xb6, 0x36, 0x17, 0xe6}};
static const IID kIidAudioClient = {0x1cb9ad4c, 0xdbfa, 0x4c32, {0xb1, 0x78, 0xc2, 0xf5, 0x68, 0xa7, 0x03, 0xb2}};
static const IID kIidAudioRenderClient = {0xf294acfc, 0x3146, 0x4483, {0xa7, 0xbf, 0xad, 0xdc, 0xa7, 0xc2, 0x60, 0xe2}};

// All state of one open WASAPI stream, zeroed by calloc so wasapi_free can release any partly
// opened one.
struct WasapiDevice {
    IMMDevice *endpoint;
    IAudioClient *client;
    IAudioRenderClient *render;
    HANDLE event;
    HANDLE quit_event;
    UINT32 buffer_frames;
    // Zero in event-driven modes, so any room at all is handed out; one period in timer-driven
    // mode.
    UINT32 min_room_frames; // room worth handing out
    bool event_driven;
};

// Returns the number of frames now writable at *bytes, or 0 with no buffer on a COM failure, quit
// or stall; a positive result must be followed by wasapi_release before the next acquire.
static int wasapi_acquire(AudioDevice *device, uint8_t **bytes) {
    WasapiDevice *self = (WasapiDevice *)device->state;
    DWORD waited_ms = 0;
    for (;;) {
        UINT32 padding = 0;
        if (FAILED(self->client->GetCurrentPadding(&padding)))
            return 0;
        // Padding is what the device has not yet played; room is the rest of the buffer, e.g. 960
        // - 400 = 560 frames.
        UINT32 room = self->buffer_frames - padding;
        if (room > 0 && room >= self->min_room_frames) {
            BYTE *data = nullptr;
            if (FAILED(self->render->GetBuffer(room, &data)))
                return 0;
            *bytes = data;
            return (int)room;
        }
        // Event-driven waits of 100 ms need 20 timeouts in a row to reach kStallMs.
        DWORD wait_ms = self->event_driven ? 100 : kPollMs;
        AudioDeviceWait woke = audio_device_wait(self->event_driven ? self->event : nullptr, self->quit_event, wait_ms);
        if (woke == kWaitQuit)
            return 0;
        // The stall count grows only on timeouts and restarts on each device event.
        if (woke == kWaitTimeout && (waited_ms += wait_ms) >= kStallMs)
            return 0;
        if (woke == kWaitEvent)
            waited_ms = 0;
    }
}

// May release fewer frames than the acquire handed out; only those frames are queued for playback.
static void wasapi_release(AudioDevice *device, int frame_count) {
    WasapiDevice *self = (WasapiDevice *)device->state;
    self->render->ReleaseBuffer((UINT32)frame_count, 0);
}

// Stops the stream before releasing the render client and the client it came from; quit_event
// belongs to the request and is left open.
static void wasapi_free(WasapiDevice *self) {
    if (self->client)
        self->client->Stop();
    if (self->render)
        self->render->Release();
    if (self->client)
        self->client->Release();
    if (self->endpoint)
        self->endpoint->Release();
    if (self->event)
        CloseHandle(self->event);
    free(self);
}

static void wasapi_close(AudioDevice *device) {
    wasapi_free((WasapiDevice *)device->state);
    device->state = nullptr;
}

// A fresh client on the endpoint, initialised for the mode and format; on
// failure *result holds the engine's answer.
static IAudioClient *initialize_client(WasapiDevice *self, bool exclusive, bool event_driven, REFERENCE_TIME duration,
                                       REFERENCE_TIME period, const WAVEFORMATEX *wave, HRESULT *result) {
    // Each call activates a new client, because a client can be initialised only once.
    IAudioClient *client = nullptr;
    *result = self->endpoint->Activate(kIidAudioClient, CLSCTX_ALL, nullptr, (void **)&client);
    if (FAILED(*result))
        return nullptr;
    *result = client->Initialize(exclusive ? AUDCLNT_SHAREMODE_EXCLUSIVE : AUDCLNT_SHAREMODE_SHARED,
                                 event_driven ? AUDCLNT_STREAMFLAGS_EVENTCALLBACK : 0, duration, period, wave, nullptr);
    if (FAILED(*result)) {
        client->Release();
        return nullptr;
    }
    return client;
}

// Opens the client of self->endpoint; fills format.
static bool open_client(WasapiDevice *self, const AudioDeviceRequest *request, AudioDeviceFormat *format) {
    HRESULT result = S_OK;
    // Shared mode ignores the requested format and plays the endpoint's mix format; the probe
    // client only reads it.
    if (!request->exclusive) {
        IAudioClient *probe = nullptr;
        WAVEFORMATEX *mix = nullptr;
        if (FAILED(self->endpoint->Activate(kIidAudioClient, CLSCTX_ALL, nullptr, (void **)&probe)))
            return false;
        bool usable = SUCCEEDED(probe->GetMixFormat(&mix)) && audio_device_format_from_wave(mix, format);
        probe->Release();
        if (usable)
            self->client = initialize_client(self, false, true, kSharedBufferHns, 0, mix, &result);
        // Freed only after Initialize, which still needed the mix format.
        CoTaskMemFree(mix);
        return self->client != nullptr;
    }
    *format = request->format;
    // Rejected before any client is activated.
    if (format->sample_rate <= 0 || format->channel_count <= 0 || format->encoding == kSampleFloat64)
        return false;
    WAVEFORMATEXTENSIBLE wave;
    audio_device_wave_format(format, &wave.Format);
    REFERENCE_TIME period = 0;
    IAudioClient *probe = nullptr;
    if (FAILED(self->endpoint->Activate(kIidAudioClient, CLSCTX_ALL, nullptr, (void **)&probe)))
        return false;
    // Only S_OK counts; any other answer means the exact format is not accepted in exclusive mode.
    bool supported = probe->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &wave.Format, nullptr) == S_OK &&
                     SUCCEEDED(probe->GetDevicePeriod(&period, nullptr));
    probe->Release();
    if (!supported)
        return false;
    // Event-driven exclusive mode is asked for a buffer of exactly one default device period.
    self->client = initialize_client(self, true, true, period, period, &wave.Format, &result);
    if (!self->client && result == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
        // The next aligned buffer size, taken from a client that failed with it.
        IAudioClient *failed = nullptr;
        UINT32 aligned_frames = 0;
        // Initialize is expected to fail again; its result is ignored, and only the buffer size it
        // reports is kept, staying 0 if none is reported.
        if (SUCCEEDED(self->endpoint->Activate(kIidAudioClient, CLSCTX_ALL, nullptr, (void **)&failed))) {
            failed->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, period, period,
                               &wave.Format, nullptr);
            failed->GetBufferSize(&aligned_frames);
            failed->Release();
        }
        if (aligned_frames > 0) {
            // Aligned frames back to 100-ns units, rounded to nearest: 448 frames at 44100 Hz give
            // 101587.3 + 0.5, truncated to 101587.
            period = (REFERENCE_TIME)((double)kHnsPerSecond * aligned_frames / format->sample_rate + 0.5);
            self->client = initialize_client(self, true, true, period, period, &wave.Format, &result);
        }
    }
    // Reached after any event-driven failure, aligned or not; the timer form uses the last period
    // tried and skips SetEventHandle later.
    if (!self->client) {
        self->event_driven = false;
        self->client =
            initialize_client(self, true, false, kTimerDrivenPeriods * period, period, &wave.Format, &result);
    }
    return self->client != nullptr;
}

bool wasapi_device_open(const AudioDeviceRequest *request, AudioDevice *device) {
    // Zeroed, so event_driven starts false until set and min_room_frames stays 0 unless the timer
    // form sets it.
    WasapiDevice *self = (WasapiDevice *)calloc(1, sizeof(WasapiDevice));
    if (!self)
        return false;
    self->quit_event = request->quit_event;
    self->event_driven = true;
    // Auto-reset: each wait that returns on it consumes the signal.
    self->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    IMMDeviceEnumerator *enumerator = nullptr;
    bool ok = self->event && SUCCEEDED(CoCreateInstance(kClsidDeviceEnumerator, nullptr, CLSCTX_ALL,
                                                        kIidDeviceEnumerator, (void **)&enumerator));
    // The default render endpoint for the console role.
    ok = ok && SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &self->endpoint));
    if (enumerator)
        enumerator->Release();
    AudioDeviceFormat format = {};
    REFERENCE_TIME period = 0;
    // Each step runs only if every earlier one succeeded; the first failure skips the rest and
    // falls to wasapi_free.
    ok = ok && open_client(self, request, &format) &&
         (!self->event_driven || SUCCEEDED(self->client->SetEventHandle(self->event))) &&
         SUCCEEDED(self->client->GetBufferSize(&self->buffer_frames)) && self->buffer_frames > 0 &&
         SUCCEEDED(self->client->GetService(kIidAudioRenderClient, (void **)&self->render)) &&
         SUCCEEDED(self->client->GetDevicePeriod(&period, nullptr));
    if (ok && request->exclusive) {
        // Exclusive mode plays whatever the buffer holds at Start: silence.
        BYTE *data = nullptr;
        // The whole buffer is taken and released with the silent flag, so nothing undefined plays
        // at Start.
        ok = SUCCEEDED(self->render->GetBuffer(self->buffer_frames, &data)) &&
             SUCCEEDED(self->render->ReleaseBuffer(self->buffer_frames, AUDCLNT_BUFFERFLAGS_SILENT));
    }
    ok = ok && SUCCEEDED(self->client->Start());
    if (!ok) {
        wasapi_free(self);
        return false;
    }
    // Default period in frames: 100000 hns at 48000 Hz gives 480 frames.
    int period_frames = (int)(period * format.sample_rate / kHnsPerSecond);
    // In event-driven exclusive mode one period is the whole buffer.
    if (request->exclusive && self->event_driven)
        period_frames = (int)self->buffer_frames;
    if (!self->event_driven)
        self->min_room_frames = (UINT32)period_frames;
    device->format = format;
    device->buffer_frames = (int)self->buffer_frames;
    device->period_frames = period_frames;
    // Acquire can hand out the whole buffer at once when the device has drained it.
    device->max_frames = (int)self->buffer_frames;
    device->state = self;
    device->acquire = wasapi_acquire;
    device->release = wasapi_release;
    device->close = wasapi_close;
    return true;
}
