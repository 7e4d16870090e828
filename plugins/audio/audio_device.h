// The one seam between the audio output's thread logic and a real device:
// a device is opened, filled period by period and closed through the table
// below, so tests and the recording output swap in their own device. Every
// operation of one device runs on the output's audio thread.
#pragma once
#include <stdint.h>
#include <windows.h>
#include <mmsystem.h>

#include "plugins/audio/sample_format.h"

// Audio systems as the host's preference names them.
enum AudioSystem {
    kAudioSystemWaveOut = 0,
    kAudioSystemDirectSound = 1,
    kAudioSystemWasapi = 2,
};

struct AudioDeviceFormat {
    int sample_rate;
    int channel_count;
    SampleEncoding encoding;
};

struct AudioDeviceRequest {
    int audio_system;
    // WASAPI only: exclusive mode with `format`; shared mode takes the
    // device's mix format and leaves `format` unused.
    bool exclusive;
    AudioDeviceFormat format;
    // Set by the output when the device must stop; a waiting acquire returns.
    HANDLE quit_event;
};

struct AudioDevice {
    AudioDeviceFormat format; // what the device runs with
    int buffer_frames;        // frames the device holds ahead of the speaker
    int period_frames;        // frames one acquire usually hands out
    int max_frames;           // the most frames one acquire hands out
    void *state;
    // Waits until the device has room and returns how many frames fit (at
    // most max_frames) with *bytes pointing at room for them in `format`;
    // 0 when quit_event is set or the device failed.
    int (*acquire)(AudioDevice *device, uint8_t **bytes);
    // The frames of the last acquire (all of them) are written.
    void (*release)(AudioDevice *device, int frame_count);
    // Stops the device and frees state; after it the record is unused.
    void (*close)(AudioDevice *device);
};

// Fills device and returns true when the device opened; on false nothing is
// left open. Called on the audio thread, with COM initialised there.
typedef bool (*AudioDeviceOpenFunction)(const AudioDeviceRequest *request, AudioDevice *device);

// The device every new output object opens; each plug-in's entry sets it
// (vorn-audio to audio_device_open_system) before it registers its service.
extern AudioDeviceOpenFunction g_audio_device_open;

// Opens the device of request->audio_system (an unknown value as WaveOut).
bool audio_device_open_system(const AudioDeviceRequest *request, AudioDevice *device);

// The backends behind audio_device_open_system.
bool waveout_device_open(const AudioDeviceRequest *request, AudioDevice *device);
bool directsound_device_open(const AudioDeviceRequest *request, AudioDevice *device);
bool wasapi_device_open(const AudioDeviceRequest *request, AudioDevice *device);

// The wave format of `format` (WAVE_FORMAT_EXTENSIBLE above 2 channels or 16
// bits) written into *wave, which has room for a WAVEFORMATEXTENSIBLE.
void audio_device_wave_format(const AudioDeviceFormat *format, WAVEFORMATEX *wave);
// The format a WAVEFORMATEX (plain or extensible) describes; false when it is
// none of the encodings of sample_format.h.
bool audio_device_format_from_wave(const WAVEFORMATEX *wave, AudioDeviceFormat *format);
enum AudioDeviceWait {
    kWaitEvent,   // event was set
    kWaitQuit,    // quit_event is set: the device must stop
    kWaitTimeout, // neither within timeout_ms
};
// Waits for event (may be null: only the quit event and the timeout count).
AudioDeviceWait audio_device_wait(HANDLE event, HANDLE quit_event, DWORD timeout_ms);
