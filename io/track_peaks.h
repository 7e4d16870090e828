// Peak collection at the end of a load: reads the finished cache file once
// through its stream and keeps one pair of absolute sample values every
// (rate / 400)-th frame in the slot's peak buffer. Disk I/O thread.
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
