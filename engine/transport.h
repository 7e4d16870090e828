// Transport operations: what the keys and the load commands do to one deck or
// sampler of g_render_system (start/pause, unload, hold-to-cue, jumps, turns).
// User-interface thread only; each takes the track slot (is_deck, index).
#pragma once

// Every operation does nothing (and the query answers false) when
// g_render_system is null or the slot is outside its lists. All but
// deck_toggle_play and deck_is_playing hold the group's feeder lock from
// first step to last; the caller holds no lock.

// A slot with a stream: playing = not playing and not halted. No feeder lock.
void deck_toggle_play(bool is_deck, int index);
// The slot's playing flag; false for a slot that does not exist.
bool deck_is_playing(bool is_deck, int index);
// A stopped slot with a stream loses its track and its waveform peaks.
void deck_unload_if_stopped(bool is_deck, int index);

// A stopped slot, while no hold is active anywhere: plays from the shown
// position at the preset pitch and tempo ratios (the alt_ variants use the
// alternative presets), forward or backward, until deck_hold_release.
void deck_hold_forward(bool is_deck, int index);
void deck_hold_reverse(bool is_deck, int index);
void deck_hold_alt_forward(bool is_deck, int index);
void deck_hold_alt_reverse(bool is_deck, int index);
// While a hold is active (on any slot): ratios back to 1.0, the slot stops,
// turned forward, standing at the position last shown; the hold ends.
void deck_hold_release(bool is_deck, int index);

// A stopped slot stands at 0, forward.
void deck_to_start(bool is_deck, int index);
// A stopped slot stands at its end, backward, so the next start plays it back.
void deck_to_end(bool is_deck, int index);
// Turns the direction when the shown position is more than one second from
// both ends, also while playing; the audio already queued plays out first.
void deck_toggle_direction(bool is_deck, int index);
