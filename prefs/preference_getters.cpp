// Preference getters.
//
// Rules shared by every key:
// - The tree is walked from the root's first member; the first member whose
//   name matches wins. A member without a name (the root is an array) ends
//   the walk with the default.
// - The JSON type is tested on cJSON's type without its flag bits.
// - "Integer" keys read cJSON's valueint (truncated toward zero, held to the
//   32-bit range); "number" keys read valuedouble.
// - Range tests written on unsigned values reject every negative number.
// Nothing here allocates except the media-library list, so the getters are
// safe on the feeder threads, which ask for the sample rate before every block.
// They never call the audio output object: in WASAPI shared mode they answer
// the format its owner recorded when the device opened, so no thread can reach
// the object while it is being deleted.
#include "prefs/preference_getters.h"

#include <windows.h>
#include <float.h>
#include <math.h>
#include <string.h>

#include <atomic>

#include "cjson/cJSON.h"
#include "prefs/preference_store.h"

static const int kAudioSystemWasapi = 2;

const cJSON *preference_find(const char *key) {
    if (!g_preferences || !g_preferences->root)
        return nullptr;
    for (const cJSON *child = g_preferences->root->child; child; child = child->next) {
        if (!child->string)
            return nullptr;
        if (strcmp(child->string, key) == 0)
            return child;
    }
    return nullptr;
}

static int item_type(const cJSON *item) {
    return item->type & 0xFF;
}

// True with *value set when key holds a number.
static bool find_int(const char *key, int *value) {
    const cJSON *item = preference_find(key);
    if (!item || item_type(item) != cJSON_Number)
        return false;
    *value = item->valueint;
    return true;
}

static bool find_number(const char *key, double *value) {
    const cJSON *item = preference_find(key);
    if (!item || item_type(item) != cJSON_Number)
        return false;
    *value = item->valuedouble;
    return true;
}

// True when key holds exactly the JSON literal of type (cJSON_True or cJSON_False).
static bool holds_literal(const char *key, int type) {
    const cJSON *item = preference_find(key);
    return item && item_type(item) == type;
}

// key's integer when pred accepts it, else coded_default.
static int int_or_default(const char *key, bool (*accepts)(int), int coded_default) {
    int v;
    return find_int(key, &v) && accepts(v) ? v : coded_default;
}

static bool above_zero(int v) {
    return v > 0;
}
static bool zero_or_above(int v) {
    return v >= 0;
}

bool get_pref_curses_preferences() {
    return !holds_literal("curses_preferences", cJSON_False);
}
bool get_pref_curses_right_focus() {
    return !holds_literal("curses_right_focus", cJSON_False);
}
bool get_pref_wasapi_exclusive_mode() {
    return holds_literal("wasapi_exclusive_mode", cJSON_True);
}
bool get_pref_ebur128_normalization() {
    return holds_literal("ebur128_normalization", cJSON_True);
}
bool get_pref_ebur128_downward_only() {
    return !holds_literal("ebur128_downward_only", cJSON_False);
}
bool get_pref_preserve_directory() {
    return !holds_literal("preserve_directory", cJSON_False);
}

int get_pref_audio_system() {
    int v;
    return find_int("audio_system", &v) && (unsigned)v <= 2u ? v : 0;
}

// The opened device's rate in the high 32 bits and its channel count in the
// low ones, 0 while no device is open: one atomic word, so a feeder never
// pairs one device's rate with another's channel count.
static std::atomic<uint64_t> s_opened_device{0};

void preferences_set_opened_device(int32_t sample_rate, int32_t channel_count) {
    s_opened_device.store(((uint64_t)(uint32_t)sample_rate << 32) | (uint32_t)channel_count);
}

void preferences_clear_opened_device(void) {
    s_opened_device.store(0);
}

// True with the opened device's format in WASAPI shared mode, where Windows
// fixes the format; false otherwise or while no device is open (a value that
// is not positive counts as unknown), and the keys answer.
static bool shared_mode_device(int32_t *sample_rate, int32_t *channel_count) {
    if (get_pref_audio_system() != kAudioSystemWasapi || get_pref_wasapi_exclusive_mode())
        return false;
    uint64_t packed = s_opened_device.load();
    *sample_rate = (int32_t)(uint32_t)(packed >> 32);
    *channel_count = (int32_t)(uint32_t)packed;
    return *sample_rate > 0 && *channel_count > 0;
}

double get_pref_audio_device_samplerate() {
    int32_t rate, channels;
    if (shared_mode_device(&rate, &channels))
        return rate;
    static const int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
    const cJSON *item = preference_find("audio_device_samplerate");
    if (item && item_type(item) == cJSON_Number) {
        // The test is on the integer part; the result keeps any fraction.
        for (int rate : kRates)
            if (item->valueint == rate)
                return item->valuedouble;
    }
    return 44100.0;
}

int get_pref_audio_device_bit_depth() {
    int v;
    return find_int("audio_device_bit_depth", &v) && (unsigned)v <= 3u ? v : 0;
}

int get_pref_audio_device_output_channels() {
    int32_t rate, channels;
    if (shared_mode_device(&rate, &channels))
        return channels;
    int v;
    return find_int("audio_device_output_channels", &v) && (v == 2 || v == 4 || v == 8) ? v : 2;
}

