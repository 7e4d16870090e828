// Built from the plugin_api headers alone, as an outside plug-in would be:
// implements every interface and logs the documented position of each
// operation that runs, so a test calling raw table positions sees where each
// call landed. Destroy logs its flag and deletes only for flag bit 1.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "plugin_api/audio_streamer.h"
#include "plugin_api/input_source.h"
#include "plugin_api/pitch_shifter.h"
#include "plugin_api/plugin_host_info.h"
#include "plugin_api/service_records.h"
#include "plugin_api/tag_source.h"

// All four classes write to this one space-separated log, e.g. "I1 I9:4 I0:1". It is static and
// starts empty.
static char g_log[4096];

static void slot_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void slot_log(const char *format, ...) {
    // The new entry goes after the current text, with a space only when the log is not empty.
    size_t used = strlen(g_log);
    if (used)
        g_log[used++] = ' ';
    va_list args;
    va_start(args, format);
    // vsnprintf writes at most the room that is left and terminates the string, so text beyond
    // 4096 bytes is cut off.
    vsnprintf(g_log + used, sizeof g_log - used, format, args);
    va_end(args);
}

// The log since the last call, then cleared; the text stays valid until the
// next call.
extern "C" __declspec(dllexport) const char *slots_take_log(void) {
    // A static copy keeps the returned text valid after the function returns, until the next call
    // overwrites it.
    static char taken[sizeof g_log];
    memcpy(taken, g_log, sizeof g_log);
    // Clearing the first byte is enough, because slot_log measures the log with strlen.
    g_log[0] = '\0';
    return taken;
}

class SlotsInput final : public InputSource {
public:
    // Logs the flags, so a test sees whether the host asked for deletion.
    void Destroy(int flags) override {
        slot_log("I0:%d", flags);
        if (flags & 1)
            delete this;
    }
    const char *GetType() override {
        slot_log("I1");
        return "I1-type";
    }
    const char *GetFilePath() override {
        slot_log("I2");
        return "I2-path";
    }
    int GetChannelCount() override {
        slot_log("I3");
        return 3;
    }
    double GetSampleRate() override {
        slot_log("I4");
        return 4.25;
    }
    double GetLength() override {
        slot_log("I5");
        return 5.25;
    }
    int GetBitDepth() override {
        slot_log("I6");
        return 6;
    }
    double GetPosition() override {
        slot_log("I7");
        return 7.25;
    }
    void DoesNothing() override {
        slot_log("I8");
    }
    // Fills buffer[i] with 9 + i and returns one less than asked; asking for 4 writes 9,10,11,12
    // and returns 3.
    int Read(double *buffer, int sample_count) override {
        slot_log("I9:%d", sample_count);
        for (int i = 0; i < sample_count; i++)
            buffer[i] = 9.0 + i;
        return sample_count - 1;
    }
    bool ReturnsFalse() override {
        slot_log("I10");
        return false;
    }
    int ReturnsMinusOne() override {
        slot_log("I11");
        return -1;
    }
};

class SlotsTag final : public TagSource {
public:
    void Destroy(int flags) override {
        slot_log("T0:%d", flags);
        if (flags & 1)
            delete this;
    }
    const char *GetType() override {
        slot_log("T1");
        return "T1-type";
    }
    const char *GetTitle() override {
        slot_log("T2");
        return "T2-title";
    }
    const char *GetArtist() override {
        slot_log("T3");
        return "T3-artist";
    }
    const char *GetAlbum() override {
        slot_log("T4");
        return "T4-album";
    }
    const char *GetGenre() override {
        slot_log("T5");
        return "T5-genre";
    }
    const char *GetTrack() override {
        slot_log("T6");
        return "T6-track";
    }
    const char *GetYear() override {
        slot_log("T7");
        return "T7-year";
    }
    const char *GetComment() override {
        slot_log("T8");
        return "T8-comment";
    }
    void SetTitle(const char *value) override {
        slot_log("T9:%s", value);
    }
    void SetArtist(const char *value) override {
        slot_log("T10:%s", value);
    }
    void SetAlbum(const char *value) override {
        slot_log("T11:%s", value);
    }
    void SetGenre(const char *value) override {
        slot_log("T12:%s", value);
    }
    void SetTrack(const char *value) override {
        slot_log("T13:%s", value);
    }
    void SetYear(const char *value) override {
        slot_log("T14:%s", value);
    }
    void SetComment(const char *value) override {
        slot_log("T15:%s", value);
    }
    bool ReturnsFalse() override {
        slot_log("T16");
        return false;
    }
    int64_t GetFileSize() override {
        slot_log("T17");
        // Both 32-bit halves of this value are non-zero, so reading only the low half gives a
        // different number than the full 64 bits.
        return INT64_C(0x1700000017);
    }
    const char *GetFileNamePart() override {
        slot_log("T18");
        return "T18-name";
    }
    const char *GetFilePath() override {
        slot_log("T19");
        return "T19-path";
    }
    const char *GetFileExtension() override {
        slot_log("T20");
        return "T20-ext";
    }
};

