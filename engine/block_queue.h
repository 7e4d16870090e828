// The per-deck queue of ready-to-play blocks of interleaved doubles: the
// deck's feeder thread adds and flushes, the audio thread pops, ungets and
// recycles, the user-interface thread flushes. Blocks are recycled through
// free_blocks, so a queue that runs steadily allocates nothing, and a reused
// block's storage is fitted to what it takes, so that what the blocks hold is
// bounded by the audio queued, whatever the sizes a deck's blocks had.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#include <atomic>

#include "toolkit/base/buffer_list.h"

struct Deck;

// Every allocation of the engine's blocks and buffers, real by default; tests
// swap in counting or failing versions and call engine_memory_restore().
struct EngineMemory {
    void *(*allocate)(size_t byte_count);
    void *(*reallocate)(void *data, size_t byte_count);
    void (*release)(void *data);
};
extern EngineMemory g_engine_memory;
void engine_memory_restore();

// Bytes that grow in steps of 4096 and keep their storage when emptied.
struct GrowableBuffer {
    unsigned char *data; // null until the first growth
    int32_t size;        // bytes in use
    int32_t capacity;    // bytes allocated, a multiple of 4096
};

// Sets size to byte_count, keeping the leading bytes; grows the storage when
// needed, never shrinks it. False (buffer unchanged) when byte_count is
// negative or memory ran out.
bool growable_buffer_resize(GrowableBuffer *buffer, int32_t byte_count);
// Sets size to byte_count, dropping the contents: storage that is too small,
// or more than twice what byte_count needs (its 4096-byte steps, at least
// one), is freed and made anew in those steps, so that a buffer reused for
// less gives back what it once held. False when byte_count is negative or
// memory ran out (the buffer is then empty, with or without its old storage).
bool growable_buffer_refit(GrowableBuffer *buffer, int32_t byte_count);
// Frees the storage; the buffer is then empty.
void growable_buffer_free(GrowableBuffer *buffer);

// What a queued block is: audio, or a mark the feeder leaves where the track
// ended in read-ahead, so that the end takes effect when playback reaches it.
enum SampleBlockMark {
    kBlockAudio = 0,
    kBlockLoopMark = 1, // the track starts over here: the frames after it follow seamlessly
    kBlockStopMark = 2  // the track ends here: nothing follows until the end is handled
};

struct SampleBlock {
    GrowableBuffer samples; // interleaved doubles of the deck's channel count at the device rate
    int32_t read_pos;       // bytes consumed from the front, 0 to samples.size
    // The track positions, in seconds, of the audio the block holds: start_time
    // at its first frame, stream_time after its last (so a backward block runs
    // from the larger to the smaller). The mixer shows the position between
    // the two at read_pos. A mark has no audio: both are its stamp.
    double start_time;
    double stream_time;
    int32_t mark;     // a SampleBlockMark; a mark holds no samples
    int32_t channels; // the interleaving of samples: the deck's channel count when it was added
    bool reverse;     // the direction the track was read in (a mark: of the pass it ends)
    // The queue's flush_count when the block was popped: a block given back
    // after a flush ran meanwhile is recycled instead, so that nothing of
    // the track before an unload, a seek or a hold is heard after it.
    uint32_t popped_at_flush;
    SampleBlock *prev; // links inside queued or free_blocks, so a list step never allocates
    SampleBlock *next;
};

// Unread bytes: size minus read_pos in whole doubles, 0 once read_pos reached the size.
int32_t sample_block_unread_bytes(const SampleBlock *block);

typedef BufferList<SampleBlock> BlockList;

// Lock rule: deck_queue_lock guards queued, free_blocks and the writes of
// queued_bytes, and is the innermost lock of the program: nothing else is
// taken while it is held, and it is held for list steps only (never while
// samples are copied, mixed or decoded).
struct BlockQueue {
    BlockList queued;      // oldest first
    BlockList free_blocks; // emptied blocks for reuse, used from its end
    CRITICAL_SECTION deck_queue_lock;
    // Unread bytes of every block in queued whenever the lock is free.
    // Written under the lock; the feeder reads it without the lock.
    std::atomic<int32_t> queued_bytes;
    // Loop marks in queued (written under the lock): the starts-over already
    // queued but not yet heard, which the feeder counts against repeat.
    std::atomic<int32_t> loop_marks;
    // Set by the audio thread when playback stopped at a mark (under the
    // lock), with end_reverse the direction of the pass that ended there;
    // cleared by the feeder when it handles the end, and by a flush. While it
    // is set nothing is handed out: what follows waits for the feeder.
    std::atomic<bool> end_reached;
    std::atomic<bool> end_reverse;
    uint32_t flush_count; // flushes so far, under the lock; see SampleBlock.popped_at_flush
};

