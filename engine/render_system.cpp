#include "engine/render_system.h"

#include "engine/mixer.h"
#include "engine/engine_checks.h"

#include <objbase.h>

#include <new>

#include "engine/deck_render.h"
#include "engine/track_install.h"
#include "prefs/preference_getters.h"

/*
** Two feeder threads, one per group (decks, samplers). Each pass holds the
** group's feeder lock from the pre-fill hook to the last render step, so the
** user-interface thread, which takes the same lock around every change of a
** stream, pitch shifter, position or direction, never sees a half-done step.
** A deck is topped up block by block until target_ms of audio is queued; the
** last block may overshoot by one block. While the audio thread mixes the
** group (its in-mix counter is non-zero) the pass renders nothing more.
**
** The quit flags are cleared only before a thread is created, so a stop that
** comes before the thread's first pass is not lost.
*/

RenderSystem *g_render_system = nullptr;

static void real_sleep(DWORD milliseconds) {
    Sleep(milliseconds);
}

static const RenderSystemCalls kRealCalls = {real_sleep};

RenderSystemCalls g_render_system_calls = kRealCalls;

void render_system_calls_restore() {
    g_render_system_calls = kRealCalls;
}

// Each deck is given its group's feeder lock, which its unload and its
// render step's checks use.
static bool render_system_add_decks(DeckList *list, int count, CRITICAL_SECTION *feeder_lock) {
    for (int i = 0; i < count; i++) {
        Deck *deck = new (std::nothrow) Deck;
        if (!deck)
            return false;
        deck_construct(deck);
        deck->feeder_lock = feeder_lock;
        if (!deck_list_append(list, deck)) {
            deck_destroy(deck);
            delete deck;
            return false;
        }
    }
    return true;
}

RenderSystem *render_system_construct(RenderSystem *system) {
    system->deck_feeder_threads = WorkerThreadList{};
    system->deck_feeder_quit.store(false);
    InitializeCriticalSection(&system->deck_feeder_lock);
    system->sampler_feeder_threads = WorkerThreadList{};
    system->sampler_feeder_quit.store(false);
    InitializeCriticalSection(&system->sampler_feeder_lock);
    system->threads_running = false;
    system->deck_prefill_hook.store(nullptr);
    system->sampler_prefill_hook.store(nullptr);
    system->decks = DeckList{};
    system->samplers = DeckList{};
    system->decks_rendering.store(0);
    system->samplers_rendering.store(0);
    system->context.buffer = nullptr;
    system->context.sample_count = 0;
    system->context.channel_count = 0;
    utf8_string_construct(&system->context.scratch_text);
    // Grown here, on the constructing thread, so that the audio thread never
    // has to grow it.
    if (!render_context_reserve_text(&system->context)) {
        render_system_destroy(system);
        return nullptr;
    }
    system->hold_active = false;
    system->shift_preset = get_pref_shift();
    system->tempo_preset = get_pref_tempo();
    system->alt_shift_preset = get_pref_alt_shift();
    system->alt_tempo_preset = get_pref_alt_tempo();
    if (!render_system_add_decks(&system->decks, kDeckCount, &system->deck_feeder_lock) ||
        !render_system_add_decks(&system->samplers, kSamplerCount, &system->sampler_feeder_lock)) {
        render_system_destroy(system);
        return nullptr;
    }
    render_system_start_threads(system);
    return system;
}

void render_system_destroy(RenderSystem *system) {
    if (!system)
        return;
    if (system->threads_running)
        render_system_stop_threads(system);
    deck_list_destroy(&system->decks);
    deck_list_destroy(&system->samplers);
    utf8_string_destroy(&system->context.scratch_text);
    DeleteCriticalSection(&system->deck_feeder_lock);
    DeleteCriticalSection(&system->sampler_feeder_lock);
}

