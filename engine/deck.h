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
    int32_t channels;                     // interleaving of every block
    char time_text[DECK_TIME_TEXT_SIZE];  // guarded by queue.deck_queue_lock
    std::atomic<double> shown_position_s; // written by the audio thread
    std::atomic<bool> playing;
    PitchShifter *pitch_shifter; // owned; null without a pitch-shift service
    std::atomic<double> shift_ratio;
    std::atomic<double> tempo_ratio;
    bool is_deck; // track slot, set at every attach
    int32_t index;
    std::atomic<int32_t> repeat; // -1 without end, else 0..99 more starts

    // Read-ahead state of the render step, under the group's feeder lock.
    // end_queued: a stop mark is queued (or was just played); nothing more is
    // read until playback reaches it and the end is handled. end_reverse: the
    // direction in which that read reached the end. loop_without_audio: a
    // loop mark is the last thing queued, so an empty track does not queue
    // marks without end.
    // loop_reverse: the direction of the last loop mark queued.
    bool end_queued;
    bool end_reverse;
    bool loop_without_audio;
    bool loop_reverse;
    // The pitch shifter's direction and the output frames it still owes for
    // the input it took (input frames / tempo, less the frames read out),
    // which the end of the track drains.
    bool shifter_reverse;
    double shifter_owed_frames;
};

// Sets every field to its initial value (target_ms from the media_buffer_size
// preference) and creates deck_queue_lock.
void deck_construct(Deck *deck);
// Deletes the stream, destroys the pitch shifter through its slot 0 with flag
// 1, frees the work buffer and every block, and deletes the lock. No other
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
