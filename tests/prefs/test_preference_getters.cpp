// Preference getters over parsed trees: types, ranges, unsigned range tests,
// the clamp tolerance, first occurrence, and the WASAPI shared-mode answers
// from the opened device's recorded format.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cjson/cJSON.h"
#include "prefs/preference_getters.h"
#include "prefs/preference_store.h"

namespace {

// A device format that differs from anything the keys allow, so an answer
// that came from it is recognisable.
const int32_t kOpenedRate = 12345;
const int32_t kOpenedChannels = 6;

// Each test starts from a freshly constructed store. The tree is then swapped per row by use_tree,
// so the rows in one test never share a parsed tree.
class PreferenceGetters : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the store's own state is built here; g_preferences stays null until use_tree points
        // it at the store.
        preference_store_construct(&store_);
    }
    void TearDown() override {
        // The global pointer is detached before the store is destroyed, so no getter can reach a
        // freed store between tests.
        g_preferences = nullptr;
        // The recorded device format is global state as well; clearing it keeps a device set by
        // one test from changing the WASAPI answers of the next.
        preferences_clear_opened_device();
        preference_store_destroy(&store_);
    }
    // The tree of json as the loader builds it (comments stripped, first
    // value parsed); null json means no store at all.
    void use_tree(const char *json) {
        // The previous row's tree is freed first because one test runs many rows through the same
        // store; cJSON_Delete does nothing on null, so the first call after construction is
        // harmless.
        cJSON_Delete(store_.root);
        store_.root = nullptr;
        // With null json the pointer stays null, so the getters see no store at all; this is the
        // "no store" row, which expects the default answer.
        g_preferences = nullptr;
        if (!json)
            return;
        // The text is copied with its terminator because cJSON_Minify rewrites the buffer in place
        // and the row's literal is const.
        std::vector<char> text(json, json + strlen(json) + 1);
        cJSON_Minify(text.data());
        // The length counts the terminator, and with no end pointer and no null-termination
        // requirement, text after the first value is ignored. If parsing fails, as for "{", root
        // is null while g_preferences still points at the store; that is a store with no tree, not
        // a missing store.
        store_.root = cJSON_ParseWithLengthOpts(text.data(), strlen(text.data()) + 1, nullptr, 0);
        g_preferences = &store_;
    }
    PreferenceStore store_;
};

// One row of the key table: a tree, the device state, a getter and the answer it must give.
struct GetterCase {
    const char *name;
    const char *json; // null: no store
    bool with_device; // an opened device recorded
    // Bool, int and double getters all reduce to a double here, so one exact EXPECT_EQ serves
    // every row; true and false become 1 and 0.
    double (*get)();
    // The comparison is exact, so a fractional expectation must be the same double the JSON text
    // parses to, for example 8.000000000000001 written identically in both places.
    double expected;
};

// A captureless lambda converts to a plain function pointer, which is what lets each row's getter
// sit in a constant aggregate array.
#define GET(expr) []() -> double { return (double)(expr); }
// Calls the three-output read-mode getter and returns the one output named by field, so each row
// checks a single value while the getter still fills all three.
#define READ_MODE(field)                                                                                               \
    []() -> double {                                                                                                   \
        int mode, buffer_size, buffer_count;                                                                           \
        get_pref_disk_read_mode(&mode, &buffer_size, &buffer_count);                                                   \
        return field;                                                                                                  \
    }
// Same as READ_MODE for the four outputs of the write-mode getter.
#define WRITE_MODE(field)                                                                                              \
    []() -> double {                                                                                                   \
        int mode, buffer_size, min_buffers, max_buffers;                                                               \
        get_pref_disk_write_mode(&mode, &buffer_size, &min_buffers, &max_buffers);                                     \
        return field;                                                                                                  \
    }
// Only sinc_size is returned. It is used by the rows with an out-of-range or non-numeric
// resample_mode, whose 64 matches mode 2 and the missing-key row in ResampleModes.
#define SINC_SIZE                                                                                                      \
    []() -> double {                                                                                                   \
        bool interp, sinc;                                                                                             \
        int filter_count, sinc_size, sinc_interp_size;                                                                 \
        get_pref_resample_mode(&interp, &filter_count, &sinc, &sinc_size, &sinc_interp_size);                          \
        return sinc_size;                                                                                              \
    }

