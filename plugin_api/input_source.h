// A decoder opened on one file, made by an "input" service. Built into the
// host and every input plug-in; used by one thread at a time (made on the UI
// or library thread, read and destroyed on the disk I/O thread).
#pragma once

// The virtual slot order is the binary contract with plug-ins built by any
// Windows compiler. Slot 0 is the deleting destructor as the Windows C++ ABI
// lays it out, so the class declares no C++ destructor of its own (g++ would
// give a virtual one two slots): Destroy(1) frees the object. Every slot below
// exists and keeps its place, also those the host never calls.
class InputSource {
public:
    // slot 0: deleting destroy; the host passes flags 1. Releases the decoder,
    // the file reader, the resampler's storage, the buffers and the object.
    virtual void Destroy(int flags) = 0;
    // slot 1: the plug-in's type name ("OPUS", "MP3", ...), a static text.
    virtual const char *GetType() = 0;
    // slot 2: the path the object was opened on; "" when never opened.
    virtual const char *GetFilePath() = 0;
    // slot 3: channels of the source; Read delivers frames of this many doubles.
    virtual int GetChannelCount() = 0;
    // slot 4: native rate of the file in Hz (not the device rate).
    virtual double GetSampleRate() = 0;
    // slot 5: length in seconds (total frames / native rate); 0 before opening.
    virtual double GetLength() = 0;
    // slot 6: bits per sample of the source.
    virtual int GetBitDepth() = 0;
    // slot 7: seconds delivered by Read so far, counted at the device rate.
    virtual double GetPosition() = 0;
    // slot 8: no effect.
    virtual void DoesNothing() = 0;
    // slot 9: copies up to sample_count interleaved doubles at the device rate
    // into buffer; returns how many (fewer only at the end, then 0).
    virtual int Read(double *buffer, int sample_count) = 0;
    // slot 10: always false.
    virtual bool ReturnsFalse() = 0;
    // slot 11: always -1.
    virtual int ReturnsMinusOne() = 0;

protected:
    // Not virtual and not public: objects are freed through Destroy only.
    ~InputSource() {}
};
