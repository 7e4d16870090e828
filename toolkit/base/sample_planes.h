// Planar sample buffers shared by the resampler's kernels: one plane of
// `capacity` frames per channel, the planes back to back, holding `held`
// frames whose first is stream frame `first`.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

struct SamplePlanes {
    int64_t capacity;
    int64_t held;
    int64_t first;
};

// Makes room for frame_count more frames after the held ones. Frames before
// first_live are dead: they are moved out first when they are at least as
// many as the live ones, so compaction costs O(1) a frame over a stream.
// False (nothing changed but the compaction) when memory ran out.
template <typename T>
bool sample_planes_make_room(T **planes, SamplePlanes *p, int channels, int64_t first_live, int64_t frame_count,
                             int64_t least_capacity) {
    int64_t dead = first_live - p->first;
    if (dead > p->held)
        dead = p->held;
    if (dead > 0 && dead >= p->held - dead) {
        int64_t live = p->held - dead;
        for (int ch = 0; ch < channels; ch++) {
            T *plane = *planes + (size_t)ch * (size_t)p->capacity;
            memmove(plane, plane + dead, sizeof(T) * (size_t)live);
        }
        p->first += dead;
        p->held = live;
    }
    int64_t needed = p->held + frame_count;
    if (needed <= p->capacity)
        return true;
    int64_t capacity = p->capacity * 2;
    if (capacity < needed)
        capacity = needed;
    if (capacity < least_capacity)
        capacity = least_capacity;
    T *grown = (T *)malloc(sizeof(T) * (size_t)capacity * (size_t)channels);
    if (!grown)
        return false;
    for (int ch = 0; ch < channels; ch++)
        memcpy(grown + (size_t)ch * (size_t)capacity, *planes + (size_t)ch * (size_t)p->capacity,
               sizeof(T) * (size_t)p->held);
    free(*planes);
    *planes = grown;
    p->capacity = capacity;
    return true;
}