// What the rows expect. A boolean key takes effect only as JSON true or false, and anything else
// gives the default. An enumerated integer is truncated and then range-tested as unsigned, so -1
// and 1e10 fall back like 3 does. A sample rate of 7999.9 is tested as 7999 and refused, while
// 44100.5 passes and keeps its fraction. When write_buffers_min exceeds max it is lowered to max,
// for example 200 with the default max of 128 gives 128. The shift clamp keeps 8 plus one ulp,
// about 1.8e-15, but clamps 8 plus two ulps.
const GetterCase k_getter_cases[] = {
    // Tree shapes and lookup.
    {"no store", nullptr, false, GET(get_pref_render_system_priority()), 0},
    {"tree that did not parse", "{", false, GET(get_pref_media_buffer_size()), 200},
    {"root is an array", R"([{"audio_system": 1}])", false, GET(get_pref_audio_system()), 0},
    {"root is a number", "5", false, GET(get_pref_disk_io_sleepstep()), 20},
    {"empty object", "{}", false, GET(get_pref_shift()), 4.0},
    {"nested key is not seen", R"({"x": {"audio_system": 1}})", false, GET(get_pref_audio_system()), 0},
    {"key names are case-sensitive", R"({"Audio_System": 1})", false, GET(get_pref_audio_system()), 0},
    {"first occurrence wins", R"({"audio_system": 1, "audio_system": 2})", false, GET(get_pref_audio_system()), 1},
    {"first occurrence of the wrong type wins", R"({"shift": "x", "shift": 2})", false, GET(get_pref_shift()), 4.0},
    {"comments around members", "{ /* a */ \"audio_system\": 1 // b\n }", false, GET(get_pref_audio_system()), 1},

    // Booleans.
    {"curses_preferences missing", "{}", false, GET(get_pref_curses_preferences()), 1},
    {"curses_preferences false", R"({"curses_preferences": false})", false, GET(get_pref_curses_preferences()), 0},
    {"curses_preferences 0 is not false", R"({"curses_preferences": 0})", false, GET(get_pref_curses_preferences()), 1},
    {"curses_preferences null", R"({"curses_preferences": null})", false, GET(get_pref_curses_preferences()), 1},
    {"curses_right_focus false", R"({"curses_right_focus": false})", false, GET(get_pref_curses_right_focus()), 0},
    {"curses_right_focus string", R"({"curses_right_focus": "false"})", false, GET(get_pref_curses_right_focus()), 1},
    {"wasapi_exclusive_mode true", R"({"wasapi_exclusive_mode": true})", false, GET(get_pref_wasapi_exclusive_mode()),
     1},
    {"wasapi_exclusive_mode 1 is not true", R"({"wasapi_exclusive_mode": 1})", false,
     GET(get_pref_wasapi_exclusive_mode()), 0},
    {"ebur128_normalization true", R"({"ebur128_normalization": true})", false, GET(get_pref_ebur128_normalization()),
     1},
    {"ebur128_normalization 1 is not true", R"({"ebur128_normalization": 1})", false,
     GET(get_pref_ebur128_normalization()), 0},
    {"ebur128_downward_only missing", "{}", false, GET(get_pref_ebur128_downward_only()), 1},
    {"ebur128_downward_only false", R"({"ebur128_downward_only": false})", false, GET(get_pref_ebur128_downward_only()),
     0},
    {"preserve_directory false", R"({"preserve_directory": false})", false, GET(get_pref_preserve_directory()), 0},
    {"preserve_directory array", R"({"preserve_directory": []})", false, GET(get_pref_preserve_directory()), 1},

    // Enumerated integers, range-tested on the unsigned value.
    {"audio_system 2", R"({"audio_system": 2})", false, GET(get_pref_audio_system()), 2},
    {"audio_system 3", R"({"audio_system": 3})", false, GET(get_pref_audio_system()), 0},
    {"audio_system -1", R"({"audio_system": -1})", false, GET(get_pref_audio_system()), 0},
    {"audio_system 2.7 truncates", R"({"audio_system": 2.7})", false, GET(get_pref_audio_system()), 2},
    {"audio_system huge number", R"({"audio_system": 1e10})", false, GET(get_pref_audio_system()), 0},
    {"audio_system string", R"({"audio_system": "1"})", false, GET(get_pref_audio_system()), 0},
    {"bit depth 3", R"({"audio_device_bit_depth": 3})", false, GET(get_pref_audio_device_bit_depth()), 3},
    {"bit depth 4", R"({"audio_device_bit_depth": 4})", false, GET(get_pref_audio_device_bit_depth()), 0},
    {"bit depth -1", R"({"audio_device_bit_depth": -1})", false, GET(get_pref_audio_device_bit_depth()), 0},
    {"antidote 4", R"({"antidote_bit_depth": 4})", false, GET(get_pref_antidote_bit_depth()), 4},
    {"antidote 5", R"({"antidote_bit_depth": 5})", false, GET(get_pref_antidote_bit_depth()), 0},
    {"antidote -1", R"({"antidote_bit_depth": -1})", false, GET(get_pref_antidote_bit_depth()), 0},
    {"channels 6", R"({"audio_device_output_channels": 6})", false, GET(get_pref_audio_device_output_channels()), 2},
    {"channels 8", R"({"audio_device_output_channels": 8})", false, GET(get_pref_audio_device_output_channels()), 8},
    {"channels 4.5 truncates", R"({"audio_device_output_channels": 4.5})", false,
     GET(get_pref_audio_device_output_channels()), 4},
    {"reference 0", R"({"ebur128_reference": 0})", false, GET(get_pref_ebur128_reference()), -23.0},
    {"reference 1", R"({"ebur128_reference": 1})", false, GET(get_pref_ebur128_reference()), -18.0},
    {"reference 2.9", R"({"ebur128_reference": 2.9})", false, GET(get_pref_ebur128_reference()), -16.0},
    {"reference 3", R"({"ebur128_reference": 3})", false, GET(get_pref_ebur128_reference()), -14.0},
    {"reference 4", R"({"ebur128_reference": 4})", false, GET(get_pref_ebur128_reference()), -11.0},
    {"reference 7", R"({"ebur128_reference": 7})", false, GET(get_pref_ebur128_reference()), -23.0},
    {"reference -1", R"({"ebur128_reference": -1})", false, GET(get_pref_ebur128_reference()), -23.0},
    {"mode missing", "{}", false, GET(get_pref_ebur128_mode()), 5},
    {"mode 0", R"({"ebur128_mode": 0})", false, GET(get_pref_ebur128_mode()), 1},
    {"mode 2", R"({"ebur128_mode": 2})", false, GET(get_pref_ebur128_mode()), 7},
    {"mode 5", R"({"ebur128_mode": 5})", false, GET(get_pref_ebur128_mode()), 63},
    {"mode 6", R"({"ebur128_mode": 6})", false, GET(get_pref_ebur128_mode()), 5},
    {"mode -1", R"({"ebur128_mode": -1})", false, GET(get_pref_ebur128_mode()), 5},
    {"resample 7 as 2", R"({"resample_mode": 7})", false, SINC_SIZE, 64},
    {"resample -1 as 2", R"({"resample_mode": -1})", false, SINC_SIZE, 64},
    {"resample string as 2", R"({"resample_mode": "3"})", false, SINC_SIZE, 64},

    // Sample rate: tested on the integer, returned with its fraction.
    {"rate 48000", R"({"audio_device_samplerate": 48000})", false, GET(get_pref_audio_device_samplerate()), 48000.0},
    {"rate 44100.5", R"({"audio_device_samplerate": 44100.5})", false, GET(get_pref_audio_device_samplerate()),
     44100.5},
    {"rate 100", R"({"audio_device_samplerate": 100})", false, GET(get_pref_audio_device_samplerate()), 44100.0},
    {"rate 7999.9", R"({"audio_device_samplerate": 7999.9})", false, GET(get_pref_audio_device_samplerate()), 44100.0},
    {"rate string", R"({"audio_device_samplerate": "48000"})", false, GET(get_pref_audio_device_samplerate()), 44100.0},

    // WASAPI shared mode answers the opened device's format once it is set.
    {"shared mode rate from device", R"({"audio_system": 2, "audio_device_samplerate": 48000})", true,
     GET(get_pref_audio_device_samplerate()), 12345},
    {"shared mode channels from device", R"({"audio_system": 2, "audio_device_output_channels": 4})", true,
     GET(get_pref_audio_device_output_channels()), 6},
    {"shared mode 2.7 counts as WASAPI", R"({"audio_system": 2.7})", true, GET(get_pref_audio_device_output_channels()),
     6},
    {"shared mode without device uses key", R"({"audio_system": 2, "audio_device_samplerate": 48000})", false,
     GET(get_pref_audio_device_samplerate()), 48000.0},
    {"exclusive mode uses key",
     R"({"audio_system": 2, "wasapi_exclusive_mode": true, "audio_device_samplerate": 48000})", true,
     GET(get_pref_audio_device_samplerate()), 48000.0},
    {"exclusive mode channels from key",
     R"({"audio_system": 2, "wasapi_exclusive_mode": true, "audio_device_output_channels": 8})", true,
     GET(get_pref_audio_device_output_channels()), 8},
    {"DirectSound uses key", R"({"audio_system": 1, "audio_device_samplerate": 96000})", true,
     GET(get_pref_audio_device_samplerate()), 96000.0},
    {"invalid audio system is WaveOut", R"({"audio_system": 6, "audio_device_output_channels": 4})", true,
     GET(get_pref_audio_device_output_channels()), 4},

    // Counts and times.
    {"preallocate 300.5", R"({"preallocate_peaks": 300.5})", false, GET(get_pref_preallocate_peaks()), 300.5},
    {"preallocate tiny positive", R"({"preallocate_peaks": 1e-300})", false, GET(get_pref_preallocate_peaks()), 1e-300},
    {"preallocate 0", R"({"preallocate_peaks": 0})", false, GET(get_pref_preallocate_peaks()), 0.0},
    {"preallocate -5", R"({"preallocate_peaks": -5})", false, GET(get_pref_preallocate_peaks()), 0.0},
    {"media buffer 50", R"({"media_buffer_size": 50})", false, GET(get_pref_media_buffer_size()), 50},
    {"media buffer 0", R"({"media_buffer_size": 0})", false, GET(get_pref_media_buffer_size()), 200},
    {"read mode -1", R"({"disk_read_mode": -1})", false, READ_MODE(mode), -1},
    {"read mode 0", R"({"disk_read_mode": 0})", false, READ_MODE(mode), 0},
    {"read mode -2", R"({"disk_read_mode": -2})", false, READ_MODE(mode), 2},
    {"read mode 3", R"({"disk_read_mode": 3})", false, READ_MODE(mode), 2},
    {"read buffer size 0", R"({"read_buffer_size": 0})", false, READ_MODE(buffer_size), 262144},
    {"read buffer size 4096", R"({"read_buffer_size": 4096})", false, READ_MODE(buffer_size), 4096},
    {"read buffers 0", R"({"read_buffers": 0})", false, READ_MODE(buffer_count), 3},
    {"read buffers 5", R"({"read_buffers": 5})", false, READ_MODE(buffer_count), 5},
    {"write mode 0", R"({"disk_write_mode": 0})", false, WRITE_MODE(mode), 0},
    {"write mode 3", R"({"disk_write_mode": 3})", false, WRITE_MODE(mode), 3},
    {"write mode 4", R"({"disk_write_mode": 4})", false, WRITE_MODE(mode), 1},
    {"write mode -1", R"({"disk_write_mode": -1})", false, WRITE_MODE(mode), 1},
    {"write buffer size -1", R"({"write_buffer_size": -1})", false, WRITE_MODE(buffer_size), 65536},
    {"min above max lowered", R"({"write_buffers_min": 200, "write_buffers_max": 128})", false, WRITE_MODE(min_buffers),
     128},
    {"max kept when min above", R"({"write_buffers_min": 200, "write_buffers_max": 128})", false,
     WRITE_MODE(max_buffers), 128},
    {"min lowered to small max", R"({"write_buffers_min": 8, "write_buffers_max": 4})", false, WRITE_MODE(min_buffers),
     4},
    {"min lowered to default max", R"({"write_buffers_min": 200})", false, WRITE_MODE(min_buffers), 128},
    {"max 0", R"({"write_buffers_max": 0})", false, WRITE_MODE(max_buffers), 128},
    {"min 0", R"({"write_buffers_min": 0})", false, WRITE_MODE(min_buffers), 16},
    {"disk sleep 0", R"({"disk_io_sleepstep": 0})", false, GET(get_pref_disk_io_sleepstep()), 0},
    {"disk sleep -5", R"({"disk_io_sleepstep": -5})", false, GET(get_pref_disk_io_sleepstep()), 20},
    {"render sleep 0", R"({"render_system_sleepstep": 0})", false, GET(get_pref_render_system_sleepstep()), 0},
    {"render sleep -5", R"({"render_system_sleepstep": -5})", false, GET(get_pref_render_system_sleepstep()), 20},

    // Thread priorities by exact name.
    {"priority idle", R"({"disk_io_priority": "idle"})", false, GET(get_pref_disk_io_priority()), -15},
    {"priority below_normal", R"({"disk_io_priority": "below_normal"})", false, GET(get_pref_disk_io_priority()), -1},
    {"priority above_normal", R"({"disk_io_priority": "above_normal"})", false, GET(get_pref_disk_io_priority()), 1},
    {"priority highest", R"({"render_system_priority": "highest"})", false, GET(get_pref_render_system_priority()), 2},
    {"priority time_critical", R"({"disk_io_priority": "time_critical"})", false, GET(get_pref_disk_io_priority()), 15},
    {"priority capitalised", R"({"disk_io_priority": "Highest"})", false, GET(get_pref_disk_io_priority()), 0},
    {"priority with space", R"({"render_system_priority": "highest "})", false, GET(get_pref_render_system_priority()),
     0},
    {"priority number", R"({"render_system_priority": 2})", false, GET(get_pref_render_system_priority()), 0},
    {"priority invalid UTF-8", "{\"disk_io_priority\": \"\xff\xfe\"}", false, GET(get_pref_disk_io_priority()), 0},

    // Ratio clamp with its relative tolerance of one epsilon.
    {"shift 10", R"({"shift": 10})", false, GET(get_pref_shift()), 8.0},
    {"shift 0", R"({"shift": 0})", false, GET(get_pref_shift()), 0.1},
    {"shift -3", R"({"shift": -3})", false, GET(get_pref_shift()), 0.1},
    {"shift one ulp above 8 kept", R"({"shift": 8.000000000000001})", false, GET(get_pref_shift()), 8.000000000000001},
    {"shift two ulps above 8 clamped", R"({"shift": 8.000000000000004})", false, GET(get_pref_shift()), 8.0},
    {"shift one ulp below 0.1 kept", R"({"shift": 0.09999999999999999})", false, GET(get_pref_shift()),
     0.09999999999999999},
    {"shift three ulps below 0.1 clamped", R"({"shift": 0.09999999999999997})", false, GET(get_pref_shift()), 0.1},
    {"shift overflowing number", R"({"shift": 1e999})", false, GET(get_pref_shift()), 8.0},
    {"shift overflowing negative", R"({"shift": -1e999})", false, GET(get_pref_shift()), 0.1},
    {"shift string", R"({"shift": "2"})", false, GET(get_pref_shift()), 4.0},
    {"tempo missing", "{}", false, GET(get_pref_tempo()), 4.0},
    {"tempo 0.05", R"({"tempo": 0.05})", false, GET(get_pref_tempo()), 0.1},
    {"alt_shift missing", "{}", false, GET(get_pref_alt_shift()), 0.5},
    {"alt_shift 9", R"({"alt_shift": 9})", false, GET(get_pref_alt_shift()), 8.0},
    {"alt_tempo missing", "{}", false, GET(get_pref_alt_tempo()), 0.5},
    {"alt_tempo 1.25", R"({"alt_tempo": 1.25})", false, GET(get_pref_alt_tempo()), 1.25},
};

