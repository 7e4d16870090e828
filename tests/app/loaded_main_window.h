// The real main window with its twelve slots loaded, for the window tests
// and the repaint benchmark: an audio output that opens and never calls
// back, the feeder threads stopped, and streams, peaks, times and repeat
// counts put into the engine's own records under their locks, so that
// nothing moves unless the caller moves it. User-interface thread.
#pragma once
#include <string>

#include "app/main_window.h"
#include "app/track_panel.h"
#include "engine/deck.h"

struct SlotSetup {
    bool is_deck;
    int index;
    const char *title;
    const char *artist;
    double length_s;
    double position_s;
    int channels;
    float first, second; // peak levels of the two lanes
    bool reverse;
    int repeat;
    const char *time_text;
};

// D1 loud, D2 quiet (Greek title, Japanese artist), D3 mono, D4 six channels
// played backward, S1 under one second, S2 repeating without end (emoji
// title), S3 three times, S4-S7 plain; S8's load waits in the ready map.
extern const SlotSetup kLoadedSlots[11];
extern const int kLoadedSlotCount;
const int kLoadingSampler = 7;

// Opens the main window with everything loaded; data_folder (a Windows
// path ending with a backslash, one of this process's own: vorn.ini and
// vorn.db are kept there) gets the .ini, the library and the cache folder;
// program_folder is where the skin is looked for. Until the close, every box
// the program asks for is printed on stderr and answered OK instead of
// waiting for a click. False when it failed or showed a box meanwhile.
bool loaded_main_window_open(const std::string &data_folder, const std::string &program_folder);
// Exits through the Exit command and frees the record and the registry.
void loaded_main_window_close();

Deck *loaded_deck(bool is_deck, int index);
TrackPanel *loaded_panel(bool is_deck, int index);
HWND loaded_waveform_view();
// Moves every loaded slot's position on by seconds (wrapping at its end)
// with its time text, as the audio thread does while decks play.
void loaded_main_window_advance(double seconds);
