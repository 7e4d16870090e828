// The FIFO between a decoder's refills and its Read: interleaved doubles at
// the device rate, counted in doubles over the toolkit's byte queue. Owned by
// one decoder, so by one thread at a time.
#pragma once
#include <stdint.h>

#include "toolkit/base/byte_queue.h"

typedef ByteQueue OutputQueue;

void output_queue_construct(OutputQueue *queue);
void output_queue_destroy(OutputQueue *queue);

// Whole doubles after the read offset.
int output_queue_available(const OutputQueue *queue);

// Adds sample_count doubles at the end; a queue read to its end is emptied
// first. False when memory ran out or the queue would pass 2 GB (nothing
// added).
bool output_queue_append(OutputQueue *queue, const double *samples, int sample_count);

// Room for sample_count more doubles at the end, for a decoder to write into
// directly (a queue read to its end is emptied first); output_queue_commit
// then adds what was written. Null when memory ran out.
double *output_queue_reserve(OutputQueue *queue, int sample_count);
void output_queue_commit(OutputQueue *queue, int sample_count);

// The first unread double (valid for output_queue_available doubles).
double *output_queue_front(const OutputQueue *queue);

// Copies sample_count doubles (at most output_queue_available) to out and
// advances the read offset; once half the queue has been read, the unread
// part moves to the front.
void output_queue_take(OutputQueue *queue, double *out, int sample_count);

// Copies everything unread to out and empties the queue; returns the count.
int output_queue_take_rest(OutputQueue *queue, double *out);
