// DirectSound: one looping secondary buffer, written one period at a time
// ahead of the device's write cursor (the point up to which the device has
// already taken the data). The thread keeps kLeadMs written beyond that
// cursor and polls it every few ms, as DirectSound has no event for it. The
// buffer is far longer than the lead so that the write cursor's own distance
// from the play cursor (the driver's latency, which Wine makes large) always
// fits; only the lead adds to what the device costs.
#include "plugins/audio/audio_device.h"

#include <mmreg.h>
#include <dsound.h>
#include <stdlib.h>
#include <string.h>

static const int kBufferMs = 250;
static const int kLeadMs = 60;
static const int kPeriodMs = 10;
static const DWORD kPollMs = 2;

struct DirectSoundDevice {
    IDirectSound8 *sound;
    IDirectSoundBuffer *buffer;
    HANDLE quit_event;
    uint8_t *staging; // one period, copied into the buffer at release
    DWORD buffer_bytes;
    DWORD period_bytes;
    DWORD write_pos; // where the next period goes
    DWORD last_play; // the play cursor at the last look
    DWORD lead_bytes;
};

// Bytes written beyond the device's write cursor. When the thread fell
// behind, write_pos moves up to that cursor: either it lies between the play
// and write cursors (the device's part), or the play cursor moved past it
// since the last look (a mixer that takes a large stretch at once, as Wine's
// does at its start, makes that a jump of more than the device's part).
static bool directsound_lead(DirectSoundDevice *self, DWORD *lead) {
    DWORD play = 0, write = 0;
    if (FAILED(self->buffer->GetCurrentPosition(&play, &write)))
        return false;
    DWORD size = self->buffer_bytes;
    DWORD ours = (self->write_pos + size - play) % size;
    DWORD devices = (write + size - play) % size;
    DWORD advanced = (play + size - self->last_play) % size;
    DWORD ours_before = (self->write_pos + size - self->last_play) % size;
    if (ours < devices || advanced >= ours_before)
        self->write_pos = write;
    self->last_play = play;
    *lead = (self->write_pos + size - write) % size;
    return true;
}

static int directsound_acquire(AudioDevice *device, uint8_t **bytes) {
    DirectSoundDevice *self = (DirectSoundDevice *)device->state;
    for (;;) {
        DWORD lead = 0;
        if (!directsound_lead(self, &lead))
            return 0;
        if (lead + self->period_bytes <= self->lead_bytes)
            break;
        if (audio_device_wait(nullptr, self->quit_event, kPollMs) == kWaitQuit)
            return 0;
    }
    *bytes = self->staging;
    return device->period_frames;
}

static void directsound_release(AudioDevice *device, int frame_count) {
    DirectSoundDevice *self = (DirectSoundDevice *)device->state;
    DWORD byte_count = (DWORD)frame_count * (self->period_bytes / (DWORD)device->period_frames);
    void *first = nullptr, *second = nullptr;
    DWORD first_bytes = 0, second_bytes = 0;
    HRESULT locked = self->buffer->Lock(self->write_pos, byte_count, &first, &first_bytes, &second, &second_bytes, 0);
    if (locked == DSERR_BUFFERLOST && SUCCEEDED(self->buffer->Restore()))
        locked = self->buffer->Lock(self->write_pos, byte_count, &first, &first_bytes, &second, &second_bytes, 0);
    if (FAILED(locked))
        return;
    memcpy(first, self->staging, first_bytes);
    if (second)
        memcpy(second, self->staging + first_bytes, second_bytes);
    self->buffer->Unlock(first, first_bytes, second, second_bytes);
    self->write_pos = (self->write_pos + byte_count) % self->buffer_bytes;
}

static void directsound_free(DirectSoundDevice *self) {
    if (self->buffer) {
        self->buffer->Stop();
        self->buffer->Release();
    }
    if (self->sound)
        self->sound->Release();
    free(self->staging);
    free(self);
}

static void directsound_close(AudioDevice *device) {
    directsound_free((DirectSoundDevice *)device->state);
    device->state = nullptr;
}

bool directsound_device_open(const AudioDeviceRequest *request, AudioDevice *device) {
    const AudioDeviceFormat *format = &request->format;
    int sample_bytes = sample_encoding_byte_count(format->encoding);
    if (format->sample_rate <= 0 || format->channel_count <= 0 || sample_bytes == 0 ||
        format->encoding == kSampleFloat64)
        return false;
    DirectSoundDevice *self = (DirectSoundDevice *)calloc(1, sizeof(DirectSoundDevice));
    if (!self)
        return false;
    int frame_bytes = sample_bytes * format->channel_count;
    int period_frames = format->sample_rate * kPeriodMs / 1000;
    int lead_frames = format->sample_rate * kLeadMs / 1000;
    self->quit_event = request->quit_event;
    self->period_bytes = (DWORD)(period_frames * frame_bytes);
    self->lead_bytes = (DWORD)(lead_frames * frame_bytes);
    self->buffer_bytes = (DWORD)(format->sample_rate * kBufferMs / 1000 * frame_bytes);
    self->staging = (uint8_t *)calloc(1, self->period_bytes);

    WAVEFORMATEXTENSIBLE wave;
    audio_device_wave_format(format, &wave.Format);
    DSBUFFERDESC description;
    memset(&description, 0, sizeof description);
    description.dwSize = sizeof description;
    // Global focus: the deck keeps sounding while another window is active.
    description.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    description.dwBufferBytes = self->buffer_bytes;
    description.lpwfxFormat = &wave.Format;
    bool ok = self->staging && SUCCEEDED(DirectSoundCreate8(nullptr, &self->sound, nullptr)) &&
              SUCCEEDED(self->sound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY)) &&
              SUCCEEDED(self->sound->CreateSoundBuffer(&description, &self->buffer, nullptr));
    if (ok) {
        // The buffer starts silent; the first period goes at the device's
        // write cursor (directsound_lead moves write_pos there).
        void *first = nullptr, *second = nullptr;
        DWORD first_bytes = 0, second_bytes = 0;
        if (SUCCEEDED(self->buffer->Lock(0, 0, &first, &first_bytes, &second, &second_bytes, DSBLOCK_ENTIREBUFFER))) {
            memset(first, 0, first_bytes);
            self->buffer->Unlock(first, first_bytes, second, second_bytes);
        }
        ok = SUCCEEDED(self->buffer->Play(0, 0, DSBPLAY_LOOPING));
    }
    if (!ok) {
        directsound_free(self);
        return false;
    }
    device->format = *format;
    device->buffer_frames = lead_frames;
    device->period_frames = period_frames;
    device->max_frames = period_frames;
    device->state = self;
    device->acquire = directsound_acquire;
    device->release = directsound_release;
    device->close = directsound_close;
    return true;
}
