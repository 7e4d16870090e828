// The "pitch_shift:soundtouch" object over the SoundTouch library: the
// host's interleaved doubles go in as floats and come out pitch-shifted and
// time-stretched. One object per loaded deck, used by one feeder thread at a
// time (the host holds the deck group's feeder lock); the factory runs on
// any thread.
#pragma once
#include "plugin_api/pitch_shifter.h"

// A new object at ratio 1.0 for pitch and tempo, or null when memory ran out.
PitchShifter *soundtouch_shifter_create();
