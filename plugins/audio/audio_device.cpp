// Dispatch to the device of the audio system, and the wave-format helpers the
// three backends share. The channel masks are the usual speaker layouts for
// 1, 2, 4, 6 and 8 channels; other counts name no speakers.
#include "plugins/audio/audio_device.h"

#include <mmreg.h>
#include <string.h>

// Both GUIDs are compared against SubFormat when a wave format is read back, and one of them is
// written as SubFormat when the extensible form is built, chosen by whether the encoding is float.
static const GUID kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
static const GUID kSubtypeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

bool audio_device_open_system(const AudioDeviceRequest *request, AudioDevice *device) {
    switch (request->audio_system) {
    case kAudioSystemDirectSound: return directsound_device_open(request, device);
    case kAudioSystemWasapi: return wasapi_device_open(request, device);
    default: return waveout_device_open(request, device);
    }
}

static DWORD channel_mask(int channel_count) {
    switch (channel_count) {
    case 1: return SPEAKER_FRONT_CENTER;
    case 2: return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    case 4: return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    case 6:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY |
               SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    case 8:
        return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY |
               SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT | SPEAKER_SIDE_LEFT | SPEAKER_SIDE_RIGHT;
    }
    return 0;
}

void audio_device_wave_format(const AudioDeviceFormat *format, WAVEFORMATEX *wave) {
    WAVEFORMATEXTENSIBLE *extensible = (WAVEFORMATEXTENSIBLE *)wave;
    // Zeroing the whole WAVEFORMATEXTENSIBLE first means the plain PCM return leaves cbSize 0 and
    // no stale extension bytes behind it.
    memset(extensible, 0, sizeof *extensible);
    int bits = sample_encoding_bit_count(format->encoding);
    bool is_float = sample_encoding_is_float(format->encoding);
    wave->nChannels = (WORD)format->channel_count;
    wave->nSamplesPerSec = (DWORD)format->sample_rate;
    wave->wBitsPerSample = (WORD)bits;
    // Block align is bytes per frame: 2 channels of 24 bits give 6 bytes, so at 48000 Hz
    // nAvgBytesPerSec becomes 288000.
    wave->nBlockAlign = (WORD)(format->channel_count * bits / 8);
    wave->nAvgBytesPerSec = wave->nSamplesPerSec * wave->nBlockAlign;
    // Stereo 16-bit stays WAVE_FORMAT_PCM, while stereo 24-bit, stereo 32-bit float or any
    // 6-channel format takes the extensible branch.
    if (format->channel_count <= 2 && bits <= 16) {
        wave->wFormatTag = WAVE_FORMAT_PCM;
        return;
    }
    wave->wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // cbSize counts the extension bytes after WAVEFORMATEX, the 22 that
    // audio_device_format_from_wave requires before it reads them.
    wave->cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    extensible->Samples.wValidBitsPerSample = (WORD)bits;
    extensible->dwChannelMask = channel_mask(format->channel_count);
    extensible->SubFormat = is_float ? kSubtypeFloat : kSubtypePcm;
}

bool audio_device_format_from_wave(const WAVEFORMATEX *wave, AudioDeviceFormat *format) {
    // Plain tags decide float or PCM directly; an extensible tag leaves both false unless its
    // SubFormat below matches one of the two subtypes.
    bool is_float = wave->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    bool is_pcm = wave->wFormatTag == WAVE_FORMAT_PCM;
    int valid_bits = wave->wBitsPerSample;
    // The extension is read only when cbSize covers it; a shorter extensible record stays neither
    // float nor PCM and is rejected further down.
    if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && wave->cbSize >= 22) {
        const WAVEFORMATEXTENSIBLE *extensible = (const WAVEFORMATEXTENSIBLE *)wave;
        is_float = IsEqualGUID(extensible->SubFormat, kSubtypeFloat);
        is_pcm = IsEqualGUID(extensible->SubFormat, kSubtypePcm);
        // A zero valid-bit count is taken as the full container width.
        valid_bits = extensible->Samples.wValidBitsPerSample ? extensible->Samples.wValidBitsPerSample : valid_bits;
    }
    int bits = wave->wBitsPerSample;
    // Samples padded inside a wider container (24 valid of 32) would need a
    // shifted conversion; no device format of ours has them.
    if (valid_bits != bits || wave->nChannels == 0 || wave->nSamplesPerSec == 0)
        return false;
    // A PCM container of 8 bits or a float one of 16 matches no branch and returns false; format
    // is written only on the success path.
    if (is_float && bits == 32)
        format->encoding = kSampleFloat32;
    else if (is_float && bits == 64)
        format->encoding = kSampleFloat64;
    else if (is_pcm && bits == 16)
        format->encoding = kSampleInt16;
    else if (is_pcm && bits == 24)
        format->encoding = kSampleInt24;
    else if (is_pcm && bits == 32)
        format->encoding = kSampleInt32;
    else
        return false;
    format->sample_rate = (int)wave->nSamplesPerSec;
    format->channel_count = wave->nChannels;
    return true;
}

AudioDeviceWait audio_device_wait(HANDLE event, HANDLE quit_event, DWORD timeout_ms) {
    // The quit event sits first because WaitForMultipleObjects reports the lowest signalled index,
    // so a stop wins when both are set; a null event shrinks the wait to the quit event alone.
    HANDLE handles[2] = {quit_event, event};
    DWORD woke = WaitForMultipleObjects(event ? 2 : 1, handles, FALSE, timeout_ms);
    if (woke == WAIT_OBJECT_0)
        return kWaitQuit;
    if (woke == WAIT_OBJECT_0 + 1)
        return kWaitEvent;
    // A failed wait must not spin the audio thread: treat it as a stop.
    return woke == WAIT_TIMEOUT ? kWaitTimeout : kWaitQuit;
}
