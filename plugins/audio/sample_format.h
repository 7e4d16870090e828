// Device sample encodings and the conversion of the host's doubles into them.
// Called on the audio output's audio thread once per callback; pure
// functions, no state, no allocation.
#pragma once
#include <stdint.h>

enum SampleEncoding {
    kSampleInt16 = 0,   // little-endian signed 16-bit
    kSampleInt24 = 1,   // little-endian signed 24-bit, packed in 3 bytes
    kSampleInt32 = 2,   // little-endian signed 32-bit
    kSampleFloat32 = 3, // IEEE float, full scale 1.0
    kSampleFloat64 = 4, // IEEE double, copied as the host wrote it
};

// Bytes one sample takes in encoding; 0 for an unknown value.
int sample_encoding_byte_count(SampleEncoding encoding);
// Bits per sample of the encoding as a wave format names them.
int sample_encoding_bit_count(SampleEncoding encoding);
// True for the two float encodings.
bool sample_encoding_is_float(SampleEncoding encoding);

// Converts sample_count doubles (full scale 1.0) into out, which has room for
// sample_count samples of encoding. Integer encodings clip to the encoding's
// range, never wrap, and round to nearest; float32 clips to [-1, 1]; NaN
// becomes silence in every encoding but float64, which is a plain copy.
void samples_convert(const double *in, int sample_count, SampleEncoding encoding, uint8_t *out);