// Every row sets both its tree and its device state, and clears the device when the row has none,
// so no row depends on the one before it.
TEST_F(PreferenceGetters, KeyTable) {
    for (const GetterCase &c : k_getter_cases) {
        // SCOPED_TRACE adds the row's name to any failure message, because all the rows share this
        // one test.
        SCOPED_TRACE(c.name);
        use_tree(c.json);
        if (c.with_device)
            preferences_set_opened_device(kOpenedRate, kOpenedChannels);
        else
            preferences_clear_opened_device();
        // The expected value comes first, in gtest's order; the comparison is exact, with no
        // tolerance.
        EXPECT_EQ(c.expected, c.get());
    }
}

// Every mode is expected to report interpolation on and a filter count of 1. Mode 0 is the only
// one with sinc off, and its sizes still match mode 2, as the missing key does.
TEST_F(PreferenceGetters, ResampleModes) {
    struct Row {
        const char *json;
        bool sinc;
        int sinc_size;
        int sinc_interp_size;
    };
    const Row rows[] = {
        {R"({"resample_mode": 0})", false, 64, 32},  {R"({"resample_mode": 1})", true, 16, 8},
        {R"({"resample_mode": 2})", true, 64, 32},   {R"({"resample_mode": 3})", true, 192, 96},
        {R"({"resample_mode": 4})", true, 384, 192}, {R"({"resample_mode": 5})", true, 512, 256},
        {R"({"resample_mode": 6})", true, 768, 384}, {"{}", true, 64, 32},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.json);
        use_tree(row.json);
        // sinc starts at the opposite of the expected value, and the sizes start at 0, which no
        // row expects, so a getter that left an output unwritten would fail.
        bool interp = false, sinc = !row.sinc;
        int filter_count = 0, sinc_size = 0, sinc_interp_size = 0;
        get_pref_resample_mode(&interp, &filter_count, &sinc, &sinc_size, &sinc_interp_size);
        EXPECT_TRUE(interp);
        EXPECT_EQ(1, filter_count);
        EXPECT_EQ(row.sinc, sinc);
        EXPECT_EQ(row.sinc_size, sinc_size);
        EXPECT_EQ(row.sinc_interp_size, sinc_interp_size);
    }
}

