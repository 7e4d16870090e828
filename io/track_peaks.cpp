// Peak collection.
//
// The frame counter runs on across the blocks of 4096 doubles that the stream
// delivers, and so does the channel a block starts with: a block need not
// hold whole frames (three channels do not divide 4096), and a frame split
// between two blocks is still one frame with its channels in place. A partial
// frame at the very end of the file yields nothing, so a file of F whole
// frames yields floor(F / step) pairs.
#include "io/track_peaks.h"

#include <math.h>

#include "fileio/file_reader.h"
#include "io/cache_format.h"
#include "io/cache_stream.h"
#include "io/peak_store.h"

static const int32_t block_sample_count = 4096;

int64_t track_peak_step(double rate) {
    // An audio output that reports 0 Hz (or anything not a rate) would make
    // the integer step 0 and the counter never match.
    if (!(rate > 0.0) || !isfinite(rate) || rate >= 9.2e18)
        return 0;
    int64_t step = (int64_t)rate / 400;
    return step >= 1 ? step : 1;
}

static float peak_value(double x) {
    double a = fabs(x);
    return (float)(a < 1.0 ? a : 1.0);
}

bool compute_track_peaks(PeakStore *store, CacheStream *stream, bool is_deck, int index) {
    int64_t step = track_peak_step(stream->rate);
    int32_t channels = stream->channels;
    if (step < 1 || channels < 1)
        return false;
    int64_t size = stream->reader ? file_reader_get_size(stream->reader) : 0;
    int64_t frames = size / cache_format_bytes_per_sample(stream->sample_format) / channels;
    uint64_t byte_count = 2 * ((uint64_t)(frames / step) + 1) * 4;
    if (!peak_store_reserve(store, byte_count, is_deck, index))
        return false;

    double block[block_sample_count];
    int64_t counter = 0;
    int32_t channel = 0; // channel of the next sample, carried across blocks
    double first = 0.0;  // first channel of the frame being read
    double second = 0.0;
    for (;;) {
        int32_t n = cache_stream_read(stream, block, block_sample_count);
        if (n <= 0)
            break;
        for (int32_t i = 0; i < n; i++) {
            if (channel == 0)
                first = block[i];
            if (channel == 1)
                second = block[i];
            if (++channel < channels)
                continue;
            channel = 0;
            if (counter == step - 1) {
                float a = peak_value(first);
                float b = channels == 1 ? a : peak_value(second);
                peak_store_append(store, a, b, is_deck, index);
                counter = 0;
            } else {
                counter++;
            }
        }
    }
    cache_stream_seek(stream, 0.0);
    return true;
}
