// Deck: the one record behind the 4 decks and the 8 samplers: the attached
// track and its pitch shifter, the transport state, the shown time and the
// block queue. Built and destroyed by the user-interface thread; which thread
// may touch which field is written beside the field (map: engine/threads.h).
#pragma once
#include <stdint.h>

#include <atomic>

#include "engine/block_queue.h"

struct CacheStream;
class PitchShifter;

enum {
    DECK_TIME_TEXT_SIZE = 64
}; // at most 63 bytes and the terminator

// Where the render step's read-ahead stands towards the end of the track.
enum DeckEndPhase {
    kDeckEndReading = 0,   // reading on
    kDeckEndStopQueued = 1 // a stop mark is the last block queued; nothing is read until it is handled
};

// A loop point the shifter has not yet given out all of its pass's output
// for: the loop mark goes into the queue once owed_frames more output frames
// are queued, stamped end_s, for the pass read in direction reverse.
struct DeckJoin {
    double owed_frames;
    double end_s;
    bool reverse;
};

enum {
    DECK_MAX_JOINS = 8 // loop points awaiting their mark at once (a pass shorter than the shifter's delay)
};

// The read-ahead end of a track as one record, counted in output frames:
// what the pitch shifter still owes and the loop points whose marks wait
// for it. Only the render step's transition
// (engine/deck_render.cpp) changes it, under the group's feeder lock; a
// flush resets the phase and the joins.
struct DeckEnd {
    int32_t phase;     // a DeckEndPhase
    bool stop_reverse; // the direction of the pass the queued stop mark ends
    double stop_s;     // and the track position it stands at
    // The direction of the input the shifter holds (taken where input is
    // fed), and the output frames it owes before its output reaches the
    // read position: input frames / tempo, less the frames read out, plus
    // its own fixed lag.
    bool shifter_reverse;
    double shifter_owed_frames;
    // Cleared, the shifter is first fed the frames that lead up to the read
    // position (prime_pending until then), and the output those stand for
    // is dropped (discard_frames): its output then begins at the read
    // position with no start of its own, so a hold joins the one before.
    bool prime_pending;
    double discard_frames;
    // The loop points of passes read whose marks are not queued yet, oldest
    // first; the shifter runs on across them.
    DeckJoin joins[DECK_MAX_JOINS];
    int32_t join_count;
};

// The pitch shifter's own fixed lag in output frames, as last measured, and
// the settings it was measured at (engine/deck_render.cpp).
struct DeckShifterLag {
    bool measured;
    double shift;
    double tempo;
    double rate;
    int32_t channels;
    double frames;
};

struct Deck {
    BlockQueue queue;
    GrowableBuffer work_buffer; // the feeder's scratch for one block
    // Set by unload, cleared by attach and seek; the feeder fills no halted
    // deck. Atomic: written by one thread, read by the feeder and audio thread.
    std::atomic<bool> halted;
    int32_t target_ms; // milliseconds the feeder keeps queued, read once at construction
    // stream, pitch_shifter, channels and length_s change only at attach and
    // unload, under the feeder lock of the deck's group; the audio thread never
    // touches stream or pitch_shifter.
    CacheStream *stream; // owned
    double length_s;
    int32_t channels;                    // interleaving of every block
    char time_text[DECK_TIME_TEXT_SIZE]; // guarded by queue.deck_queue_lock
    // Written by the audio thread after each mix: the track position after
    // the last frame heard (a hold starts there, a release stands there);
    // and by a seek (a jump, a hold, a release), which stands the track there.
    std::atomic<double> shown_position_s;
    std::atomic<bool> playing;
    PitchShifter *pitch_shifter; // owned; null without a pitch-shift service
    // Owned: the shifter of the last unload, cleared, which the next attach
    // takes instead of making one, so a deck makes one shifter in its life
    // (each new one costs the allocator all of its buffers).
    PitchShifter *spare_shifter;
    std::atomic<double> shift_ratio;
    std::atomic<double> tempo_ratio;
    bool is_deck; // track slot, set at every attach
    int32_t index;
    std::atomic<int32_t> repeat; // -1 without end, else 0..99 more starts

    // The feeder lock of the deck's group (deck_feeder_lock or
    // sampler_feeder_lock), given by the render system that made the deck;
    // null for a deck made on its own (a test's), which then needs none.
    CRITICAL_SECTION *feeder_lock;
    DeckEnd end;                // the read-ahead end, under the feeder lock
    DeckShifterLag shifter_lag; // under the feeder lock; reset with a new shifter
};

// Sets every field to its initial value (target_ms from the media_buffer_size
// preference, no feeder lock) and creates deck_queue_lock.
void deck_construct(Deck *deck);
// For the checks of what runs under the feeder lock: true when the calling
// thread holds the deck's feeder lock, or the deck has none.
bool deck_feeder_lock_held(const Deck *deck);
// The read-ahead end back at reading a fresh pass (the flush's part; the
// shifter's fields are the render step's).
void deck_end_reset(Deck *deck);
// Deletes the stream, destroys the pitch shifter and the spare one through
// slot 0 with flag 1, frees the work buffer and every block, and deletes the lock. No other
// thread may use the deck any more. Null does nothing.
void deck_destroy(Deck *deck);

// The decks or the samplers of the render system, in track-slot order. Every
// deck in it was made with new and is owned by the list.
struct DeckList {
    Deck **items;
    int32_t count;
    int32_t capacity;
};

// Appends an owned deck. False (list unchanged, deck still the caller's)
// when memory ran out.
bool deck_list_append(DeckList *list, Deck *deck);
// Destroys and deletes every deck, from the last to the first, and leaves the
// list empty without storage.
void deck_list_destroy(DeckList *list);
