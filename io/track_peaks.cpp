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
#include <stdlib.h>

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

void track_peak_collector_construct(TrackPeakCollector *collector, double rate, int32_t channels) {
    *collector = TrackPeakCollector{};
    collector->step = track_peak_step(rate);
    collector->channels = channels;
    collector->failed = collector->step < 1 || channels < 1;
}

void track_peak_collector_destroy(TrackPeakCollector *collector) {
    free(collector->values);
    *collector = TrackPeakCollector{};
}

static void collector_push(TrackPeakCollector *collector, float a, float b) {
    if (collector->count + 2 > collector->capacity) {
        uint64_t capacity = collector->capacity ? collector->capacity * 2 : 8192;
        float *grown = (float *)realloc(collector->values, (size_t)capacity * sizeof(float));
        if (!grown) {
            collector->failed = true;
            return;
        }
        collector->values = grown;
        collector->capacity = capacity;
    }
    collector->values[collector->count++] = a;
    collector->values[collector->count++] = b;
}

// The loop over a block, reading only the samples it keeps through
// sample(i): a decoded block, or the file's encoded bytes.
template <typename SampleAt> static void collector_add(TrackPeakCollector *collector, int32_t count, SampleAt sample) {
    if (collector->failed)
        return;
    int32_t channels = collector->channels;
    int64_t step = collector->step;
    for (int32_t i = 0; i < count;) {
        // Only one frame in step is read: whole frames before it are skipped
        // at once, without looking at their samples.
        if (collector->channel == 0 && collector->counter < step - 1) {
            int64_t whole = (count - i) / channels;
            int64_t skip = step - 1 - collector->counter < whole ? step - 1 - collector->counter : whole;
            if (skip > 0) {
                i += (int32_t)(skip * channels);
                collector->counter += skip;
                continue;
            }
        }
        if (collector->channel == 0)
            collector->first = sample(i);
        if (collector->channel == 1)
            collector->second = sample(i);
        i++;
        if (++collector->channel < channels)
            continue;
        collector->channel = 0;
        if (collector->counter == step - 1) {
            float a = peak_value(collector->first);
            float b = channels == 1 ? a : peak_value(collector->second);
            collector_push(collector, a, b);
            collector->counter = 0;
        } else {
            collector->counter++;
        }
    }
}

void track_peak_collector_add(TrackPeakCollector *collector, const double *samples, int32_t count) {
    collector_add(collector, count, [samples](int32_t i) { return samples[i]; });
}

void track_peak_collector_add_encoded(TrackPeakCollector *collector, int code, const unsigned char *bytes,
                                      int32_t count) {
    size_t sample_bytes = (size_t)cache_format_bytes_per_sample(code);
    collector_add(collector, count, [=](int32_t i) {
        double x;
        cache_format_decode(code, bytes + (size_t)i * sample_bytes, 1, &x);
        return x;
    });
}

bool track_peak_collector_store(TrackPeakCollector *collector, PeakStore *store, int64_t frame_count, bool is_deck,
                                int index) {
    if (collector->failed)
        return false;
    uint64_t byte_count = 2 * ((uint64_t)(frame_count / collector->step) + 1) * 4;
    if (!peak_store_reserve(store, byte_count, is_deck, index))
        return false;
    for (uint64_t i = 0; i + 1 < collector->count; i += 2)
        peak_store_append(store, collector->values[i], collector->values[i + 1], is_deck, index);
    return true;
}

bool compute_track_peaks(PeakStore *store, CacheStream *stream, bool is_deck, int index) {
    TrackPeakCollector collector;
    track_peak_collector_construct(&collector, stream->rate, stream->channels);
    int64_t size = stream->reader ? file_reader_get_size(stream->reader) : 0;
    int64_t frames =
        collector.channels > 0 ? size / cache_format_bytes_per_sample(stream->sample_format) / collector.channels : 0;
    double block[block_sample_count];
    for (;;) {
        int32_t n = collector.failed ? 0 : cache_stream_read(stream, block, block_sample_count);
        if (n <= 0)
            break;
        track_peak_collector_add(&collector, block, n);
    }
    bool stored = track_peak_collector_store(&collector, store, frames, is_deck, index);
    track_peak_collector_destroy(&collector);
    cache_stream_seek(stream, 0.0);
    return stored;
}
