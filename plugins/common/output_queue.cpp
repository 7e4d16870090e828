// Consumed data is discarded by moving the unread tail to the front once
// half of the queue has been read, so a long file never grows the queue past
// a few refills.
#include "plugins/common/output_queue.h"

#include <string.h>

// Turns the toolkit's byte queue into a queue of doubles: every count is multiplied by
// kSampleBytes on the way in, and the byte count is divided by it on the way out, so a partial
// double in the byte queue is never reported. Reserve and commit pair up so a decoder can write in
// place. Take and take_rest read from the front.
static const int32_t kSampleBytes = (int32_t)sizeof(double);

void output_queue_construct(OutputQueue *queue) {
    byte_queue_construct(queue);
}

void output_queue_destroy(OutputQueue *queue) {
    byte_queue_destroy(queue);
}

int output_queue_available(const OutputQueue *queue) {
    return byte_queue_available(queue) / kSampleBytes;
}

double *output_queue_reserve(OutputQueue *queue, int sample_count) {
    // The bound is checked before multiplying, so sample_count * kSampleBytes can neither overflow
    // int nor pass kByteQueueMaxBytes. A negative count also gets null.
    if (sample_count < 0 || sample_count > kByteQueueMaxBytes / kSampleBytes)
        return nullptr;
    return (double *)byte_queue_reserve(queue, sample_count * kSampleBytes);
}

void output_queue_commit(OutputQueue *queue, int sample_count) {
    byte_queue_commit(queue, sample_count * kSampleBytes);
}

double *output_queue_front(const OutputQueue *queue) {
    return (double *)byte_queue_front(queue);
}

bool output_queue_append(OutputQueue *queue, const double *samples, int sample_count) {
    if (sample_count <= 0)
        return true;
    if (sample_count > kByteQueueMaxBytes / kSampleBytes)
        return false;
    return byte_queue_append(queue, samples, sample_count * kSampleBytes);
}

void output_queue_take(OutputQueue *queue, double *out, int sample_count) {
    if (sample_count <= 0)
        return;
    memcpy(out, byte_queue_front(queue), (size_t)sample_count * sizeof(double));
    byte_queue_take(queue, sample_count * kSampleBytes);
    // Compaction can move the unread doubles, so a pointer that output_queue_front returned before
    // this call must not be used after it.
    byte_queue_compact(queue);
}

int output_queue_take_rest(OutputQueue *queue, double *out) {
    int sample_count = output_queue_available(queue);
    if (sample_count > 0)
        memcpy(out, byte_queue_front(queue), (size_t)sample_count * sizeof(double));
    byte_queue_clear(queue);
    return sample_count;
}
