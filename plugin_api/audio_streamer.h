// The audio output object of an "audio_streamer" service (an outside plug-in).
// Made, opened, closed and destroyed on the user-interface thread; the rate and
// channel getters are asked from any thread.
#pragma once
#include "plugin_api/render_callback.h"

// Slot order is the binary contract (see input_source.h): slot 0 is the
// deleting destroy, no C++ destructor is declared, every slot keeps its place.
class AudioStreamer {
public:
    // slot 0: deleting destroy, called once after Close with flags 1.
    virtual void Destroy(int flags) = 0;
    // slot 1: starts the device; false: the program runs on without sound.
    virtual bool Open() = 0;
    // slot 2: stops the device; no callback runs after it returns.
    virtual void Close() = 0;
    // slot 3: from now on the object may call callback at any time until Close.
    virtual void SetRenderCallback(RenderCallback callback) = 0;
    // slot 4: exists for the layout; the host never calls it.
    virtual void Reserved4() {}
    // slot 5: whether the device runs.
    virtual bool IsOpen() = 0;
    // slot 6: device rate in Hz; any thread.
    virtual double GetSampleRate() = 0;
    // slot 7: device output channels; any thread.
    virtual int GetChannelCount() = 0;

protected:
    ~AudioStreamer() {}
};
