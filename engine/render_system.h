// RenderSystem: the 4 decks and 8 samplers and the two feeder threads that
// keep their block queues filled (the deck feeder for the decks, the sampler
// feeder for the samplers). Built and destroyed by the user-interface thread;
// passes run on the feeder threads; the audio thread reads the lists and
// writes the in-mix counters and the context (engine/mixer.h).
#pragma once
#include <stdint.h>
#include <windows.h>

#include <atomic>

#include "engine/deck.h"
#include "io/track_slots.h"
#include "toolkit/base/worker_threads.h"
#include "plugin_api/render_callback.h"
#include "toolkit/base/utf8_string.h"

// A pre-fill hook: attaches finished loads to the decks of its group at the
// start of every feeder pass (on_decks_prefill / on_samplers_prefill).
typedef void (*DeckPrefillHook)(DeckList *decks);

// Written by the audio thread at every callback.
struct RenderContext {
    RenderBuffer *buffer;
    int32_t sample_count;
    int32_t channel_count;
    Utf8String scratch_text;
};

struct RenderSystem {
    WorkerThreadList deck_feeder_threads; // one entry while the deck feeder runs
    std::atomic<bool> deck_feeder_quit;
    // Recursive; held by the deck feeder for a whole pass (hook and every
    // render step) and by the user-interface thread around every change to a
    // deck's stream, pitch shifter, position or direction. Outermost lock.
    CRITICAL_SECTION deck_feeder_lock;
    WorkerThreadList sampler_feeder_threads;
    std::atomic<bool> sampler_feeder_quit;
    CRITICAL_SECTION sampler_feeder_lock; // the same for the samplers
    bool threads_running;
    // Set once by the user-interface thread while the feeders may run.
    std::atomic<DeckPrefillHook> deck_prefill_hook;
    std::atomic<DeckPrefillHook> sampler_prefill_hook;
    DeckList decks;    // deck 1..4 at 0..3; never changes after construction
    DeckList samplers; // sampler 1..8 at 0..7
    // Non-zero while the audio thread mixes the group; the group's feeder
    // then renders nothing. Changed by the audio thread only.
    std::atomic<int32_t> decks_rendering;
    std::atomic<int32_t> samplers_rendering;
    RenderContext context;
    bool hold_active; // user-interface thread only
    double shift_preset;
    double tempo_preset;
    double alt_shift_preset;
    double alt_tempo_preset;
};

// The one render system of the program; null while it does not exist.
extern RenderSystem *g_render_system;

// Initial values, both locks, the four presets, 4 decks then 8 samplers, and
// starts the feeders (which skip their hooks while those are null). Returns
// system, or null when memory ran out (everything built is undone).
RenderSystem *render_system_construct(RenderSystem *system);
// Stops the feeders when they run, destroys the decks then the samplers,
// frees the context text and deletes the locks. No render callback may run
// (the audio output is gone). Null does nothing.
void render_system_destroy(RenderSystem *system);

// Starts both feeders at the render_system_priority preference. A feeder
// that cannot be started leaves its group without one; nothing is reported.
void render_system_start_threads(RenderSystem *system);
// Asks the deck feeder to end and waits for it, then the sampler feeder.
void render_system_stop_threads(RenderSystem *system);

// The pre-fill hooks the main window installs: they attach the finished
// loads of g_disk_io_manager (install_ready_decks / _samplers; nothing while
// no manager exists).
void on_decks_prefill(DeckList *decks);
void on_samplers_prefill(DeckList *samplers);

// The feeder thread bodies (argument: the RenderSystem); each returns 0.
unsigned __stdcall deck_feeder_thread_proc(void *system);
unsigned __stdcall sampler_feeder_thread_proc(void *system);

// One feeder pass over one group: the hook, then every loaded deck topped up
// to its target_ms of queued audio. The caller holds the group's feeder lock.
void render_fill_decks(RenderSystem *system);
void render_fill_samplers(RenderSystem *system);

// The feeder lock of a track slot's group.
CRITICAL_SECTION *render_system_feeder_lock(RenderSystem *system, bool is_deck);
// User-interface thread: returns once the audio thread is not inside the
// mix of the slot's group (at once when it is not). The caller may hold the
// group's feeder lock, which the audio thread never takes.
void render_system_wait_for_mix(RenderSystem *system, bool is_deck);

// The feeders' sleep between passes, real by default; tests swap in a
// recording version and call render_system_calls_restore(). Thread start and
// priority go through the worker threads' own table (toolkit/worker_threads.h).
struct RenderSystemCalls {
    void (*sleep)(DWORD milliseconds);
};
extern RenderSystemCalls g_render_system_calls;
void render_system_calls_restore();
