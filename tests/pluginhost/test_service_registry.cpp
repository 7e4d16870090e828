// The service registry: address order, re-registration, refused arguments,
// clearing.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include "plugin_api/service_records.h"
#include "pluginhost/service_lookup.h"
#include "pluginhost/service_registry.h"

namespace {

// Array order gives ascending addresses, which the tests use as the expected registry order. The
// registry never calls into these records.
InputServiceRecord g_records[3];

class ServiceRegistryTest : public ::testing::Test {
protected:
    void TearDown() override {
        service_registry_clear();
    }
};

// Registered in the order 2, 0, 1, yet indices 0 to 2 hold records 0 to 2. Each type name follows
// its record, so index 0 is "tag". A successful registration returns 1.
TEST_F(ServiceRegistryTest, EntriesFollowRecordAddressesNotRegistrationOrder) {
    EXPECT_EQ(register_service("input", &g_records[2]), 1);
    EXPECT_EQ(register_service("tag", &g_records[0]), 1);
    EXPECT_EQ(register_service("input", &g_records[1]), 1);
    ASSERT_EQ(service_registry_count(), 3);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(service_registry_record_at(i), &g_records[i]);
    }
    EXPECT_STREQ(service_registry_type_at(0), "tag");
    EXPECT_STREQ(service_registry_type_at(1), "input");
}

// As a signed 64-bit value 0x8000000000000000 is the most negative number, so it sorts before
// 0x10. An unsigned comparison would put it last.
TEST_F(ServiceRegistryTest, AddressesCompareAsSigned64BitIntegers) {
    // Never dereferenced: the registry only stores and orders the addresses.
    void *high_bit = (void *)(uintptr_t)0x8000000000000000ull;
    void *small = (void *)(uintptr_t)0x10;
    register_service("x", small);
    register_service("x", high_bit);
    ASSERT_EQ(service_registry_count(), 2);
    EXPECT_EQ(service_registry_record_at(0), high_bit);
    EXPECT_EQ(service_registry_record_at(1), small);
}

TEST_F(ServiceRegistryTest, RecordRegisteredAgainKeepsPlaceAndTakesLastType) {
    register_service("input", &g_records[0]);
    register_service("input", &g_records[1]);
    register_service("input", &g_records[2]);
    // Re-registering record 1 returns 1, keeps the count at 3 and its index at 1, and replaces
    // only its type.
    EXPECT_EQ(register_service("tag", &g_records[1]), 1);
    ASSERT_EQ(service_registry_count(), 3);
    EXPECT_EQ(service_registry_record_at(1), &g_records[1]);
    EXPECT_STREQ(service_registry_type_at(0), "input");
    EXPECT_STREQ(service_registry_type_at(1), "tag");
    EXPECT_STREQ(service_registry_type_at(2), "input");
}

// The registry keeps its own copy of the name, so overwriting the caller's buffer afterwards
// leaves "input" stored.
TEST_F(ServiceRegistryTest, TypeNameIsCopied) {
    char type_name[] = "input";
    register_service(type_name, &g_records[0]);
    strcpy(type_name, "xxxxx");
    EXPECT_STREQ(service_registry_type_at(0), "input");
}

// Each null combination returns 0 and leaves the single existing entry untouched. That includes a
// null type for the already registered record, which must neither remove that record nor change
// its "input" type.
TEST_F(ServiceRegistryTest, NullArgumentsAreRefusedAndStoreNothing) {
    register_service("input", &g_records[0]);
    struct Case {
        const char *name;
        const char *type_name;
        void *record;
    } cases[] = {
        {"null type", nullptr, &g_records[1]},
        {"null record", "input", nullptr},
        {"both null", nullptr, nullptr},
        {"null type for a registered record", nullptr, &g_records[0]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(register_service(c.type_name, c.record), 0);
        ASSERT_EQ(service_registry_count(), 1);
        EXPECT_EQ(service_registry_record_at(0), &g_records[0]);
        EXPECT_STREQ(service_registry_type_at(0), "input");
    }
}

// Accepts any path and returns the address of its own static byte, a non-null object distinct from
// the other factories'.
InputSource *accept_any_input(const char *) {
    static char object;
    return (InputSource *)&object;
}
TagSource *accept_any_tag(const char *) {
    static char object;
    return (TagSource *)&object;
}
AudioStreamer *make_streamer() {
    static char object;
    return (AudioStreamer *)&object;
}
PitchShifter *make_shifter() {
    static char object;
    return (PitchShifter *)&object;
}

// The first lookup proves the registrations were live. After the clear the count is 0 and all four
// lookups miss, yet new registrations are taken again.
TEST_F(ServiceRegistryTest, ClearEmptiesRegistryAndEveryLookupMisses) {
    static InputServiceRecord input = {nullptr, accept_any_input};
    static TagServiceRecord tag = {accept_any_tag};
    static AudioStreamerServiceRecord streamer = {make_streamer};
    static PitchShifterServiceRecord shifter = {make_shifter};
    register_service(kServiceTypeInput, &input);
    register_service(kServiceTypeTag, &tag);
    register_service(kServiceTypeAudioStreamer, &streamer);
    register_service(kServiceTypePitchShifter, &shifter);
    ASSERT_NE(open_input_for_file("a.mp3"), nullptr);

    service_registry_clear();
    EXPECT_EQ(service_registry_count(), 0);
    EXPECT_EQ(open_input_for_file("a.mp3"), nullptr);
    EXPECT_EQ(open_tag_for_file("a.mp3"), nullptr);
    EXPECT_EQ(create_audio_streamer(), nullptr);
    EXPECT_EQ(create_pitch_shifter(), nullptr);

    // The registry takes new registrations after a clear.
    register_service(kServiceTypeTag, &tag);
    EXPECT_NE(open_tag_for_file("a.mp3"), nullptr);
}

} // namespace