void render_system_start_threads(RenderSystem *system) {
    int priority = get_pref_render_system_priority();
    // A feeder that cannot be started leaves its group without one.
    worker_thread_start(&system->deck_feeder_threads, &system->deck_feeder_quit, deck_feeder_thread_proc, system,
                        priority);
    worker_thread_start(&system->sampler_feeder_threads, &system->sampler_feeder_quit, sampler_feeder_thread_proc,
                        system, priority);
    system->threads_running = true;
}

void render_system_stop_threads(RenderSystem *system) {
    worker_thread_stop(&system->deck_feeder_threads, &system->deck_feeder_quit);
    worker_thread_stop(&system->sampler_feeder_threads, &system->sampler_feeder_quit);
    system->threads_running = false;
}

void on_decks_prefill(DeckList *decks) {
    install_ready_decks(decks);
}

void on_samplers_prefill(DeckList *samplers) {
    install_ready_samplers(samplers);
}

CRITICAL_SECTION *render_system_feeder_lock(RenderSystem *system, bool is_deck) {
    return is_deck ? &system->deck_feeder_lock : &system->sampler_feeder_lock;
}

void render_system_wait_for_mix(RenderSystem *system, bool is_deck) {
    std::atomic<int32_t> *rendering = is_deck ? &system->decks_rendering : &system->samplers_rendering;
    // One group's mix is list steps and additions: a yield or two at most.
    while (rendering->load() != 0)
        Sleep(0);
}

// Tops up every loaded deck of one group; see the notes at the top.
static void render_fill_group(std::atomic<DeckPrefillHook> *hook_field, DeckList *list,
                              std::atomic<int32_t> *rendering) {
    DeckPrefillHook hook = hook_field->load();
    if (hook)
        hook(list);
    // A step may queue nothing (a pitch shifter that still gathers input), so
    // the steps of one deck in one pass are bounded: 64 steps of 2048 frames
    // fill even 1000 ms at tempo 8 within a few passes.
    const int kMaxStepsPerPass = 64;
    for (int32_t i = 0; i < list->count; i++) {
        Deck *deck = list->items[i];
        for (int step = 0; step < kMaxStepsPerPass && deck->stream && !deck->halted.load(); step++) {
            double rate = get_pref_audio_device_samplerate();
            double queued_ms = (double)deck->queue.queued_bytes.load() / ((double)deck->channels * rate * 8.0) * 1000.0;
            // Without channels nothing is ever queued (0 / 0): the render step
            // meets the end-of-track rule. Beyond int32 counts as full.
            if (queued_ms != queued_ms)
                queued_ms = 0.0;
            if (queued_ms >= 2147483647.0 || (int32_t)queued_ms >= deck->target_ms)
                break;
            if (rendering->load() != 0)
                break;
            if (!deck_render_block(deck))
                break;
        }
    }
}

void render_fill_decks(RenderSystem *system) {
    render_fill_group(&system->deck_prefill_hook, &system->decks, &system->decks_rendering);
}

void render_fill_samplers(RenderSystem *system) {
    render_fill_group(&system->sampler_prefill_hook, &system->samplers, &system->samplers_rendering);
}

static unsigned feeder_thread_run(RenderSystem *system, CRITICAL_SECTION *lock, std::atomic<bool> *quit,
                                  void (*fill)(RenderSystem *)) {
    DEBUG_CHECK(!debug_thread_is_realtime());
    CoInitialize(nullptr);
    DWORD sleep_step = (DWORD)get_pref_render_system_sleepstep();
    do {
        EnterCriticalSection(lock);
        fill(system);
        LeaveCriticalSection(lock);
        g_render_system_calls.sleep(sleep_step);
    } while (!quit->load());
    CoUninitialize();
    return 0;
}

unsigned __stdcall deck_feeder_thread_proc(void *argument) {
    RenderSystem *system = (RenderSystem *)argument;
    return feeder_thread_run(system, &system->deck_feeder_lock, &system->deck_feeder_quit, render_fill_decks);
}

unsigned __stdcall sampler_feeder_thread_proc(void *argument) {
    RenderSystem *system = (RenderSystem *)argument;
    return feeder_thread_run(system, &system->sampler_feeder_lock, &system->sampler_feeder_quit, render_fill_samplers);
}
