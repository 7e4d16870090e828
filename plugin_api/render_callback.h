// The render callback the program hands to the audio output object, and the
// buffer record the output owns. Called on the output's audio thread, one
// call at a time.
#pragma once
#include <stdint.h>

// Made and owned by the audio output; fields in this order.
struct RenderBuffer {
    double *data;     // interleaved doubles, full scale 1.0
    int32_t capacity; // bytes allocated (the host does not read it)
    int32_t size;     // bytes in use, at least sample_count * 8; 0 = no data
};

// Writes exactly sample_count (frames x channel_count) interleaved doubles at
// buffer->data at the device rate, and returns.
typedef void (*RenderCallback)(RenderBuffer *buffer, int sample_count, int channel_count);
