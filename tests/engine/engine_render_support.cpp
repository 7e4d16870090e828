/*
 * Builds the inputs of the render tests. It makes sample vectors in which each value names its
 * frame and channel, writes them as a double cache file and reopens it as a stream. It also
 * provides two pitch shifter fakes: RecordingPitchShifter logs every call as "name value" text and
 * returns a fixed value, while DelayPitchShifter passes its input through a FIFO, holding back a
 * latency. render_test_create_shifter hands out the fake a test has set, once.
 */
#include "tests/engine/engine_render_support.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "tests/fileio/fileio_test_files.h"
#include "io/cache_stream.h"
#include "tests/io/test_cache_support.h"

double render_test_tag(int64_t frame, int channel) {
    // The result is (frame * 8 + channel) mod 65536 - 32768 over 32768, always a multiple of
    // 1/32768 and so exact in a double. For example, frame 1, channel 1 gives (9 - 32768) / 32768.
    // The tags repeat every 8192 frames, and a channel of 8 or more matches a later frame's tag.
    return (double)((frame * 8 + channel) % 65536 - 32768) / 32768.0;
}

std::vector<double> render_test_frames(int64_t frames, int channels) {
    // The samples are interleaved, with frames * channels values.
    std::vector<double> samples((size_t)(frames * channels));
    for (int64_t f = 0; f < frames; f++)
        for (int c = 0; c < channels; c++)
            samples[(size_t)(f * channels + c)] = render_test_tag(f, c);
    return samples;
}

CacheStream *render_test_stream(const std::string &path, const std::vector<double> &samples, int channels) {
    // On a failed write, no stream is opened.
    if (!fileio_write_whole_file(path, cache_bytes(4, samples)))
        return nullptr;
    return open_test_stream(path, channels);
}

std::string render_test_preferences(const std::string &extra) {
    std::string json = "{\"audio_device_samplerate\": 48000, \"antidote_bit_depth\": 4";
    if (!extra.empty())
        json += ", " + extra;
    return json + "}";
}

static std::string number_text(const char *name, double value) {
    char text[64];
    // %g gives "48000" for 48000 and "0.5" for 0.5. It keeps six significant digits, so 1234567
    // becomes "1.23457e+06".
    snprintf(text, sizeof text, "%s %g", name, value);
    return text;
}

void RecordingPitchShifter::Destroy(int flags) {
    // The flags are recorded before a possible delete, since destroyed_flags is a member.
    if (destroyed_flags)
        *destroyed_flags = flags;
    if (flags & 1)
        delete this;
}
void RecordingPitchShifter::SetSampleRate(double rate) {
    calls.push_back(number_text("rate", rate));
}
void RecordingPitchShifter::SetChannelCount(int count) {
    channels = count;
    calls.push_back(number_text("channels", count));
}
void RecordingPitchShifter::SetShift(double ratio) {
    calls.push_back(number_text("shift", ratio));
}
void RecordingPitchShifter::SetTempo(double ratio) {
    calls.push_back(number_text("tempo", ratio));
}
double *RecordingPitchShifter::GetInputBuffer(int frame_count) {
    calls.push_back(number_text("input", frame_count));
    // The room is prefilled with -9.0, so any sample the deck leaves unwritten shows up in input
    // as -9.0. With channels still 0, the room is empty.
    room_.assign((size_t)frame_count * (size_t)channels, -9.0);
    return room_.data();
}
void RecordingPitchShifter::CommitInput(int frame_count) {
    calls.push_back(number_text("commit", frame_count));
    // frame_count must not exceed the count last passed to GetInputBuffer.
    input.insert(input.end(), room_.begin(), room_.begin() + (size_t)frame_count * (size_t)channels);
}
void RecordingPitchShifter::Clear() {
    calls.push_back("clear");
}
int RecordingPitchShifter::ReadOutput(int max_frames, double *out) {
    calls.push_back(number_text("output", max_frames));
    // Nothing is used up, so every call returns the same count until a test changes output_frames.
    int frames = output_frames < max_frames ? output_frames : max_frames;
    for (int i = 0; i < frames * channels; i++)
        out[i] = output_value;
    return frames;
}

int DelayPitchShifter::live = 0;

void DelayPitchShifter::Destroy(int flags) {
    live--;
    if (flags & 1)
        delete this;
}
void DelayPitchShifter::SetChannelCount(int channels) {
    // A count of zero or less keeps the previous one, which starts at 1.
    if (channels > 0)
        channels_ = channels;
}
double *DelayPitchShifter::GetInputBuffer(int frame_count) {
    room_.assign((size_t)frame_count * (size_t)channels_, 0.0);
    return room_.data();
}
void DelayPitchShifter::CommitInput(int frame_count) {
    fifo_.insert(fifo_.end(), room_.begin(), room_.begin() + (size_t)frame_count * (size_t)channels_);
}
void DelayPitchShifter::Clear() {
    fifo_.clear();
}
int DelayPitchShifter::ReadOutput(int max_frames, double *out) {
    // Only the frames beyond the latency can be read. With latency 100 and 250 frames held, a read
    // of at most 64 gives 64; with 80 held, available is -20 and nothing is read. Reads come from
    // the FIFO's front, so the newest frames are the ones held back.
    int available = (int)(fifo_.size() / (size_t)channels_) - latency_frames_;
    int frames = available < max_frames ? available : max_frames;
    if (frames <= 0)
        return 0;
    size_t count = (size_t)frames * (size_t)channels_;
    std::copy(fifo_.begin(), fifo_.begin() + count, out);
    fifo_.erase(fifo_.begin(), fifo_.begin() + count);
    return frames;
}

RecordingPitchShifter *g_render_test_next_shifter = nullptr;

PitchShifter *render_test_create_shifter() {
    // The fake is handed out once: a later call returns null until a test sets it again.
    RecordingPitchShifter *shifter = g_render_test_next_shifter;
    g_render_test_next_shifter = nullptr;
    return shifter;
}
