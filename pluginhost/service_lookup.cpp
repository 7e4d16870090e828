// No lookup remembers which service answered before: several input plug-ins
// share the work because each factory declines the paths it cannot handle.
#include "pluginhost/service_lookup.h"

#include <string.h>

#include "plugin_api/service_records.h"
#include "pluginhost/service_registry.h"
#include "toolkit/base/utf8_string.h"

// Calls make(record) for every non-null record registered exactly
// under type_name, in registry order, until one returns an object.
template <typename Record, typename Object, typename Make>
static Object *lookup_first(const char *type_name, Make make) {
    int count = service_registry_count();
    for (int i = 0; i < count; i++) {
        if (strcmp(service_registry_type_at(i), type_name) != 0)
            continue;
        const Record *record = (const Record *)service_registry_record_at(i);
        if (!record)
            continue;
        Object *object = make(record);
        if (object)
            return object;
    }
    return nullptr;
}

InputSource *open_input_for_file(const char *path) {
    return lookup_first<InputServiceRecord, InputSource>(kServiceTypeInput, [path](const InputServiceRecord *record) {
        return record->create_for_file ? record->create_for_file(path) : nullptr;
    });
}

TagSource *open_tag_for_file(const char *path) {
    return lookup_first<TagServiceRecord, TagSource>(kServiceTypeTag, [path](const TagServiceRecord *record) {
        return record->create_for_file ? record->create_for_file(path) : nullptr;
    });
}

AudioStreamer *create_audio_streamer() {
    return lookup_first<AudioStreamerServiceRecord, AudioStreamer>(
        kServiceTypeAudioStreamer,
        [](const AudioStreamerServiceRecord *record) { return record->create ? record->create() : nullptr; });
}

PitchShifter *create_pitch_shifter() {
    // The type text is built from its two parts at every call.
    Utf8String type_name;
    utf8_string_construct(&type_name);
    PitchShifter *shifter = nullptr;
    if (utf8_string_set(&type_name, kServiceTypePitchShiftPrefix) &&
        utf8_string_append(&type_name, kServiceTypePitchShiftEngine)) {
        shifter = lookup_first<PitchShifterServiceRecord, PitchShifter>(
            utf8_string_get(&type_name),
            [](const PitchShifterServiceRecord *record) { return record->create ? record->create() : nullptr; });
    }
    utf8_string_destroy(&type_name);
    return shifter;
}
