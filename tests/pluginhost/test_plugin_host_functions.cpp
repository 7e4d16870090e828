// The host-function table and the eleven host functions: lookup by exact
// name, independence from entry order, and forwarding to the preferences.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cjson/cJSON.h"
#include "plugin_api/host_functions.h"
#include "pluginhost/host_function_table.h"
#include "pluginhost/host_functions.h"
#include "prefs/preference_store.h"

namespace {

// The eleven host-function names in one fixed order; in the lookup test, name i is inserted with
// the address &functions[i], so the index ties each name to the pointer it must find.
const char *const kAllNames[] = {
    kHostGetAudioDeviceSamplerate, kHostGetAudioDeviceBitDepth, kHostGetAudioDeviceOutputChannels,
    kHostGetDiskReadMode,          kHostGetDiskWriteMode,       kHostGetDiskIOPriority,
    kHostGetDiskIOSleepStep,       kHostGetAntidoteBitDepth,    kHostGetAudioSystem,
    kHostGetResampleMode,          kHostGetWASAPIExclusiveMode,
};

class HostFunctionTableTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Emptying the table after each test keeps one test's entries from changing the next
        // test's count checks.
        host_function_table_clear();
    }
};

TEST_F(HostFunctionTableTest, LookupIsExactAndIndependentOfEntryOrder) {
    // The indices 0 to 10 into kAllNames; each case reorders a copy of this before inserting.
    std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        const char *name;
        int rotation;
        bool reversed;
    } cases[] = {{"as listed", 0, false}, {"reversed", 0, true}, {"rotated by 5", 5, false}};
    // Eleven distinct addresses used as the function pointers; they are only compared, never
    // called, so plain chars are enough.
    static char functions[11];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> entry = order;
        if (c.reversed)
            std::reverse(entry.begin(), entry.end());
        // A rotation of 0 leaves the order as it is; rotation by 5 gives 5,6,...,10,0,...,4.
        std::rotate(entry.begin(), entry.begin() + c.rotation, entry.end());
        for (int i : entry)
            ASSERT_TRUE(host_function_table_insert(kAllNames[i], &functions[i]));
        // Still 11 after inserting all eleven in any order, so no name was added twice or dropped.
        ASSERT_EQ(g_host_function_table.count, 11);
        for (int i = 0; i < 11; i++) {
            SCOPED_TRACE(kAllNames[i]);
            EXPECT_EQ(get_host_function(kAllNames[i]), &functions[i]);
            std::string lower = kAllNames[i];
            for (char &ch : lower)
                ch = (char)tolower((unsigned char)ch);
            // The all-lower-case copy of every name must miss, which shows the comparison is
            // case-sensitive.
            EXPECT_EQ(get_host_function(lower.c_str()), nullptr);
        }
        EXPECT_EQ(get_host_function(nullptr), nullptr);
        EXPECT_EQ(get_host_function(""), nullptr);
        // One character short and one trailing space both miss, so a prefix or a padded name is
        // not accepted.
        EXPECT_EQ(get_host_function("VORN_GetAudioDeviceSamplerat"), nullptr);
        EXPECT_EQ(get_host_function("VORN_GetAudioDeviceSamplerate "), nullptr);
        // Cleared inside the loop so each ordering starts from an empty table.
        host_function_table_clear();
        EXPECT_EQ(g_host_function_table.count, 0);
        EXPECT_EQ(get_host_function(kAllNames[0]), nullptr);
    }
}

TEST_F(HostFunctionTableTest, EqualNameKeepsPlaceAndTakesNewFunction) {
    static char first, second;
    host_function_table_insert("b", &first);
    host_function_table_insert("a", &first);
    // Inserting "b" again replaces its function instead of adding a third entry: the count stays 2
    // and the lookup returns &second.
    host_function_table_insert("b", &second);
    ASSERT_EQ(g_host_function_table.count, 2);
    EXPECT_EQ(get_host_function("b"), &second);
}

