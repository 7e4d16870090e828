// The subsystems of one run as one record: the audio output, the peak store,
// the disk I/O manager, the render system, the media library and the library
// search, built by one start function in their start-up order and torn down
// by one stop function in their shutdown order. The program entry builds the
// record before any window and tears it down after the message loop; the
// engine test rig builds the engine part of it through the same two
// functions. Each part is also published in its global (g_audio_streamer,
// g_peak_store, ...) while it exists. User-interface thread only.
#pragma once
#include <windows.h>

#include "engine/render_system.h"
#include "library/library_search.h"
#include "library/media_library.h"

struct AudioStreamer;
struct DiskIoManager;
struct PeakStore;

// Which parts a start builds.
enum SubsystemParts : unsigned {
    kSubsystemAudioOutput = 1u, // the audio output, opened, with the render callback
    kSubsystemEngine = 2u,      // peak store, disk I/O manager, render system with its hooks
    kSubsystemLibrary = 4u,     // media library and library search
    kSubsystemsAll = 7u,
};

struct Subsystems {
    unsigned parts = 0; // what the last start was asked to build
    AudioStreamer *audio_streamer = nullptr;
    PeakStore *peak_store = nullptr;
    DiskIoManager *disk_io_manager = nullptr;
    RenderSystem render_system = {};
    bool render_system_built = false;
    MediaLibrary media_library = {};
    bool media_library_built = false;
    LibrarySearch library_search = {};
    bool library_search_built = false;
};

// Builds the parts asked for in their start-up order: the peak store (the
// waveform view and the disk I/O thread both use it), the audio output
// (opened; a device that does not open is told in a box owned by owner and
// the run goes on), the disk I/O manager, the render system with its
// pre-fill hooks, the render callback, the peak preallocation, the media
// library (opened; its failure text stays in its user_message) and the
// library search. False when an engine part could not be made or the audio
// output was asked for and there is no audio output service (that is told);
// what was built stays for subsystems_stop, which the caller calls in any
// case.
bool subsystems_start(Subsystems *subsystems, unsigned parts, HWND owner);
// Tears down whatever exists, in the shutdown order: the audio output first
// (stopped, then deleted, so that no render callback runs into a half-taken
// engine), the render system, the disk I/O manager, the peak store, the
// library search and the media library. Every global is null afterwards;
// safe after a failed start and on a record never started.
void subsystems_stop(Subsystems *subsystems);

// The name of an audio_device_bit_depth choice: "16-bit" ... "Unknown".
const char *bit_depth_name(int bit_depth);
// The "Audio device error" text for the current device preferences.
void format_device_error(char *text, int byte_count);
