// The four lookups through which the program finds a service: each tries the
// registered services of its type in registry order and returns the first
// object a factory hands back. Any thread; no lock (the registry is read-only
// once the plug-ins are loaded). The caller owns the result: Destroy(1).
#pragma once
#include "plugin_api/audio_streamer.h"
#include "plugin_api/input_source.h"
#include "plugin_api/pitch_shifter.h"
#include "plugin_api/tag_source.h"

// A decoder opened on path (UTF-8, passed on unchanged) by the first "input"
// service that accepts it, or null.
InputSource *open_input_for_file(const char *path);
// Tags loaded from path by the first "tag" service that accepts it, or null.
TagSource *open_tag_for_file(const char *path);
// An object of the first "audio_streamer" service that makes one, or null.
AudioStreamer *create_audio_streamer();
// An object of the first "pitch_shift:soundtouch" service that makes one, or null.
PitchShifter *create_pitch_shifter();
