// Integer conversion scales by 2^(bits-1) and clips at the largest positive
// code, so +1.0 gives 32767 (not 32768, which would wrap to -32768) and -1.0
// gives -32768. A NaN compares false against both bounds; it is tested first.
#include "plugins/audio/sample_format.h"

#include <math.h>
#include <string.h>

int sample_encoding_byte_count(SampleEncoding encoding) {
    switch (encoding) {
    case kSampleInt16: return 2;
    case kSampleInt24: return 3;
    case kSampleInt32: return 4;
    case kSampleFloat32: return 4;
    case kSampleFloat64: return 8;
    }
    return 0;
}

int sample_encoding_bit_count(SampleEncoding encoding) {
    return sample_encoding_byte_count(encoding) * 8;
}

bool sample_encoding_is_float(SampleEncoding encoding) {
    return encoding == kSampleFloat32 || encoding == kSampleFloat64;
}

// The sample scaled to the integer range of `bits`, clipped and rounded.
static int64_t sample_to_int(double sample, int bits) {
    if (isnan(sample))
        return 0;
    const double scale = (double)((int64_t)1 << (bits - 1));
    const double top = scale - 1.0;
    double scaled = sample * scale;
    if (scaled >= top)
        return (int64_t)top;
    if (scaled <= -scale)
        return -(int64_t)scale;
    return (int64_t)lrint(scaled);
}

static void write_le(uint8_t *out, int64_t value, int byte_count) {
    uint64_t bits = (uint64_t)value;
    for (int i = 0; i < byte_count; i++)
        out[i] = (uint8_t)(bits >> (8 * i));
}

void samples_convert(const double *in, int sample_count, SampleEncoding encoding, uint8_t *out) {
    switch (encoding) {
    case kSampleInt16:
    case kSampleInt24:
    case kSampleInt32: {
        int byte_count = sample_encoding_byte_count(encoding);
        for (int i = 0; i < sample_count; i++)
            write_le(out + (size_t)i * byte_count, sample_to_int(in[i], byte_count * 8), byte_count);
        return;
    }
    case kSampleFloat32:
        for (int i = 0; i < sample_count; i++) {
            double sample = in[i];
            float value = isnan(sample) ? 0.0f : sample > 1.0 ? 1.0f : sample < -1.0 ? -1.0f : (float)sample;
            memcpy(out + (size_t)i * 4, &value, 4);
        }
        return;
    case kSampleFloat64: memcpy(out, in, (size_t)sample_count * 8); return;
    }
}
