#include "engine/block_queue.h"

#include <stdlib.h>
#include <string.h>

#include "engine/deck.h"
#include "engine/engine_checks.h"
#include "io/cache_stream.h"

/*
** A block is always in exactly one place: queued, free_blocks, or the hands
** of the one thread that popped or is filling it. Moving a block between the
** lists only relinks its prev/next pointers, so the audio thread's steps (pop,
** unget, recycle) never allocate or free; only block_queue_add allocates, and
** only while the number of blocks or their size still grows.
**
** block_queue_add takes its block out of free_blocks under the lock, fills it
** with the lock released (the block belongs to the adding thread meanwhile),
** and takes the lock again to queue it.
**
** Block sizes vary with the pitch shifter: at tempo 0.5 a render step queues
** 4096 frames (64 KB in stereo), at tempo 4.0 only 512, so four times the
** blocks of an unshifted deck stand for the same queued audio. A block that
** kept the largest storage it ever had would make the memory of a deck's
** blocks the count of its smallest blocks times the size of its largest
** (about 6 MB a slot at 1 s of read-ahead). So an add takes a free block
** whose storage fits what it takes (at least that, at most twice its 4096-byte
** steps), and when none does it makes the storage of the last one anew at
** that size, freed first, so that the new storage can take the old one's
** place. A block then holds at most twice its audio, or 8 KB (a mark: no
** more than 8 KB), and a deck whose blocks keep their sizes allocates nothing.
*/

EngineMemory g_engine_memory = {malloc, realloc, free};

void engine_memory_restore() {
    g_engine_memory.allocate = malloc;
    g_engine_memory.reallocate = realloc;
    g_engine_memory.release = free;
}

// The storage byte_count needs: its 4096-byte steps, at least one.
static int64_t storage_needed(int32_t byte_count) {
    int64_t needed = ((int64_t)byte_count + 4095) / 4096 * 4096;
    return needed < 4096 ? 4096 : needed;
}

bool growable_buffer_resize(GrowableBuffer *buffer, int32_t byte_count) {
    if (byte_count < 0)
        return false;
    if (byte_count > buffer->capacity) {
        DEBUG_CHECK(!debug_thread_is_realtime()); // the audio thread never allocates
        // Steps of 4096 bytes; the largest int32 multiple of 4096 caps it.
        int64_t capacity = storage_needed(byte_count);
        if (capacity > INT32_MAX)
            return false;
        unsigned char *data = (unsigned char *)g_engine_memory.reallocate(buffer->data, (size_t)capacity);
        if (!data)
            return false;
        buffer->data = data;
        buffer->capacity = (int32_t)capacity;
    }
    buffer->size = byte_count;
    return true;
}

// True when storage of capacity bytes holds byte_count and is not more than
// twice what it needs, so that growable_buffer_refit keeps it.
static bool storage_fits(int32_t capacity, int32_t byte_count) {
    return capacity >= byte_count && (int64_t)capacity <= 2 * storage_needed(byte_count);
}

bool growable_buffer_refit(GrowableBuffer *buffer, int32_t byte_count) {
    if (byte_count < 0)
        return false;
    // Released before the new storage is asked for, so that it can take the
    // place the old one leaves.
    if (!storage_fits(buffer->capacity, byte_count))
        growable_buffer_free(buffer);
    return growable_buffer_resize(buffer, byte_count);
}

void growable_buffer_free(GrowableBuffer *buffer) {
    DEBUG_CHECK(!debug_thread_is_realtime());
    if (buffer->data)
        g_engine_memory.release(buffer->data);
    buffer->data = nullptr;
    buffer->size = 0;
    buffer->capacity = 0;
}

int32_t sample_block_unread_bytes(const SampleBlock *block) {
    if (block->read_pos >= block->samples.size)
        return 0;
    return (block->samples.size - block->read_pos) & ~7;
}

static void block_empty(SampleBlock *block) {
    block->read_pos = 0;
    block->samples.size = 0;
    block->mark = kBlockAudio;
}

// Free blocks looked at for one whose storage fits: a few list steps under
// the lock, however long free_blocks grew.
static const int kFitLookups = 32;

// A block of free_blocks for byte_count bytes, taken out under the lock:
// among the last kFitLookups the one nearest the end whose storage fits, so
// that the blocks of each size a deck queues are reused for that size and
// storage is made anew only when the free blocks hold none; else the last.
// Null when there is none.
static SampleBlock *take_free_block(BlockQueue *queue, int32_t byte_count) {
    EnterCriticalSection(&queue->deck_queue_lock);
    SampleBlock *block = queue->free_blocks.last;
    SampleBlock *candidate = block;
    for (int looked = 0; candidate && looked < kFitLookups; looked++, candidate = candidate->prev)
        if (storage_fits(candidate->samples.capacity, byte_count)) {
            block = candidate;
            break;
        }
    if (block)
        buffer_list_remove(&queue->free_blocks, block);
    LeaveCriticalSection(&queue->deck_queue_lock);
    return block;
}

