// What changes what a deck plays: attaching a finished load, the feeder's
// render step (2048 frames of the track -> one queued block, with gain and
// pitch/tempo), the end-of-track rule, unloading and seeking. Feeder threads
// (attach, render, unload from the install hooks) and the user-interface
// thread (unload, seek), always under the feeder lock of the deck's group.
#pragma once
#include <stdint.h>

struct CacheStream;
struct Deck;
class PitchShifter;

enum {
    DECK_RENDER_FRAME_COUNT = 2048
}; // frames read by one render step

// Makes the pitch shifter of every attach; create_pitch_shifter by default
// (null when no pitch-shift service exists). Tests put a fake factory here.
extern PitchShifter *(*g_deck_create_pitch_shifter)();

// Feeder thread, inside its pass. The deck takes over stream (it owns it from
// now on); it takes its spare pitch shifter, or makes one when it has none,
// the read-ahead end is reset, channels and length_s are taken from
// the stream, time_text is emptied, shown_position_s 0, halted cleared.
// playing, repeat, the ratios and the queue are left as they are. The caller
// has unloaded a stream the deck held before.
void deck_attach_stream(Deck *deck, CacheStream *stream, bool is_deck, int index);

// Feeder thread, under the group's feeder lock. Reads the next 2048 frames,
// applies the normalisation gain and, unless pitch and tempo are both 1.0,
// the pitch shifter, and queues one block stamped with the track positions
// of the audio it holds (nothing when the shifter gave no output yet): true.
// A repeat lowered below the loop marks queued takes them back first. At the
// end of the track in read-ahead it starts the track over, the shifter
// running on, with a loop mark queued where the pass's output ends (true),
// or queues the shifter's tail and a stop mark, and reads no further until
// playback has reached it (false). The step after playback stopped at a
// mark drops what was read beyond it and stands the track by the
// end-of-track rule. False also when nothing is attached, the deck is
// halted, or a block could not be queued (memory).
bool deck_render_block(Deck *deck);

// Turns the direction of a deck with a stream, under the group's feeder lock
// (user-interface thread). The queued blocks play out first; the shifter's
// tail for what was read before the turn is queued, and reading goes on in
// the new direction from the frame reached, or, while a stop mark waits
// unheard, from the end that was met.
void deck_turn(Deck *deck);

// Takes the deck's feeder lock itself (recursive; none for a deck made
// without one). Halts the deck, deletes the stream (releasing its
// cache file), sets the pitch shifter aside cleared (spare_shifter), flushes the queue and empties time_text
// under one hold of deck_queue_lock; with clear_peaks also clears the slot's
// waveform peaks. playing, length_s, channels, shown_position_s, repeat and
// the ratios keep their values.
void deck_unload(Deck *deck, bool clear_peaks);

// On a deck with a stream: flush, clear halted, turn the stream to reverse
// and seek it to seconds, clear the pitch shifter, so that nothing from
// before the seek is heard after it, and show the position landed on at
// once. Without a stream nothing. The caller holds the group's feeder lock
// (the deck's own feeder_lock, engine/deck.h). The transport moves and turns
// a stream only through this and deck_turn.
void deck_seek(Deck *deck, double seconds, bool reverse);

// The factor the render step multiplies every sample by for the stream's
// loudness record: 1.0 without normalisation or for a positive gain when
// only downward gains apply.
double deck_gain_factor(const CacheStream *stream);
