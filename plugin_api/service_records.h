// Service records: static tables of factory functions a plug-in registers
// under a type name. The host stores only their address and calls the
// factories from any thread (user interface, disk I/O, library, feeders).
#pragma once

class InputSource;
class TagSource;
class AudioStreamer;
class PitchShifter;

// Type names, compared byte for byte, case included.
constexpr char kServiceTypeInput[] = "input";
constexpr char kServiceTypeTag[] = "tag";
constexpr char kServiceTypeAudioStreamer[] = "audio_streamer";
// The pitch shifter's type is "pitch_shift:" + engine name; a plug-in
// registers the whole text kServiceTypePitchShifter.
constexpr char kServiceTypePitchShiftPrefix[] = "pitch_shift:";
constexpr char kServiceTypePitchShiftEngine[] = "soundtouch";
constexpr char kServiceTypePitchShifter[] = "pitch_shift:soundtouch";

// Each factory returns a new object owned by the caller, or null when the
// service declines. Objects are destroyed through their slot 0, Destroy(1).

// "input": field order is fixed; the host never calls create_by_type but it
// keeps create_for_file in the second place.
struct InputServiceRecord {
    InputSource *(*create_by_type)(const char *type_name); // unopened decoder
    InputSource *(*create_for_file)(const char *path);     // opened on path (UTF-8)
};

// "tag"
struct TagServiceRecord {
    TagSource *(*create_for_file)(const char *path); // tags loaded from path
};

// "audio_streamer"
struct AudioStreamerServiceRecord {
    AudioStreamer *(*create)(void);
};

// "pitch_shift:soundtouch"
struct PitchShifterServiceRecord {
    PitchShifter *(*create)(void);
};