int32_t block_queue_add(Deck *deck, const double *samples, int32_t sample_count, double start_time,
                        double stream_time) {
    DEBUG_CHECK(!debug_thread_is_realtime());
    BlockQueue *queue = &deck->queue;
    int64_t byte_count = (int64_t)sample_count * 8;
    SampleBlock *block = take_free_block(queue, byte_count >= 0 && byte_count <= INT32_MAX ? (int32_t)byte_count : 0);
    bool reused = block != nullptr;
    if (!block) {
        block = (SampleBlock *)g_engine_memory.allocate(sizeof(SampleBlock));
        if (!block)
            return 0;
        memset(block, 0, sizeof *block);
    }
    if (block->read_pos >= block->samples.size)
        block_empty(block);

    int32_t old_size = block->samples.size;
    int64_t new_size = (int64_t)old_size + (int64_t)sample_count * 8;
    bool sized = sample_count >= 0 && new_size <= INT32_MAX &&
                 (old_size == 0 ? growable_buffer_refit(&block->samples, (int32_t)new_size)
                                : growable_buffer_resize(&block->samples, (int32_t)new_size));
    if (!sized) {
        if (reused) {
            EnterCriticalSection(&queue->deck_queue_lock);
            buffer_list_append(&queue->free_blocks, block);
            LeaveCriticalSection(&queue->deck_queue_lock);
        } else {
            growable_buffer_free(&block->samples);
            g_engine_memory.release(block);
        }
        return 0;
    }
    if (sample_count > 0)
        memcpy(block->samples.data + old_size, samples, (size_t)sample_count * 8);
    if (old_size == 0)
        block->start_time = start_time;
    block->stream_time = stream_time;
    block->channels = deck->channels;
    block->reverse = deck->stream && deck->stream->reverse;
    int32_t added = sample_block_unread_bytes(block);

    EnterCriticalSection(&queue->deck_queue_lock);
    buffer_list_append(&queue->queued, block);
    queue->queued_bytes.store(queue->queued_bytes.load(std::memory_order_relaxed) + added);
    LeaveCriticalSection(&queue->deck_queue_lock);
    return added;
}

// The end of a pop, with deck_queue_lock held: a block taken out of queued
// (or none) has its bytes counted off, the lock is left and the block handed
// out. False when there was none.
static bool pop_hand_out(BlockQueue *queue, SampleBlock *block, SampleBlock **out) {
    if (block) {
        queue->queued_bytes.store(queue->queued_bytes.load(std::memory_order_relaxed) -
                                  sample_block_unread_bytes(block));
        block->popped_at_flush = queue->flush_count;
    }
    LeaveCriticalSection(&queue->deck_queue_lock);
    if (!block)
        return false;
    *out = block;
    return true;
}

bool block_queue_pop(Deck *deck, SampleBlock **out) {
    BlockQueue *queue = &deck->queue;
    EnterCriticalSection(&queue->deck_queue_lock);
    return pop_hand_out(queue, buffer_list_remove_first(&queue->queued), out);
}

void block_queue_push_front(Deck *deck, SampleBlock *block) {
    buffer_list_prepend(&deck->queue.queued, block);
}

void block_queue_unget(Deck *deck, SampleBlock *block) {
    BlockQueue *queue = &deck->queue;
    EnterCriticalSection(&queue->deck_queue_lock);
    if (block->popped_at_flush != queue->flush_count) {
        // Flushed while the block was out: its rest belongs to what went.
        block_empty(block);
        buffer_list_append(&queue->free_blocks, block);
    } else {
        queue->queued_bytes.store(queue->queued_bytes.load(std::memory_order_relaxed) +
                                  sample_block_unread_bytes(block));
        block_queue_push_front(deck, block);
    }
    LeaveCriticalSection(&queue->deck_queue_lock);
}

void block_queue_recycle(Deck *deck, SampleBlock *block) {
    BlockQueue *queue = &deck->queue;
    block_empty(block);
    EnterCriticalSection(&queue->deck_queue_lock);
    buffer_list_append(&queue->free_blocks, block);
    LeaveCriticalSection(&queue->deck_queue_lock);
}

// Every queued block, in queue order, to the end of free_blocks, emptied, and
// the counts of the queue to 0; list steps only. The caller holds the lock.
static void queue_drop_all(BlockQueue *queue) {
    while (SampleBlock *block = buffer_list_remove_first(&queue->queued)) {
        block_empty(block);
        buffer_list_append(&queue->free_blocks, block);
    }
    queue->queued_bytes.store(0);
    queue->loop_marks.store(0);
}

void block_queue_flush(Deck *deck) {
    BlockQueue *queue = &deck->queue;
    EnterCriticalSection(&queue->deck_queue_lock);
    queue_drop_all(queue);
    queue->end_reached.store(false);
    queue->flush_count++;
    LeaveCriticalSection(&queue->deck_queue_lock);
    deck_end_reset(deck);
}