// The getter is expected to hand back a list even for a missing key, an empty array, a bare string
// or a tree that did not parse. Only the array's string elements are kept, in their order.
TEST_F(PreferenceGetters, MediaLibraryPaths) {
    struct Row {
        const char *name;
        const char *json;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"strings in order, others skipped",
         R"({"media_library_paths": ["D:\\music_a", 3, null, "E:\\b", ["x"]]})",
         {"D:\\music_a", "E:\\b"}},
        {"single string", R"({"media_library_paths": "D:\\music"})", {}},
        {"empty array", R"({"media_library_paths": []})", {}},
        {"missing", "{}", {}},
        {"no tree", "{", {}},
        {"first occurrence", R"({"media_library_paths": ["a"], "media_library_paths": ["b"]})", {"a"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        use_tree(row.json);
        // The list starts null so the ASSERT_NE catches a getter that never set it; ASSERT also
        // stops before the null would be dereferenced.
        StringList *list = nullptr;
        get_pref_media_library_paths(&list);
        ASSERT_NE(nullptr, list);
        // Each item is copied into a std::string so the whole list can be compared against the
        // row's vector in one step.
        std::vector<std::string> got(list->items, list->items + list->count);
        EXPECT_EQ(row.expected, got);
        // The list is freed on each row, since every call allocates a new one.
        string_list_free(list);
    }
}

} // namespace
