// The pitch and tempo object of a "pitch_shift:soundtouch" service (an outside
// plug-in), one per loaded deck or sampler. Used under the deck group's feeder
// lock only, so by one thread at a time.
#pragma once

// Slot order is the binary contract (see input_source.h): slot 0 is the
// deleting destroy, no C++ destructor is declared, every slot keeps its place.
// Slots 4, 6 and 10 exist for the layout; the host never calls them.
class PitchShifter {
public:
    // slot 0: deleting destroy; the host passes flags 1.
    virtual void Destroy(int flags) = 0;
    // slot 1: rate of the samples that follow, in Hz.
    virtual void SetSampleRate(double rate) = 0;
    // slot 2: interleaving of the samples that follow.
    virtual void SetChannelCount(int channels) = 0;
    // slot 3: pitch ratio; 1.0 leaves the pitch unchanged.
    virtual void SetShift(double ratio) = 0;
    // slot 4: never called.
    virtual void Reserved4() {}
    // slot 5: tempo ratio; at t about 1/t output frames per input frame.
    virtual void SetTempo(double ratio) = 0;
    // slot 6: never called.
    virtual void Reserved6() {}
    // slot 7: room for frame_count x channels doubles, valid until CommitInput.
    virtual double *GetInputBuffer(int frame_count) = 0;
    // slot 8: the room now holds frame_count new input frames.
    virtual void CommitInput(int frame_count) = 0;
    // slot 9: drops every input and output frame held, keeping the rate,
    // channel count and ratios, so that one object serves a deck across its
    // seeks and turns (a new object at each would cost an allocation of all
    // its buffers every time).
    virtual void Clear() = 0;
    // slot 10: never called.
    virtual void Reserved10() {}
    // slot 11: writes at most max_frames processed interleaved frames to out;
    // returns how many (0 allowed while it gathers input).
    virtual int ReadOutput(int max_frames, double *out) = 0;

protected:
    ~PitchShifter() {}
};
