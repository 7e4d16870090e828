// Consumed data is discarded by moving the unread tail to the front once
// half of the queue has been read, so a long file never grows the queue past
// a few refills.
#include "plugins/common/output_queue.h"

#include <stdlib.h>
#include <string.h>

static const int32_t kGrowthStepBytes = 4096;

void output_queue_construct(OutputQueue *queue) {
    queue->data = nullptr;
    queue->size_bytes = 0;
    queue->capacity_bytes = 0;
    queue->read_offset_bytes = 0;
}

void output_queue_destroy(OutputQueue *queue) {
    free(queue->data);
    output_queue_construct(queue);
}

int output_queue_available(const OutputQueue *queue) {
    return (queue->size_bytes - queue->read_offset_bytes) / (int32_t)sizeof(double);
}

double *output_queue_reserve(OutputQueue *queue, int sample_count) {
    if (sample_count < 0)
        return nullptr;
    if (queue->read_offset_bytes >= queue->size_bytes) {
        queue->size_bytes = 0;
        queue->read_offset_bytes = 0;
    }
    int64_t needed = (int64_t)queue->size_bytes + (int64_t)sample_count * (int64_t)sizeof(double);
    if (needed > 0x7FFFFFFF - kGrowthStepBytes)
        return nullptr;
    if (needed > queue->capacity_bytes || !queue->data) {
        int64_t rounded = (needed + kGrowthStepBytes - 1) / kGrowthStepBytes * kGrowthStepBytes;
        int32_t capacity = (int32_t)(rounded > 0 ? rounded : kGrowthStepBytes);
        unsigned char *data = (unsigned char *)realloc(queue->data, (size_t)capacity);
        if (!data)
            return nullptr;
        queue->data = data;
        queue->capacity_bytes = capacity;
    }
    return (double *)(queue->data + queue->size_bytes);
}

void output_queue_commit(OutputQueue *queue, int sample_count) {
    queue->size_bytes += sample_count * (int32_t)sizeof(double);
}

bool output_queue_append(OutputQueue *queue, const double *samples, int sample_count) {
    if (sample_count <= 0)
        return true;
    double *end = output_queue_reserve(queue, sample_count);
    if (!end)
        return false;
    memcpy(end, samples, (size_t)sample_count * sizeof(double));
    output_queue_commit(queue, sample_count);
    return true;
}

void output_queue_take(OutputQueue *queue, double *out, int sample_count) {
    if (sample_count <= 0)
        return;
    int32_t byte_count = sample_count * (int32_t)sizeof(double);
    memcpy(out, queue->data + queue->read_offset_bytes, (size_t)byte_count);
    queue->read_offset_bytes += byte_count;
    if (queue->read_offset_bytes >= queue->size_bytes / 2) {
        int32_t unread = queue->size_bytes - queue->read_offset_bytes;
        memmove(queue->data, queue->data + queue->read_offset_bytes, (size_t)unread);
        queue->size_bytes = unread;
        queue->read_offset_bytes = 0;
    }
}

int output_queue_take_rest(OutputQueue *queue, double *out) {
    int sample_count = output_queue_available(queue);
    if (sample_count > 0)
        memcpy(out, queue->data + queue->read_offset_bytes, (size_t)sample_count * sizeof(double));
    queue->size_bytes = 0;
    queue->read_offset_bytes = 0;
    return sample_count;
}
