// Peak collection: one pair of absolute sample values every (rate / 400)-th
// frame of the cache file, in the slot's peak buffer. A load that writes its
// cache file collects them from the blocks as they are written (the values
// the file holds), one that reuses a file reads it once through its stream.
// Disk I/O thread.
#pragma once
#include <stdint.h>

struct CacheStream;
struct PeakStore;

// Frames per stored pair: trunc(rate) / 400 in integer arithmetic (110 at
// 44100 Hz, 120 at 48000 Hz), at least 1. 0 when the rate is not a positive
// finite number: no peaks can be taken.
int64_t track_peak_step(double rate);

// Reserves room for every pair the file yields and one more, then reads the
// stream from its start and appends the first two channels of frames
// step - 1, 2 x step - 1, ... (one frame of every step, not a maximum), each
// |x| capped at 1.0. Leaves the stream at its start. False when the slot's
// storage cannot be reserved or the stream has no usable rate or channel
// count; the caller then drops the load. The buffer stays hidden.
bool compute_track_peaks(PeakStore *store, CacheStream *stream, bool is_deck, int index);

// The pairs of one track collected block by block, before the slot's buffer
// is reserved (its size is known only at the end). The frame counter and the
// channel a block starts with run on across blocks, so blocks need not hold
// whole frames.
struct TrackPeakCollector {
    int64_t step;     // frames per pair; 0: nothing is collected
    int32_t channels; // of the track
    int64_t counter;  // frames since the last pair
    int32_t channel;  // channel of the next sample
    double first;     // first and second channel of the frame being read
    double second;
    float *values; // pairs collected so far
    uint64_t count;
    uint64_t capacity;
    bool failed; // memory ran out: finishing fails
};

// A collector for a track of channels at rate (failed when no pair could be taken).
void track_peak_collector_construct(TrackPeakCollector *collector, double rate, int32_t channels);
void track_peak_collector_destroy(TrackPeakCollector *collector);
// Takes count samples, as the cache file holds them, in track order.
void track_peak_collector_add(TrackPeakCollector *collector, const double *samples, int32_t count);
// The same from count samples in cache format code, as the file holds them:
// only the samples kept are decoded.
void track_peak_collector_add_encoded(TrackPeakCollector *collector, int code, const unsigned char *bytes,
                                      int32_t count);
// Reserves the slot's storage for a file of frame_count frames as
// compute_track_peaks does and stores every pair collected; the buffer stays
// hidden. False when collection failed or the storage cannot be reserved.
bool track_peak_collector_store(TrackPeakCollector *collector, PeakStore *store, int64_t frame_count, bool is_deck,
                                int index);