int get_pref_antidote_bit_depth() {
    int v;
    return find_int("antidote_bit_depth", &v) && (unsigned)v <= 4u ? v : 0;
}

double get_pref_ebur128_reference() {
    static const double kReferenceLufs[] = {-23.0, -18.0, -16.0, -14.0, -11.0};
    int v;
    return find_int("ebur128_reference", &v) && (unsigned)v <= 4u ? kReferenceLufs[v] : -23.0;
}

int get_pref_ebur128_mode() {
    // Choice k sets mask bits 0..k: 1, 3, 7, 15, 31, 63.
    int v;
    return find_int("ebur128_mode", &v) && (unsigned)v <= 5u ? (2 << v) - 1 : 5;
}

void get_pref_resample_mode(bool *interp, int *filter_count, bool *sinc, int *sinc_size, int *sinc_interp_size) {
    static const struct {
        bool sinc;
        int sinc_size;
    } kModes[] = {{false, 64}, {true, 16}, {true, 64}, {true, 192}, {true, 384}, {true, 512}, {true, 768}};
    int v;
    int mode = find_int("resample_mode", &v) && (unsigned)v <= 6u ? v : 2;
    *interp = true;
    *filter_count = 1;
    *sinc = kModes[mode].sinc;
    *sinc_size = kModes[mode].sinc_size;
    *sinc_interp_size = kModes[mode].sinc_size / 2;
}

double get_pref_preallocate_peaks() {
    double v;
    return find_number("preallocate_peaks", &v) && v > fabs(v) * DBL_EPSILON ? v : 0.0;
}

int get_pref_media_buffer_size() {
    return int_or_default("media_buffer_size", above_zero, 200);
}

static bool is_read_mode(int v) {
    return v >= -1 && v <= 2;
}

void get_pref_disk_read_mode(int *mode, int *buffer_size, int *buffer_count) {
    *mode = int_or_default("disk_read_mode", is_read_mode, 2);
    *buffer_size = int_or_default("read_buffer_size", above_zero, 262144);
    *buffer_count = int_or_default("read_buffers", above_zero, 3);
}

static bool is_write_mode(int v) {
    return (unsigned)v <= 3u;
}

void get_pref_disk_write_mode(int *mode, int *buffer_size, int *min_buffers, int *max_buffers) {
    *mode = int_or_default("disk_write_mode", is_write_mode, 1);
    *buffer_size = int_or_default("write_buffer_size", above_zero, 65536);
    *min_buffers = int_or_default("write_buffers_min", above_zero, 16);
    *max_buffers = int_or_default("write_buffers_max", above_zero, 128);
    if (*min_buffers > *max_buffers)
        *min_buffers = *max_buffers;
}

static int priority_by_name(const char *key) {
    static const struct {
        const char *name;
        int priority;
    } kPriorities[] = {
        {"idle", THREAD_PRIORITY_IDLE},       {"below_normal", THREAD_PRIORITY_BELOW_NORMAL},
        {"normal", THREAD_PRIORITY_NORMAL},   {"above_normal", THREAD_PRIORITY_ABOVE_NORMAL},
        {"highest", THREAD_PRIORITY_HIGHEST}, {"time_critical", THREAD_PRIORITY_TIME_CRITICAL},
    };
    const cJSON *item = preference_find(key);
    if (!item || item_type(item) != cJSON_String || !item->valuestring)
        return THREAD_PRIORITY_NORMAL;
    for (const auto &entry : kPriorities)
        if (strcmp(item->valuestring, entry.name) == 0)
            return entry.priority;
    return THREAD_PRIORITY_NORMAL;
}

int get_pref_disk_io_priority() {
    return priority_by_name("disk_io_priority");
}
int get_pref_render_system_priority() {
    return priority_by_name("render_system_priority");
}
int get_pref_disk_io_sleepstep() {
    return int_or_default("disk_io_sleepstep", zero_or_above, 20);
}
int get_pref_render_system_sleepstep() {
    return int_or_default("render_system_sleepstep", zero_or_above, 20);
}

// A ratio held to [0.1, 8.0]; a value past a bound by no more than one
// relative machine epsilon is kept as it is. Infinities (a number such as
// 1e999 in the file) fail both relative tests, so they are held explicitly.
static double ratio(const char *key, double coded_default) {
    double v;
    if (!find_number(key, &v))
        return coded_default;
    if (v - 8.0 > fmax(8.0, fabs(v)) * DBL_EPSILON || v == HUGE_VAL)
        return 8.0;
    if (0.1 - v > fmax(0.1, fabs(v)) * DBL_EPSILON || v == -HUGE_VAL)
        return 0.1;
    return v;
}

double get_pref_shift() {
    return ratio("shift", 4.0);
}
double get_pref_tempo() {
    return ratio("tempo", 4.0);
}
double get_pref_alt_shift() {
    return ratio("alt_shift", 0.5);
}
double get_pref_alt_tempo() {
    return ratio("alt_tempo", 0.5);
}

void get_pref_media_library_paths(StringList **out) {
    StringList *list = string_list_create();
    const cJSON *item = preference_find("media_library_paths");
    if (list && item) {
        for (const cJSON *child = item->child; child; child = child->next)
            if (item_type(child) == cJSON_String && child->valuestring)
                string_list_append_copy(list, child->valuestring);
    }
    *out = list;
}
