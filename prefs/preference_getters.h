// One getter per preference key: looks the key up in g_preferences' tree and
// returns its value when it has the right JSON type and is in range, else the
// key's coded default. Called from every thread without a lock (the tree does
// not change after start-up); nothing is cached, each call walks the tree.
#pragma once
#include <stdint.h>

#include "toolkit/base/string_list.h"

struct cJSON;

// The first member of the root named key (byte-wise, case-sensitive), so a key
// written twice takes its first occurrence. Null when there is no store or
// tree, the key is missing, or the root has no named members (an array or a
// scalar).
const cJSON *preference_find(const char *key);

// The format of the opened audio device, which the device getters answer in
// WASAPI shared mode (Windows fixes that format, not the keys). The audio
// output's owner sets it on the user-interface thread right after the device
// opened and clears it before the output is deleted, so no other thread ever
// has to ask the output object itself. Both values are published together:
// a reader on another thread sees either the old pair or the new one.
void preferences_set_opened_device(int32_t sample_rate, int32_t channel_count);
void preferences_clear_opened_device(void);

// Booleans. The default-true ones are false only for JSON false, the
// default-false ones true only for JSON true; any other value gives the default.
bool get_pref_curses_preferences();    // default true
bool get_pref_curses_right_focus();    // default true
bool get_pref_wasapi_exclusive_mode(); // default false
bool get_pref_ebur128_normalization(); // default false
bool get_pref_ebur128_downward_only(); // default true
bool get_pref_preserve_directory();    // default true

// 0 WaveOut, 1 DirectSound, 2 WASAPI; else 0.
int get_pref_audio_system();
// 0 16-bit, 1 24-bit, 2 32-bit, 3 32-bit float; else 0.
int get_pref_audio_device_bit_depth();
// 2, 4 or 8; else 2. In WASAPI shared mode (audio system 2, exclusive mode
// off) with an opened device set, that device's channel count, whatever the
// key says.
int get_pref_audio_device_output_channels();
// Cache sample format: 0 16-bit, 1 24-bit, 2 32-bit, 3 32-bit float,
// 4 64-bit float; else 0.
int get_pref_antidote_bit_depth();
// libebur128 mode mask: choice k in 0..5 gives bits 0..k set; else 5
// (momentary and integrated).
int get_pref_ebur128_mode();
// Milliseconds queued ahead per deck; above 0, else 200.
int get_pref_media_buffer_size();
// Windows thread priorities by name ("idle" -15 ... "time_critical" 15);
// an unknown name or a missing key gives 0 (THREAD_PRIORITY_NORMAL).
int get_pref_disk_io_priority();
int get_pref_render_system_priority();
// Milliseconds between passes; 0 and above, else 20.
int get_pref_disk_io_sleepstep();
int get_pref_render_system_sleepstep();

// The number itself when its integer part is a common device rate, else
// 44100.0. In WASAPI shared mode with an opened device set, that device's rate.
double get_pref_audio_device_samplerate();
// Target loudness in LUFS: 1 -18, 2 -16, 3 -14, 4 -11; else -23.
double get_pref_ebur128_reference();
// Pitch and tempo ratios of the hold keys, clamped to [0.1, 8.0] with a
// tolerance of one relative machine epsilon.
double get_pref_shift();     // default 4.0
double get_pref_tempo();     // default 4.0
double get_pref_alt_shift(); // default 0.5
double get_pref_alt_tempo(); // default 0.5
// Seconds of peaks to preallocate; a positive number, else 0.0.
double get_pref_preallocate_peaks();

// disk_read_mode (-1..2, else 2), read_buffer_size (bytes above 0, else
// 262144), read_buffers (above 0, else 3).
void get_pref_disk_read_mode(int *mode, int *buffer_size, int *buffer_count);
// disk_write_mode (0..3, else 1), write_buffer_size (above 0, else 65536),
// write_buffers_min (above 0, else 16, lowered to the maximum when above it),
// write_buffers_max (above 0, else 128).
void get_pref_disk_write_mode(int *mode, int *buffer_size, int *min_buffers, int *max_buffers);
// The resampler settings of resample_mode 0..6 (else those of 2, 64-point sinc).
void get_pref_resample_mode(bool *interp, int *filter_count, bool *sinc, int *sinc_size, int *sinc_interp_size);
// Stores a new list of the string elements of media_library_paths, in order
// (other elements are skipped); empty when the key is missing or not an
// array. The caller owns the list (string_list_free). Null only when memory
// ran out.
void get_pref_media_library_paths(StringList **out);
