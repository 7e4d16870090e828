// Shared fixtures of the render-step and render-system tests: cache files of
// tagged double samples opened as streams, and a pitch shifter fake that
// records what the deck asks of it.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "plugin_api/pitch_shifter.h"

struct CacheStream;

// A value that names its frame and channel.
double render_test_tag(int64_t frame, int channel);
std::vector<double> render_test_frames(int64_t frames, int channels);

// Writes samples as a cache file of doubles (format code 4, which the
// preferences must name) and opens a stream over it; null on failure.
CacheStream *render_test_stream(const std::string &path, const std::vector<double> &samples, int channels);

// Preferences text: device rate 48000, doubles in the cache, plus extra
// members ("\"key\": value, ..." or empty).
std::string render_test_preferences(const std::string &extra);

// Records every call in order as text ("rate 48000", "tempo 4", ...); its
// ReadOutput writes output_value into as many frames as it is told to return.
class RecordingPitchShifter final : public PitchShifter {
public:
    void Destroy(int flags) override;
    void SetSampleRate(double rate) override;
    void SetChannelCount(int channels) override;
    void SetShift(double ratio) override;
    void SetTempo(double ratio) override;
    double *GetInputBuffer(int frame_count) override;
    void CommitInput(int frame_count) override;
    void Clear() override;
    int ReadOutput(int max_frames, double *out) override;

    std::vector<std::string> calls;
    std::vector<double> input; // every committed input sample
    int channels = 0;
    int output_frames = 0; // what ReadOutput returns (capped at max_frames)
    double output_value = 0.25;
    int *destroyed_flags = nullptr; // receives the flags of Destroy

private:
    std::vector<double> room_;
};

// A pitch shifter that changes nothing but holds back latency_frames: its
// output is its input delayed by that many frames (ReadOutput gives only
// what lies beyond the latency), as a real time-stretcher's does at ratio
// 1.0. It ignores the ratios. live counts the objects that exist.
class DelayPitchShifter final : public PitchShifter {
public:
    explicit DelayPitchShifter(int latency_frames) : latency_frames_(latency_frames) {
        live++;
    }
    void Destroy(int flags) override;
    void SetSampleRate(double) override {}
    void SetChannelCount(int channels) override;
    void SetShift(double) override {}
    void SetTempo(double) override {}
    double *GetInputBuffer(int frame_count) override;
    void CommitInput(int frame_count) override;
    void Clear() override;
    int ReadOutput(int max_frames, double *out) override;

    static int live;

private:
    int latency_frames_;
    int channels_ = 1;
    std::vector<double> fifo_; // input not yet read out, interleaved
    std::vector<double> room_;
};

// The fake the next attach gets (null: none); g_deck_create_pitch_shifter
// points at render_test_create_shifter while a test wants it.
extern RecordingPitchShifter *g_render_test_next_shifter;
PitchShifter *render_test_create_shifter();
