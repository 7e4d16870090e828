// The host sets rate, channels, pitch and tempo before every block, mostly to
// the values they already have; each is handed to SoundTouch only when it
// changes, since SoundTouch recomputes its filters at every set. SoundTouch
// reports bad parameters by throwing, so every value is checked here first:
// a rate outside 1 Hz - 192 kHz, a channel count outside 1-16 or a ratio that
// is not finite and positive leaves the object passing nothing (ReadOutput
// returns 0 and the host plays the block unshifted) until it is sane again.
#include "plugins/soundtouch/soundtouch_shifter.h"

#include <math.h>
#include <new>
#include <stdlib.h>

#include <soundtouch/SoundTouch.h>

static const double kMaxSampleRate = 192000.0;
static const int kMaxChannels = SOUNDTOUCH_MAX_CHANNELS;

// Storage that grows and keeps its size from block to block.
struct GrowableArray {
    void *data = nullptr;
    size_t capacity_bytes = 0;
};

static void *growable_array_reserve(GrowableArray *array, size_t byte_count) {
    if (byte_count <= array->capacity_bytes)
        return array->data;
    void *data = realloc(array->data, byte_count);
    if (!data)
        return nullptr;
    array->data = data;
    array->capacity_bytes = byte_count;
    return data;
}

static bool ratio_is_sane(double ratio) {
    return isfinite(ratio) && ratio > 0.0;
}

class SoundTouchShifter final : public PitchShifter {
public:
    soundtouch::SoundTouch touch;
    // What the host asked for last.
    double sample_rate = 0.0;
    int channel_count = 0;
    double shift = 1.0;
    double tempo = 1.0;
    // What SoundTouch was last given; 0 before the first set.
    unsigned applied_rate = 0;
    int applied_channels = 0;
    double applied_shift = 1.0;
    double applied_tempo = 1.0;
    GrowableArray input;   // doubles the host writes
    GrowableArray samples; // floats to and from SoundTouch
    int input_frames = 0;  // room of the last GetInputBuffer
    int input_channels = 0;

    void Destroy(int flags) override {
        free(input.data);
        free(samples.data);
        if (flags & 1)
            delete this;
    }
    void SetSampleRate(double rate) override {
        sample_rate = rate;
    }
    void SetChannelCount(int channels) override {
        channel_count = channels;
    }
    void SetShift(double ratio) override {
        shift = ratio;
    }
    void Reserved4() override {}
    void SetTempo(double ratio) override {
        tempo = ratio;
    }
    void Reserved6() override {}
    double *GetInputBuffer(int frame_count) override;
    void CommitInput(int frame_count) override;
    void Clear() override {
        // SoundTouch keeps its settings and buffers; only the samples go.
        touch.clear();
        input_frames = 0;
    }
    void Reserved10() override {}
    int ReadOutput(int max_frames, double *out) override;

    // Hands changed settings to SoundTouch; false while they are not usable.
    bool apply_settings();
};

bool SoundTouchShifter::apply_settings() {
    if (!(sample_rate >= 1.0 && sample_rate <= kMaxSampleRate) || channel_count < 1 || channel_count > kMaxChannels ||
        !ratio_is_sane(shift) || !ratio_is_sane(tempo))
        return false;
    if (channel_count != applied_channels) {
        // Samples queued with the old interleaving would be misread.
        touch.clear();
        touch.setChannels((unsigned)channel_count);
        applied_channels = channel_count;
    }
    unsigned rate = (unsigned)sample_rate;
    if (rate != applied_rate) {
        touch.setSampleRate(rate);
        applied_rate = rate;
    }
    if (shift != applied_shift) {
        touch.setPitch(shift);
        applied_shift = shift;
    }
    if (tempo != applied_tempo) {
        touch.setTempo(tempo);
        applied_tempo = tempo;
    }
    return true;
}

double *SoundTouchShifter::GetInputBuffer(int frame_count) {
    input_frames = 0;
    input_channels = channel_count;
    if (frame_count <= 0 || channel_count < 1 || channel_count > kMaxChannels)
        return nullptr;
    double *room = (double *)growable_array_reserve(&input, (size_t)frame_count * channel_count * sizeof(double));
    if (room)
        input_frames = frame_count;
    return room;
}

void SoundTouchShifter::CommitInput(int frame_count) {
    // Only frames the last GetInputBuffer gave room for, in its interleaving.
    if (frame_count <= 0 || frame_count > input_frames || input_channels != channel_count || !apply_settings())
        return;
    size_t sample_count = (size_t)frame_count * channel_count;
    float *floats = (float *)growable_array_reserve(&samples, sample_count * sizeof(float));
    if (!floats)
        return;
    const double *doubles = (const double *)input.data;
    for (size_t i = 0; i < sample_count; i++)
        floats[i] = (float)doubles[i];
    touch.putSamples(floats, (unsigned)frame_count);
    input_frames = 0;
}

int SoundTouchShifter::ReadOutput(int max_frames, double *out) {
    if (max_frames <= 0 || !out || !apply_settings())
        return 0;
    float *floats = (float *)growable_array_reserve(&samples, (size_t)max_frames * channel_count * sizeof(float));
    if (!floats)
        return 0;
    int frames = (int)touch.receiveSamples(floats, (unsigned)max_frames);
    size_t sample_count = (size_t)frames * channel_count;
    for (size_t i = 0; i < sample_count; i++)
        out[i] = floats[i];
    return frames;
}

PitchShifter *soundtouch_shifter_create() {
    return new (std::nothrow) SoundTouchShifter();
}
