// The program's one audio output object, made by the first "audio_streamer"
// service that answers. Set and cleared by the main window on the
// user-interface thread; the rate and channel getters read it from any thread.
#pragma once
#include "plugin_api/audio_streamer.h"

// Null while no audio output object exists.
extern AudioStreamer *g_audio_streamer;