class SlotsStreamer final : public AudioStreamer {
public:
    void Destroy(int flags) override {
        slot_log("A0:%d", flags);
        if (flags & 1)
            delete this;
    }
    bool Open() override {
        slot_log("A1");
        return true;
    }
    void Close() override {
        slot_log("A2");
    }
    // Calls the callback once at once, as an audio thread would, over a
    // buffer of 3 frames x 2 channels.
    void SetRenderCallback(RenderCallback callback) override {
        slot_log("A3");
        double samples[6] = {0};
        // Both size fields get the byte size of the array, 6 doubles = 48.
        RenderBuffer buffer = {samples, (int32_t)sizeof samples, (int32_t)sizeof samples};
        callback(&buffer, 6, 2);
        // Logs the first and last samples after the callback, e.g. "A3-rendered:0,0" if the
        // callback wrote nothing.
        slot_log("A3-rendered:%g,%g", samples[0], samples[5]);
    }
    void Reserved4() override {
        slot_log("A4");
    }
    bool IsOpen() override {
        slot_log("A5");
        return true;
    }
    double GetSampleRate() override {
        slot_log("A6");
        return 6.25;
    }
    int GetChannelCount() override {
        slot_log("A7");
        return 7;
    }
};

class SlotsPitchShifter final : public PitchShifter {
public:
    void Destroy(int flags) override {
        slot_log("P0:%d", flags);
        if (flags & 1)
            delete this;
    }
    void SetSampleRate(double rate) override {
        slot_log("P1:%g", rate);
    }
    void SetChannelCount(int channels) override {
        slot_log("P2:%d", channels);
    }
    void SetShift(double ratio) override {
        slot_log("P3:%g", ratio);
    }
    void Reserved4() override {
        slot_log("P4");
    }
    void SetTempo(double ratio) override {
        slot_log("P5:%g", ratio);
    }
    void Reserved6() override {
        slot_log("P6");
    }
    // Hands out the object's own input_ array; CommitInput reads it back.
    double *GetInputBuffer(int frame_count) override {
        slot_log("P7:%d", frame_count);
        return input_;
    }
    void CommitInput(int frame_count) override {
        // Logging input_[0] shows the first value the caller wrote through the buffer from
        // GetInputBuffer.
        slot_log("P8:%d:%g", frame_count, input_[0]);
    }
    void Clear() override {
        slot_log("P9");
    }
    void Reserved10() override {
        slot_log("P10");
    }
    // Writes 11.0 to out[0] and returns max_frames - 1; asking for 8 returns 7.
    int ReadOutput(int max_frames, double *out) override {
        slot_log("P11:%d", max_frames);
        out[0] = 11.0;
        return max_frames - 1;
    }

private:
    // 64 doubles, zeroed per object.
    double input_[64] = {0};
};

static bool has_slots_extension(const char *path) {
    size_t length = strlen(path);
    // "a.slots" has length 7 and its last 6 characters match; "slots" (length 5) is rejected by
    // the length check.
    return length >= 6 && strcmp(path + length - 6, ".slots") == 0;
}

// By-type lookups always decline, so only a file path can produce a SlotsInput.
static InputSource *create_input_by_type(const char *) {
    return nullptr;
}
static InputSource *create_input_for_file(const char *path) {
    return has_slots_extension(path) ? new SlotsInput : nullptr;
}
static TagSource *create_tag_for_file(const char *path) {
    return has_slots_extension(path) ? new SlotsTag : nullptr;
}
// Each call makes a new object; it is freed only by Destroy with bit 1 set.
static AudioStreamer *create_streamer() {
    return new SlotsStreamer;
}
static PitchShifter *create_pitch_shifter() {
    return new SlotsPitchShifter;
}

static InputServiceRecord g_input_record = {create_input_by_type, create_input_for_file};
static TagServiceRecord g_tag_record = {create_tag_for_file};
static AudioStreamerServiceRecord g_streamer_record = {create_streamer};
static PitchShifterServiceRecord g_pitch_shifter_record = {create_pitch_shifter};

extern "C" __declspec(dllexport) int vorn_plugin_entry(HMODULE module, PluginHostInfo *host) {
    // Declines with 0 unless the host record exists, its ABI version matches this build's, and
    // register_service is set. The checks run left to right, so host is read only after the null
    // test.
    if (!host || host->abi_version != kPluginAbiVersion || !host->register_service)
        return 0;
    // One record per service type, four in all, each registered once.
    host->register_service(kServiceTypeInput, &g_input_record);
    host->register_service(kServiceTypeTag, &g_tag_record);
    host->register_service(kServiceTypeAudioStreamer, &g_streamer_record);
    host->register_service(kServiceTypePitchShifter, &g_pitch_shifter_record);
    return 1;
}