// A preference tree in place of the loaded file, removed again afterwards.
class HostFunctionsTest : public ::testing::Test {
protected:
    PreferenceStore store;
    void SetUp() override {
        preference_store_construct(&store);
        // The host functions read through g_preferences; TearDown resets it before destroying the
        // store so it never points at a destroyed store.
        g_preferences = &store;
        register_host_functions();
    }
    void TearDown() override {
        g_preferences = nullptr;
        preference_store_destroy(&store);
        host_function_table_clear();
    }
    void use_preferences(const char *json) {
        // The old tree is freed before the new one replaces it. An ASSERT failure here returns
        // only from this helper, not from the calling test.
        cJSON_Delete(store.root);
        store.root = cJSON_Parse(json);
        ASSERT_NE(store.root, nullptr);
    }
    template <typename F> F fetch(const char *name) {
        F function = (F)get_host_function(name);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_NE(function, nullptr) << name;
        return function;
    }
};

TEST_F(HostFunctionsTest, ElevenFunctionsAreServed) {
    EXPECT_EQ(g_host_function_table.count, 11);
    for (const char *name : kAllNames)
        EXPECT_NE(get_host_function(name), nullptr) << name;
}

TEST_F(HostFunctionsTest, EachFunctionAnswersFromThePreferences) {
    // "disk_io_priority" is given as the word "highest", which the priority function is expected
    // to turn into the number 2.
    use_preferences(R"({"audio_device_samplerate": 96000, "audio_device_bit_depth": 2,
        "audio_device_output_channels": 8, "disk_read_mode": 1, "read_buffer_size": 4096, "read_buffers": 5,
        "disk_write_mode": 3, "write_buffer_size": 8192, "write_buffers_min": 4, "write_buffers_max": 9,
        "disk_io_priority": "highest", "disk_io_sleepstep": 7, "antidote_bit_depth": 4, "audio_system": 1,
        "resample_mode": 0, "wasapi_exclusive_mode": true})");
    EXPECT_EQ(fetch<VORN_GetAudioDeviceSamplerateFn>(kHostGetAudioDeviceSamplerate)(), 96000.0);
    struct IntCase {
        const char *name;
        int expected;
    } int_cases[] = {
        {kHostGetAudioDeviceBitDepth, 2}, {kHostGetAudioDeviceOutputChannels, 8}, {kHostGetDiskIOPriority, 2},
        {kHostGetDiskIOSleepStep, 7},     {kHostGetAntidoteBitDepth, 4},          {kHostGetAudioSystem, 1},
    };
    for (const IntCase &c : int_cases) {
        SCOPED_TRACE(c.name);
        // All six are called through the same no-argument signature returning int.
        EXPECT_EQ(fetch<VORN_GetAudioSystemFn>(c.name)(), c.expected);
    }
    // -9 in each slot shows that the function wrote every out value.
    int read[3] = {-9, -9, -9};
    fetch<VORN_GetDiskReadModeFn>(kHostGetDiskReadMode)(&read[0], &read[1], &read[2]);
    EXPECT_EQ(std::vector<int>(read, read + 3), (std::vector<int>{1, 4096, 5}));
    int write[4] = {-9, -9, -9, -9};
    fetch<VORN_GetDiskWriteModeFn>(kHostGetDiskWriteMode)(&write[0], &write[1], &write[2], &write[3]);
    EXPECT_EQ(std::vector<int>(write, write + 4), (std::vector<int>{3, 8192, 4, 9}));
    bool interp = false, sinc = true;
    int filter_count = -9, sinc_size = -9, sinc_interp_size = -9;
    // With resample_mode 0, the function is expected to give interp true, filter_count 1, sinc
    // false, and sizes 64 and 32. None of these last values is in the JSON.
    fetch<VORN_GetResampleModeFn>(kHostGetResampleMode)(&interp, &filter_count, &sinc, &sinc_size, &sinc_interp_size);
    EXPECT_TRUE(interp);
    EXPECT_EQ(filter_count, 1);
    EXPECT_FALSE(sinc);
    EXPECT_EQ(sinc_size, 64);
    EXPECT_EQ(sinc_interp_size, 32);
    EXPECT_TRUE(fetch<VORN_GetWASAPIExclusiveModeFn>(kHostGetWASAPIExclusiveMode)());
}

} // namespace
