// The thread and lock map of the playback engine, written down once: which
// thread touches what, the order in which locks nest, which values are
// atomic. No code; each rule is repeated beside the data it guards.
#pragma once

/*
** Threads that use a Deck (engine/deck.h):
**   user-interface thread  builds and destroys decks; flushes a deck's queue
**                          and copies its time_text; sets playing, halted,
**                          shift_ratio, tempo_ratio and repeat.
**   a feeder thread        adds blocks to the queues of its group and flushes
**                          them; owns work_buffer, the read-ahead end
**                          record (Deck.end: the marks it queued, the loop
**                          points waiting for the shifter's output) and the
**                          shifter's measured lag (Deck.shifter_lag); reads
**                          the atomics. A stream's position and direction
**                          are set by the render step's code only
**                          (engine/deck_render.h): in the feeder's passes,
**                          and on the user-interface thread through
**                          deck_seek and deck_turn, under the feeder lock.
**                          At the end of a track in read-ahead it queues a
**                          loop or stop mark rather than act.
**   the audio thread       pops, ungets and recycles blocks, writes time_text
**                          and shown_position_s; at a loop mark decides from
**                          repeat: uses one up (compare-exchange) or, at 0,
**                          stops there and drops the blocks queued after it;
**                          at a stop mark, and such a stop, clears playing
**                          and sets end_reached and end_reverse, all under
**                          deck_queue_lock so that a flush cannot be undone;
**                          hands out nothing while end_reached is set;
**                          takes no other lock, and never allocates or frees
**                          (blocks are recycled through free_blocks). Debug
**                          builds assert both (engine/engine_checks.h).
**   the user-interface     through deck_seek also writes shown_position_s, so
**   thread (a jump)        that a hold right after a jump starts there;
**                          under the feeder lock, after the flush, while the
**                          deck is stopped.
**
** Locks, outermost first where they nest:
**   cache_registry_lock (io/cache_registry.h)
**   innermost, never held together with each other or with the lock above:
**     peak_store_lock (io/peak_store.h)
**     deck_queue_lock, one per deck (engine/block_queue.h): guards queued,
**       free_blocks, the writes of queued_bytes and the deck's time_text;
**       held for list steps only, never while samples are copied or mixed.
**
** Atomic values, shared without a lock:
**   Deck: halted, shift_ratio, tempo_ratio (each written by one thread,
**         read by others); playing, set by the user-interface thread and
**         cleared by the audio thread too, at a stop; repeat, set by the
**         user-interface thread and used up by the audio thread with a
**         compare-exchange; shown_position_s, written by the
**         audio thread and, through deck_seek, by the user-interface thread
**         (a callback under way may overwrite the jump's value; the next
**         callback rights it).
**   BlockQueue: queued_bytes, loop_marks, end_reached and end_reverse
**         (written under deck_queue_lock, read by the feeder without it).
*/

/*
** Transport operations (engine/transport.h), user-interface thread: each one
** that moves, turns or unloads a stream holds the group's feeder lock
** (deck_feeder_lock or sampler_feeder_lock) from first step to last and takes
** deck_queue_lock inside it for the flushes; deck_toggle_play and
** deck_is_playing take no lock. RenderSystem.hold_active is touched by the
** user-interface thread only.
*/

/*
** Disk I/O (io/disk_io_manager.h): one disk I/O thread, COM initialised for
** itself, holds disk_io_lock for a whole pass while it decodes the queued
** loads one block of 4096 doubles per step, and sleeps disk_io_sleepstep ms
** between passes. disk_io_lock is that thread's own: no other thread takes
** it, so nothing ever waits for a decode. The install hooks
** (engine/track_install.h) take the finished streams out of the ready maps in
** one hold of job_list_lock and attach them under the feeder lock alone.
** Once the main window is up, the program entry asks the thread (through
** job_list_lock) to rid the user folder's cache folder of what loads cut
** short in earlier runs left; before its next pass, under disk_io_lock, the
** thread does so under cache_registry_lock, within which loads are queued,
** asking job_list_lock which files queued loads use (disk_io_remove_leftovers).
** Full lock order: a feeder lock, cache_registry_lock, job_list_lock.
** job_list_lock guards the load queue and both ready maps for one operation
** at a time; nothing is decoded, written, attached or locked while it is held.
** peak_store_lock and deck_queue_lock are never held with cache_registry_lock
** or job_list_lock.
** Atomic: DiskIoManager abort, sample_format and leftovers_removed,
** WorkerThreads quit.
*/

/*
** Render callback (engine/mixer.h), the audio output's audio thread, one call
** at a time: takes no feeder lock and no lock but the deck_queue_lock of one
** deck at a time (single queue steps and the time text); never allocates,
** frees, touches a file or logs. It increments RenderSystem.decks_rendering
** around the decks' mix and samplers_rendering around the samplers' (atomic,
** changed by it only, read by the feeders, which then render nothing for the
** group). It writes RenderSystem.context, which no other thread reads while
** callbacks run; render_context_reserve_text grows its scratch text on the
** user-interface thread beforehand.
*/

