// Start-up order: the peak store first (the disk I/O thread writes it and the
// waveform view draws it), then the audio output, which is opened before any
// engine thread starts, then the disk I/O manager, the render system (whose
// feeders attach finished loads through the manager), the render callback,
// and last the library, which shares nothing with the engine. Shutdown
// stops the audio output before anything else and then goes back in reverse,
// so each part is gone only after every thread that used it.
#include "app/subsystems.h"

#include <stdio.h>

#include "engine/mixer.h"
#include "io/disk_io_manager.h"
#include "io/peak_store.h"
#include "plugin_api/audio_streamer.h"
#include "pluginhost/audio_output.h"
#include "pluginhost/service_lookup.h"
#include "prefs/preference_getters.h"
#include "toolkit/base/debug_check.h"
#include "toolkit/base/win32_utf8.h"

const char *bit_depth_name(int bit_depth) {
    switch (bit_depth) {
    case 0: return "16-bit";
    case 1: return "24-bit";
    case 2: return "32-bit";
    case 3: return "32-bit FP";
    }
    return "Unknown";
}

void format_device_error(char *text, int byte_count) {
    snprintf(text, (size_t)byte_count,
             "Vorn cannot open the audio device with the following settings:\n\nAudio bit depth: %s\nAudio sample "
             "rate: %d\nAudio output channels: %d\n\nMake sure that the related settings are correct in Vorn "
             "preferences.",
             bit_depth_name(get_pref_audio_device_bit_depth()), (int)get_pref_audio_device_samplerate(),
             get_pref_audio_device_output_channels());
}

// Obtains and opens the audio output; false when there is no output service.
static bool start_audio_output(Subsystems *subsystems, HWND owner) {
    AudioStreamer *streamer = create_audio_streamer();
    if (!streamer) {
        message_box_utf8(owner, "Vorn cannot find a valid audio system.\nPress OK to close Vorn.", "Audio system error",
                         MB_OK);
        return false;
    }
    subsystems->audio_streamer = streamer;
    g_audio_streamer = streamer;
    if (streamer->Open()) {
        // In WASAPI shared mode the preference getters answer the format
        // the device opened with instead of asking the output object.
        preferences_set_opened_device((int32_t)streamer->GetSampleRate(), streamer->GetChannelCount());
    } else {
        char text[1024];
        format_device_error(text, sizeof text);
        message_box_utf8(owner, text, "Audio device error", MB_OK);
    }
    return true;
}

// Stops the output and deletes it; the global is cleared before the object
// goes, so a getter on another thread finds no output rather than a dead one.
static void stop_audio_output(Subsystems *subsystems) {
    AudioStreamer *streamer = subsystems->audio_streamer;
    if (!streamer)
        return;
    if (streamer->IsOpen())
        streamer->Close();
    g_audio_streamer = nullptr;
    subsystems->audio_streamer = nullptr;
    preferences_clear_opened_device();
    streamer->Destroy(1);
}

static bool start_engine(Subsystems *subsystems) {
    subsystems->disk_io_manager = disk_io_manager_construct();
    g_disk_io_manager = subsystems->disk_io_manager;
    if (!subsystems->disk_io_manager)
        return false;
    subsystems->render_system_built = render_system_construct(&subsystems->render_system) != nullptr;
    if (!subsystems->render_system_built)
        return false;
    subsystems->render_system.deck_prefill_hook.store(on_decks_prefill);
    subsystems->render_system.sampler_prefill_hook.store(on_samplers_prefill);
    g_render_system = &subsystems->render_system;
    return true;
}

static void start_library(Subsystems *subsystems) {
    subsystems->media_library_built = media_library_construct(&subsystems->media_library) != nullptr;
    if (subsystems->media_library_built) {
        g_media_library = &subsystems->media_library;
        media_library_open(); // a failure leaves its text in the library's user_message
    }
    subsystems->library_search_built = library_search_construct(&subsystems->library_search) != nullptr;
    if (subsystems->library_search_built) {
        g_library_search = &subsystems->library_search;
        library_search_open();
    }
}

bool subsystems_start(Subsystems *subsystems, unsigned parts, HWND owner) {
    DEBUG_CHECK(debug_thread_is_ui());
    subsystems->parts = parts;
    bool engine = (parts & kSubsystemEngine) != 0;
    if (engine) {
        subsystems->peak_store = peak_store_construct();
        g_peak_store = subsystems->peak_store;
        if (!subsystems->peak_store)
            return false;
    }
    if ((parts & kSubsystemAudioOutput) && !start_audio_output(subsystems, owner))
        return false;
    if (engine && !start_engine(subsystems))
        return false;
    if (subsystems->audio_streamer)
        subsystems->audio_streamer->SetRenderCallback(on_audio_render);
    double preallocate_s = engine ? get_pref_preallocate_peaks() : 0;
    if (preallocate_s > 0)
        peak_store_preallocate(subsystems->peak_store, preallocate_s);
    if (parts & kSubsystemLibrary)
        start_library(subsystems);
    return true;
}

void subsystems_stop(Subsystems *subsystems) {
    DEBUG_CHECK(debug_thread_is_ui());
    stop_audio_output(subsystems);
    // Each global is cleared once its object is gone, as the threads that
    // read it have stopped by then.
    if (subsystems->render_system_built) {
        render_system_destroy(&subsystems->render_system);
        subsystems->render_system_built = false;
        g_render_system = nullptr;
    }
    disk_io_manager_destroy(subsystems->disk_io_manager);
    subsystems->disk_io_manager = nullptr;
    g_disk_io_manager = nullptr;
    // After the disk I/O and feeder threads that write it are gone.
    peak_store_destroy(subsystems->peak_store);
    subsystems->peak_store = nullptr;
    g_peak_store = nullptr;
    if (subsystems->library_search_built) {
        library_search_destroy(&subsystems->library_search);
        subsystems->library_search_built = false;
        g_library_search = nullptr;
    }
    if (subsystems->media_library_built) {
        media_library_destroy(&subsystems->media_library);
        subsystems->media_library_built = false;
        g_media_library = nullptr;
    }
}
