// The one load of a track to a slot from any window: the confirmation while
// the slot plays, the window's own choice of file, the unload, the queued
// load and the "Load error" box when it cannot start. User-interface thread.
#pragma once
#include <windows.h>

#include "toolkit/base/utf8_string.h"

// Sets *path to the file to load once the confirmation passed; false stops
// the load with nothing changed (the dialog was cancelled, no row chosen).
typedef bool (*TrackPathChooser)(void *context, HWND owner, bool is_deck, int index, Utf8String *path);

// Asks "D%d/S%d is active..." while the slot plays (No stops), returns at
// once while a load of that slot is pending, then calls choose and loads its
// path; a load that cannot start says so in a box owned by owner.
void track_load_flow_run(HWND owner, bool is_deck, int index, TrackPathChooser choose, void *context);
