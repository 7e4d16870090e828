// The audio output object: opens a device through an AudioDeviceOpenFunction
// on a thread of its own and calls the host's render callback from that one
// thread, converting each stretch of doubles to the device's format. Made,
// opened, closed and destroyed on the host's user-interface thread; the rate
// and channel getters answer any thread.
#pragma once
#include "plugin_api/audio_streamer.h"
#include "plugins/audio/audio_device.h"

// Where the object takes the device settings from when Open runs.
typedef void (*AudioRequestFunction)(AudioDeviceRequest *request);

// A new, closed output object, or null when memory ran out. open_device and
// read_request are kept for the object's life.
AudioStreamer *device_streamer_create(AudioDeviceOpenFunction open_device, AudioRequestFunction read_request);

// What an open output object's device runs with (for benchmarks and tests);
// false when the object is not open. Any thread.
bool device_streamer_device_facts(AudioStreamer *streamer, AudioDevice *facts);
