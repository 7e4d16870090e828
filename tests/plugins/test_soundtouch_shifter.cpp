// vorn-soundtouch.dll through the real loader and create_pitch_shifter, fed
// as the deck render step feeds it (2048-frame blocks, the four settings
// before every block, at most frames / tempo out per block): the pitch of a
// sine measured from its zero crossings for a table of ratios, the output
// length against the tempo, Clear, the unused slots, and settings it must
// refuse.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/plugins/input_plugin_env.h"
#include "plugin_api/pitch_shifter.h"
#include "pluginhost/service_lookup.h"

namespace {

const double kPi = 3.14159265358979323846;
const int kRate = 48000;
const int kBlockFrames = 2048;

class SoundTouchShifterTest : public ::testing::Test {
protected:
    InputPluginEnvironment env;
    void SetUp() override {
        ASSERT_TRUE(input_plugin_env_start(&env, "soundtouch", {"vorn-soundtouch.dll"}, false));
        ASSERT_TRUE(env.message_boxes.empty()) << env.message_boxes[0];
    }
    void TearDown() override {
        input_plugin_env_destroy(&env);
    }
};

std::vector<double> sine(double frequency, double seconds, int channels) {
    size_t frames = (size_t)(seconds * kRate);
    std::vector<double> samples(frames * channels);
    for (size_t f = 0; f < frames; f++)
        for (int c = 0; c < channels; c++)
            samples[f * channels + c] = 0.5 * sin(2.0 * kPi * frequency * (double)f / kRate + c);
    return samples;
}

// Calls position `position` of the object's table, as the host's ABI does.
void call_reserved_slot(PitchShifter *shifter, int position) {
    typedef void (*Operation)(void *);
    void **table = *(void ***)shifter;
    ((Operation)table[position])(shifter);
}

// Feeds input through shifter as the deck render step does and returns the
// processed frames only (blocks that went out unshifted are left out).
std::vector<double> process(PitchShifter *shifter, const std::vector<double> &input, int channels, double shift,
                            double tempo, bool call_reserved = false) {
    std::vector<double> output, block;
    size_t total_frames = input.size() / channels;
    for (size_t first = 0; first < total_frames; first += kBlockFrames) {
        int frames = (int)std::min<size_t>(kBlockFrames, total_frames - first);
        shifter->SetSampleRate(kRate);
        shifter->SetChannelCount(channels);
        shifter->SetShift(shift);
        shifter->SetTempo(tempo);
        if (call_reserved)
            for (int position : {4, 6, 10})
                call_reserved_slot(shifter, position);
        double *room = shifter->GetInputBuffer(frames);
        EXPECT_NE(room, nullptr);
        if (!room)
            return output;
        memcpy(room, input.data() + first * channels, (size_t)frames * channels * sizeof(double));
        shifter->CommitInput(frames);
        int max_frames = (int)((double)frames * (1.0 / tempo));
        block.assign((size_t)max_frames * channels, 0.0);
        int got = shifter->ReadOutput(max_frames, block.data());
        EXPECT_GE(got, 0);
        EXPECT_LE(got, max_frames);
        output.insert(output.end(), block.begin(), block.begin() + (size_t)got * channels);
    }
    return output;
}

// Frequency of channel `channel` from its rising zero crossings, over the
// output after its first `skip_s` seconds (the processor's start-up).
double measured_frequency(const std::vector<double> &samples, int channels, int channel, double skip_s) {
    size_t frames = samples.size() / channels;
    size_t first = (size_t)(skip_s * kRate);
    int rising = 0;
    size_t first_rise = 0, last_rise = 0;
    for (size_t f = first + 1; f < frames; f++) {
        double before = samples[(f - 1) * channels + channel], now = samples[f * channels + channel];
        if (before < 0.0 && now >= 0.0) {
            if (rising == 0)
                first_rise = f;
            last_rise = f;
            rising++;
        }
    }
    if (rising < 2)
        return 0.0;
    return (double)(rising - 1) * kRate / (double)(last_rise - first_rise);
}

TEST_F(SoundTouchShifterTest, ShiftsThePitchByTheRatio) {
    struct Case {
        double shift, tempo;
        int channels;
    } cases[] = {
        {0.5, 1.0, 2}, {0.75, 1.0, 2}, {1.0, 1.0, 2}, {1.5, 1.0, 2}, {2.0, 1.0, 2}, {4.0, 1.0, 2},
        {1.0, 2.0, 2}, {1.0, 0.5, 2},  {4.0, 4.0, 2}, {0.5, 0.5, 2}, {2.0, 1.0, 1}, {0.5, 1.0, 8},
    };
    const double kInputHz = 400.0;
    for (const Case &c : cases) {
        std::string name = "shift " + std::to_string(c.shift) + " tempo " + std::to_string(c.tempo) + " channels " +
                           std::to_string(c.channels);
        SCOPED_TRACE(name);
        PitchShifter *shifter = create_pitch_shifter();
        ASSERT_NE(shifter, nullptr);
        std::vector<double> out =
            process(shifter, sine(kInputHz, 3.0 * c.tempo, c.channels), c.channels, c.shift, c.tempo);
        shifter->Destroy(1);
        ASSERT_GT(out.size() / c.channels, (size_t)kRate); // at least a second to measure
        double expected = kInputHz * c.shift;
        for (int channel = 0; channel<c.channels; channel += c.channels> 1 ? c.channels - 1 : 1) {
            double measured = measured_frequency(out, c.channels, channel, 0.25);
            EXPECT_NEAR(measured / expected, 1.0, 0.01) << "channel " << channel << ": " << measured << " Hz";
        }
    }
}

TEST_F(SoundTouchShifterTest, OutputLengthFollowsTheTempo) {
    for (double tempo : {0.5, 0.8, 1.0, 1.25, 2.0, 4.0, 8.0}) {
        SCOPED_TRACE("tempo " + std::to_string(tempo));
        double in_frames[2], out_frames[2];
        for (int run = 0; run < 2; run++) {
            PitchShifter *shifter = create_pitch_shifter();
            ASSERT_NE(shifter, nullptr);
            std::vector<double> input = sine(300.0, run == 0 ? 3.0 : 6.0, 2);
            in_frames[run] = (double)(input.size() / 2);
            out_frames[run] = (double)(process(shifter, input, 2, 1.0, tempo).size() / 2);
            shifter->Destroy(1);
            // Never more than the host asked for.
            EXPECT_LE(out_frames[run], in_frames[run] / tempo);
        }
        // The start-up latency is the same in both runs, so the difference
        // holds the rate alone: 1/tempo output frames per input frame.
        double ratio = (out_frames[1] - out_frames[0]) / (in_frames[1] - in_frames[0]);
        EXPECT_NEAR(ratio * tempo, 1.0, 0.01) << out_frames[0] << ", " << out_frames[1];
    }
}

TEST_F(SoundTouchShifterTest, UnusedSlotsChangeNothing) {
    std::vector<double> input = sine(500.0, 1.0, 2);
    PitchShifter *plain = create_pitch_shifter();
    PitchShifter *poked = create_pitch_shifter();
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(poked, nullptr);
    std::vector<double> expected = process(plain, input, 2, 1.5, 1.25);
    std::vector<double> got = process(poked, input, 2, 1.5, 1.25, true);
    plain->Destroy(1);
    poked->Destroy(1);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(got, expected);
}

// Clear (slot 9) drops everything the object holds: what it gives after is
// what a fresh object gives for the same input, whatever came before.
TEST_F(SoundTouchShifterTest, ClearLeavesItAsAFreshObject) {
    std::vector<double> before = sine(300.0, 0.5, 2), input = sine(500.0, 1.0, 2);
    PitchShifter *fresh = create_pitch_shifter();
    PitchShifter *cleared = create_pitch_shifter();
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(cleared, nullptr);
    std::vector<double> expected = process(fresh, input, 2, 0.5, 0.5);
    ASSERT_FALSE(process(cleared, before, 2, 0.5, 0.5).empty());
    call_reserved_slot(cleared, 9);
    std::vector<double> got = process(cleared, input, 2, 0.5, 0.5);
    fresh->Destroy(1);
    cleared->Destroy(1);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(got, expected);
}

TEST_F(SoundTouchShifterTest, RefusesSettingsItCannotUse) {
    struct Case {
        const char *name;
        double rate;
        int channels;
        double shift, tempo;
    } cases[] = {
        {"rate 0", 0.0, 2, 1.0, 1.0},
        {"rate above 192 kHz", 384000.0, 2, 1.0, 1.0},
        {"no channels", kRate, 0, 1.0, 1.0},
        {"17 channels", kRate, 17, 1.0, 1.0},
        {"shift 0", kRate, 2, 0.0, 1.0},
        {"tempo NaN", kRate, 2, 1.0, NAN},
        {"tempo infinite", kRate, 2, 1.0, INFINITY},
        {"negative shift", kRate, 2, -2.0, 1.0},
    };
    std::vector<double> input = sine(500.0, 0.5, 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PitchShifter *shifter = create_pitch_shifter();
        ASSERT_NE(shifter, nullptr);
        std::vector<double> out(kBlockFrames * 2 * 4);
        for (int block = 0; block < 8; block++) {
            shifter->SetSampleRate(c.rate);
            shifter->SetChannelCount(c.channels);
            shifter->SetShift(c.shift);
            shifter->SetTempo(c.tempo);
            double *room = shifter->GetInputBuffer(kBlockFrames);
            if (room)
                memcpy(room, input.data(), (size_t)kBlockFrames * c.channels * sizeof(double));
            shifter->CommitInput(kBlockFrames);
            EXPECT_EQ(shifter->ReadOutput(kBlockFrames, out.data()), 0);
        }
        // Sane settings again: it works on.
        EXPECT_FALSE(process(shifter, sine(500.0, 1.0, 2), 2, 1.0, 1.0).empty());
        shifter->Destroy(1);
    }
}

} // namespace
