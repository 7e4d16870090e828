// WaveOut: kBufferCount headers of one period each circulate between the
// device and the audio thread; the device sets an event whenever it is done
// with one. 4 x 10 ms keeps 40 ms queued, enough for the driver and short
// enough for cueing by ear.
#include "plugins/audio/audio_device.h"

#include <mmreg.h>
#include <stdlib.h>

// Headers that circulate as a ring, each holding one period.
static const int kBufferCount = 4;
static const int kPeriodMs = 10;
// A header the device never returns within this means the device is gone.
static const DWORD kStallMs = 2000;

// Stream state; queued marks headers handed to waveOutWrite and not yet taken back by acquire, and
// next is the ring slot the audio thread works on.
struct WaveOutDevice {
    HWAVEOUT handle;
    HANDLE done_event;
    HANDLE quit_event;
    WAVEHDR headers[kBufferCount];
    bool queued[kBufferCount];
    uint8_t *memory;
    int next;
    int frame_bytes;
};

// Always hands out the next slot in ring order, waiting until the device is done with it; 0 on
// quit or stall.
static int waveout_acquire(AudioDevice *device, uint8_t **bytes) {
    WaveOutDevice *self = (WaveOutDevice *)device->state;
    WAVEHDR *header = &self->headers[self->next];
    DWORD waited_ms = 0;
    // A slot never written, or whose write failed, is free at once; otherwise the loop rechecks
    // after every wake, since the event may signal for another header.
    while (self->queued[self->next] && !(header->dwFlags & WHDR_DONE)) {
        AudioDeviceWait woke = audio_device_wait(self->done_event, self->quit_event, 100);
        if (woke == kWaitQuit)
            return 0;
        // 20 timeouts of 100 ms in a row reach kStallMs.
        if (woke == kWaitTimeout && (waited_ms += 100) >= kStallMs)
            return 0;
    }
    self->queued[self->next] = false;
    *bytes = (uint8_t *)header->lpData;
    // A full period is offered, and release may queue fewer frames.
    return device->period_frames;
}

static void waveout_release(AudioDevice *device, int frame_count) {
    WaveOutDevice *self = (WaveOutDevice *)device->state;
    WAVEHDR *header = &self->headers[self->next];
    // The queued length is exactly the frames written, at most one period.
    header->dwBufferLength = (DWORD)(frame_count * self->frame_bytes);
    header->dwFlags &= ~WHDR_DONE;
    // A failed write leaves the slot unqueued, so its turn comes back without waiting; the ring
    // moves on either way.
    if (waveOutWrite(self->handle, header, sizeof *header) == MMSYSERR_NOERROR)
        self->queued[self->next] = true;
    self->next = (self->next + 1) % kBufferCount;
}

static void waveout_free(WaveOutDevice *self) {
    if (self->handle) {
        // Reset hands every queued header back, so each can be unprepared.
        waveOutReset(self->handle);
        for (int i = 0; i < kBufferCount; i++)
            if (self->headers[i].dwFlags & WHDR_PREPARED)
                waveOutUnprepareHeader(self->handle, &self->headers[i], sizeof(WAVEHDR));
        waveOutClose(self->handle);
    }
    if (self->done_event)
        CloseHandle(self->done_event);
    free(self->memory);
    free(self);
}

static void waveout_close(AudioDevice *device) {
    waveout_free((WaveOutDevice *)device->state);
    device->state = nullptr;
}

bool waveout_device_open(const AudioDeviceRequest *request, AudioDevice *device) {
    const AudioDeviceFormat *format = &request->format;
    // Zero for an unknown encoding, which is refused below.
    int sample_bytes = sample_encoding_byte_count(format->encoding);
    if (format->sample_rate <= 0 || format->channel_count <= 0 || sample_bytes == 0 ||
        format->encoding == kSampleFloat64)
        return false;
    WaveOutDevice *self = (WaveOutDevice *)calloc(1, sizeof(WaveOutDevice));
    if (!self)
        return false;
    // 10 ms in frames: 441 at 44100 Hz, 480 at 48000 Hz.
    int period_frames = format->sample_rate * kPeriodMs / 1000;
    self->frame_bytes = sample_bytes * format->channel_count;
    self->quit_event = request->quit_event;
    self->done_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // One zeroed block for all headers: stereo int16 at 44100 Hz takes 4 x 441 x 4 = 7056 bytes.
    self->memory = (uint8_t *)calloc((size_t)kBufferCount * period_frames, (size_t)self->frame_bytes);
    WAVEFORMATEXTENSIBLE wave;
    audio_device_wave_format(format, &wave.Format);
    // CALLBACK_EVENT makes the device signal done_event for every header it finishes.
    if (!self->done_event || !self->memory ||
        waveOutOpen(&self->handle, WAVE_MAPPER, &wave.Format, (DWORD_PTR)self->done_event, 0, CALLBACK_EVENT) !=
            MMSYSERR_NOERROR) {
        // Cleared so waveout_free makes no device calls on a failed open.
        self->handle = nullptr;
        waveout_free(self);
        return false;
    }
    for (int i = 0; i < kBufferCount; i++) {
        WAVEHDR *header = &self->headers[i];
        header->lpData = (LPSTR)(self->memory + (size_t)i * period_frames * self->frame_bytes);
        header->dwBufferLength = (DWORD)(period_frames * self->frame_bytes);
        // On failure waveout_free unprepares only the headers already flagged prepared.
        if (waveOutPrepareHeader(self->handle, header, sizeof *header) != MMSYSERR_NOERROR) {
            waveout_free(self);
            return false;
        }
    }
    device->format = *format;
    device->buffer_frames = kBufferCount * period_frames;
    device->period_frames = period_frames;
    // One period, because acquire hands out one header at a time.
    device->max_frames = period_frames;
    device->state = self;
    device->acquire = waveout_acquire;
    device->release = waveout_release;
    device->close = waveout_close;
    return true;
}