bool block_queue_add_mark(Deck *deck, int32_t mark, double stream_time, bool reverse) {
    DEBUG_CHECK(!debug_thread_is_realtime());
    BlockQueue *queue = &deck->queue;
    SampleBlock *block = take_free_block(queue, 0);
    if (!block) {
        block = (SampleBlock *)g_engine_memory.allocate(sizeof(SampleBlock));
        if (!block)
            return false;
        memset(block, 0, sizeof *block);
    }
    block_empty(block);
    // A mark holds no samples: storage beyond what none needs is given back
    // (refit to 0 bytes never allocates, so it cannot fail).
    growable_buffer_refit(&block->samples, 0);
    block->mark = mark;
    block->start_time = stream_time;
    block->stream_time = stream_time;
    block->reverse = reverse;
    EnterCriticalSection(&queue->deck_queue_lock);
    buffer_list_append(&queue->queued, block);
    if (mark == kBlockLoopMark)
        queue->loop_marks.store(queue->loop_marks.load(std::memory_order_relaxed) + 1);
    LeaveCriticalSection(&queue->deck_queue_lock);
    return true;
}

// Playback at a loop mark: true when the track starts over, using up one
// positive repeat (held to 0..99; -1, without end, stays), false at 0 (it
// stops there). A compare-exchange, since the user-interface thread may set
// repeat at the same moment: the count that decides is the one shown.
static bool repeat_take_one(std::atomic<int32_t> *repeat) {
    int32_t value = repeat->load();
    while (value > 0) {
        int32_t left = value - 1 > 99 ? 99 : value - 1;
        if (repeat->compare_exchange_weak(value, left))
            return true;
    }
    return value < 0;
}

// Playback stops at mark (already out of queued), with the lock held:
// everything queued after it is dropped, and the feeder is told where the
// end was met. Under the lock, so that a flush (a seek, a hold) that follows
// cannot be undone by this stop.
static void queue_stop_at(Deck *deck, const SampleBlock *mark) {
    BlockQueue *queue = &deck->queue;
    queue_drop_all(queue);
    deck->playing.store(false);
    queue->end_reverse.store(mark->reverse);
    queue->end_reached.store(true);
}

bool block_queue_pop_audio(Deck *deck, SampleBlock **out) {
    BlockQueue *queue = &deck->queue;
    EnterCriticalSection(&queue->deck_queue_lock);
    SampleBlock *block = nullptr;
    while (!queue->end_reached.load() && (block = buffer_list_remove_first(&queue->queued)) &&
           block->mark != kBlockAudio) {
        bool stop = block->mark == kBlockStopMark;
        if (!stop) {
            DEBUG_CHECK(queue->loop_marks.load(std::memory_order_relaxed) >= 1); // counts never below zero
            queue->loop_marks.store(queue->loop_marks.load(std::memory_order_relaxed) - 1);
            stop = !repeat_take_one(&deck->repeat);
        }
        if (stop)
            queue_stop_at(deck, block);
        block_empty(block);
        buffer_list_append(&queue->free_blocks, block);
        block = nullptr;
    }
    return pop_hand_out(queue, block, out);
}

bool block_queue_withdraw_stop_mark(Deck *deck) {
    BlockQueue *queue = &deck->queue;
    EnterCriticalSection(&queue->deck_queue_lock);
    SampleBlock *last = queue->queued.last;
    bool withdrawn = last && last->mark == kBlockStopMark;
    if (withdrawn) {
        buffer_list_remove(&queue->queued, last);
        block_empty(last);
        buffer_list_append(&queue->free_blocks, last);
    }
    LeaveCriticalSection(&queue->deck_queue_lock);
    return withdrawn;
}

bool block_queue_withdraw_loop_marks(Deck *deck, double *end_time, bool *reverse) {
    BlockQueue *queue = &deck->queue;
    EnterCriticalSection(&queue->deck_queue_lock);
    int32_t repeat = deck->repeat.load();
    int32_t marks = queue->loop_marks.load(std::memory_order_relaxed);
    bool withdrawn = repeat >= 0 && marks > repeat;
    if (withdrawn) {
        // The (repeat + 1)-th loop mark from the front is the first one too many.
        SampleBlock *block = queue->queued.first;
        for (int32_t seen = 0; block; block = block->next)
            if (block->mark == kBlockLoopMark && ++seen > repeat)
                break;
        DEBUG_CHECK(block != nullptr); // loop_marks counts the marks queued
        if (block) {
            *end_time = block->stream_time;
            *reverse = block->reverse;
        }
        while (block) {
            SampleBlock *next = block->next;
            queue->queued_bytes.store(queue->queued_bytes.load(std::memory_order_relaxed) -
                                      sample_block_unread_bytes(block));
            buffer_list_remove(&queue->queued, block);
            block_empty(block);
            buffer_list_append(&queue->free_blocks, block);
            block = next;
        }
        queue->loop_marks.store(repeat);
    }
    LeaveCriticalSection(&queue->deck_queue_lock);
    return withdrawn;
}

static void list_free(BlockList *list) {
    while (SampleBlock *block = buffer_list_remove_first(list)) {
        growable_buffer_free(&block->samples);
        g_engine_memory.release(block);
    }
}

void block_queue_free_blocks(BlockQueue *queue) {
    list_free(&queue->queued);
    list_free(&queue->free_blocks);
    queue->queued_bytes.store(0);
    queue->loop_marks.store(0);
    queue->end_reached.store(false);
}