// Every operation works on deck->queue. All but block_queue_push_front take
// and release deck_queue_lock themselves; a caller may already hold it (the
// lock is recursive, for several steps under one hold) and takes no other
// lock while it does.

// Feeder thread. Takes a block of free_blocks whose storage fits
// sample_count doubles, else the last (or a new one), refits its storage to
// them (growable_buffer_refit), appends them, sets its start_time and stream_time
// (the positions of its first frame and after its last), its channels from
// the deck and its direction from the deck's stream, and queues it at the
// end. Returns the block's unread bytes, which are added to queued_bytes.
// The samples are copied outside the lock. 0 and nothing queued when memory
// ran out (a reused block goes back to free_blocks).
int32_t block_queue_add(Deck *deck, const double *samples, int32_t sample_count, double start_time, double stream_time);
// Feeder thread. Queues an empty block carrying mark (kBlockLoopMark or
// kBlockStopMark) stamped with stream_time, for the pass read in direction
// reverse; a loop mark is counted in loop_marks. The block keeps at most
// 8192 bytes of storage. False when memory ran out
// (nothing queued).
bool block_queue_add_mark(Deck *deck, int32_t mark, double stream_time, bool reverse);
// Audio thread, for mixing. Like block_queue_pop, but marks are handled under
// the same hold of the lock and never handed out, and nothing is handed out
// while end_reached is set. A loop mark decides there from repeat: a positive
// one is used up (held to 0..99) and -1 kept, and the blocks after it follow;
// at 0 the track stops there as at a stop mark, and every block after it (the
// passes read beyond it) goes back to free_blocks. A stop clears playing,
// sets end_reached and end_reverse and ends the call with false. Neither
// allocates, and the blocks dropped are list steps only.
bool block_queue_pop_audio(Deck *deck, SampleBlock **out);
// Feeder thread: takes back a stop mark that is still the last queued block
// (the listener has not reached it). False when there is none.
bool block_queue_withdraw_stop_mark(Deck *deck);
// Feeder thread: when the deck's repeat (not -1) is below the loop marks
// still queued, takes back the first loop mark it no longer allows and every
// block after it (the passes it began), so that loop_marks equals repeat;
// *end_time and *reverse get that mark's stamp and direction. False (nothing
// changed) otherwise. Read under the lock, so a mark played at the same
// moment is counted once.
bool block_queue_withdraw_loop_marks(Deck *deck, double *end_time, bool *reverse);
// Audio thread. False (nothing changed) on an empty queue; otherwise removes
// the first block, subtracts its unread bytes from queued_bytes and hands it
// to the caller, who returns it through block_queue_unget or _recycle.
bool block_queue_pop(Deck *deck, SampleBlock **out);
// Puts a popped block back at the front and adds its unread bytes; when the
// queue was flushed since the pop, recycles it instead.
void block_queue_unget(Deck *deck, SampleBlock *block);
// Empties a popped block, keeping its storage, and appends it to free_blocks.
void block_queue_recycle(Deck *deck, SampleBlock *block);
// Moves every queued block, in queue order, to the end of free_blocks, emptied;
// queued_bytes and loop_marks become 0, end_reached false, and a block popped
// before is no longer given back; the deck's read-ahead end is reset (the caller holds the feeder lock, or no
// feeder runs), since whatever the flushed marks stood for is gone.
void block_queue_flush(Deck *deck);
// Inserts the block before the first queued one. The caller holds
// deck_queue_lock and keeps queued_bytes right.
void block_queue_push_front(Deck *deck, SampleBlock *block);

// Frees every block of both lists (storage, then block). Only when no other
// thread uses the queue.
void block_queue_free_blocks(BlockQueue *queue);
