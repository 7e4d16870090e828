/*
 * Holds the one audio output pointer that the main window sets and clears.
 */
#include "pluginhost/audio_output.h"

AudioStreamer *g_audio_streamer = nullptr;