/*
** Feeder threads (engine/render_system.h): the deck feeder serves the 4 decks,
** the sampler feeder the 8 samplers; COM initialised for each; priority from
** render_system_priority, render_system_sleepstep ms between passes (both
** read when the threads start). Each pass holds its group's feeder lock
** (deck_feeder_lock / sampler_feeder_lock, recursive, independent of each
** other) from the pre-fill hook to the last render step; deck_unload takes it
** itself (already held when the install hooks call it inside a pass). The
** user-interface thread takes it around every change to a deck's stream,
** pitch shifter, position or direction (engine/deck_render.h). No thread
** waits for a feeder lock while it holds another lock; the audio thread takes
** none. Atomic: RenderSystem deck_feeder_quit, sampler_feeder_quit, the two
** pre-fill hook pointers (set once while the feeders may run), and
** decks_rendering / samplers_rendering (changed by the audio thread only).
** The render step uses a deck's stream and pitch shifter only under the
** feeder lock, so by one thread at a time.
*/

/*
** Media-library thread (library/media_library.h): one; priority from
** disk_io_priority, disk_io_sleepstep ms between passes. It holds
** media_library_lock (the lock of its WorkerThreads) for a whole scan and
** takes no other lock of this map while it does, so it never nests with the
** feeder, disk I/O, cache-registry, job-list, peak-store or deck-queue locks.
** Atomic: its state, scanning and abort flags, which the user-interface
** thread reads and sets.
*/

/*
** Every shared global: the thread that writes it and what guards it. "UI" is
** the user-interface thread (the process's main thread, which runs
** program_main and every window); "start-up" means written by it before any
** other thread exists, read-only afterwards, so no lock is needed.
**
**   g_instance, g_program_folder, g_data_folder, g_ini_path     start-up
**   g_media_extensions, g_build_commit, g_build_timestamp,
**   g_default_preferences_text, g_credit_lines                  constant
**   g_preferences (and its tree)          start-up; read by every thread,
**                                         never changed while they run
**   g_service_registry, g_host_function_table, g_module_table,
**   g_plugin_host_info                    start-up (load_plugins) and after
**                                         the last thread has stopped
**   g_audio_streamer                      UI: made and deleted by
**                                         subsystems_start/_stop;
**                                         cleared before the object goes; the
**                                         output's own thread calls back only
**   g_disk_io_manager, g_render_system, g_peak_store, g_media_library,
**   g_library_search                      UI: made before and deleted after
**                                         the threads that use them run (the
**                                         same two functions); their fields
**                                         follow the rules above
**   g_library_file_handover               atomics: the library thread asks
**                                         the search connection (UI) to let
**                                         go of vorn.db while it sets the
**                                         file aside; the UI answers by
**                                         closing it
**   g_cache_registry                      any thread, under cache_registry_lock
**                                         (its lock_owner tells the Checked
**                                         build's checks who holds it)
**   g_cache_pending_loads_probe           UI, while no load is queued; called
**                                         under cache_registry_lock
**   g_main_window, g_search_window, g_about_window, g_changelog_window,
**   g_license_window, g_preferences_window, g_waveform_window,
**   g_scrollbar_skin, g_wheel_roll_message, g_text_clipboard, the three
**   curses window states, the skinned scrollbar's list of attached bars
**   and its theme slots, the search window's list and edit procedures
**                                         UI only, no lock (the scrollbar
**                                         checks the thread in the Checked
**                                         build)
**   g_first_fill_counter                  any thread, no lock: a lost
**                                         increment only changes one refill
**   g_deck_create_pitch_shifter           set by tests on the UI thread while
**                                         no feeder runs; called under the
**                                         group's feeder lock
**   disk_io_manager's probe manager       atomic pointer: set and cleared by
**                                         the UI thread, read under
**                                         cache_registry_lock by any thread
**   preference_getters' opened device     atomic word: written by the UI
**                                         thread, read by any thread
**
** Globals of the plug-in DLLs, each plug-in's own copy:
**   g_get_audio_device_samplerate, g_get_disk_read_mode,
**   g_get_resample_mode (input plug-ins), g_audio_host_functions and
**   g_audio_device_open (audio output), g_sf_close, g_sf_open,
**   g_sf_wchar_open, g_sf_set_string, g_sf_get_string, g_sf_readf_double,
**   g_sf_open_virtual (WAV/AIFF, the libsndfile binding)
**                                         written by the plug-in's entry
**                                         during load_plugins (start-up),
**                                         read-only by every thread after;
**                                         g_audio_device_open may be replaced
**                                         by a test output before the host
**                                         creates an output
**   g_plugin_format, g_mpeg_sample_rates  constant
**   g_frame_index_lock (MP3)              a critical section made and deleted
**                                         with the DLL; innermost in the
**                                         plug-in, never held with a lock of
**                                         the host
**   the MP3 frame-index registry, its index records' ref_count and the
**   cache folder's prune counter          any thread, under g_frame_index_lock
**   g_frame_index_cache_folder (MP3)      set by tests while no index is
**                                         built; null: the temporary folder
**   the MP3 decoder's kept handles        any thread, under their own SRW
**                                         lock, taken for one list step only
**   the call tables g_file_syscalls, g_whole_file_calls, g_engine_memory,
**   g_worker_threads_syscalls, g_cache_registry_syscalls,
**   g_render_system_calls, g_load_library_calls, g_program_entry_calls,
**   g_shortcut_calls, g_message_box_function, g_open_file_dialog_function,
**   g_shell_execute_function, g_debug_log_hook, g_library_database_waits,
**   g_open_file_dialog_force_classic      set by tests on the UI thread while
**                                         no other thread runs; read-only then
**
** Functions that must run on the UI thread check it in the Checked build:
** DEBUG_CHECK(debug_thread_is_ui()) (toolkit/debug_check.h).
*/
