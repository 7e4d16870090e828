// Loudness measurement and normalisation gain with the real libebur128: the
// EBU Tech 3341 style 1 kHz sine at -23 LUFS and a -14 LUFS signal, the mask
// rules that decide the gain, the measuring cadence, the device-rate meter,
// whole frames across blocks, and measures of minus infinity.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "io/loudness.h"
#include "tests/io/test_cache_support.h"

namespace {

const double k_pi = 3.14159265358979323846;

// A sine of freq Hz with its peak at dbfs on every channel (a 1 kHz stereo
// sine at -23 dBFS measures -23 LUFS: the K-filter adds +0.69 dB at 1 kHz and
// the loudness formula takes 0.69 off).
std::vector<double> sine(double rate, double seconds, int channels, double dbfs, double freq = 1000.0) {
    size_t frames = (size_t)(rate * seconds);
    double amplitude = pow(10.0, dbfs / 20.0);
    std::vector<double> samples(frames * (size_t)channels);
    for (size_t i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            samples[i * (size_t)channels + (size_t)c] = amplitude * sin(2.0 * k_pi * freq * (double)i / rate);
    return samples;
}

std::vector<double> concat(std::vector<double> a, const std::vector<double> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A load's record with normalisation on, the given reference and mask.
LoudnessInfo load_record(int32_t mask, double reference = -23.0) {
    LoudnessInfo info;
    loudness_info_construct(&info);
    info.normalise = true;
    info.reference_lufs = reference;
    info.mode_mask = mask;
    return info;
}

// Measures signal the way a load does, block_size doubles per block, and
// computes the gain at the end.
LoudnessInfo measure(const std::vector<double> &signal, int channels, int32_t mask, int block_size = 4096,
                     double reference = -23.0, int *meter_rate = nullptr) {
    LoudnessInfo info = load_record(mask, reference);
    LoudnessMeter *meter = loudness_meter_create(&info, channels);
    EXPECT_NE(nullptr, meter);
    if (!meter)
        return info;
    if (meter_rate)
        *meter_rate = meter->rate_hz;
    for (size_t i = 0; i < signal.size(); i += (size_t)block_size) {
        size_t n = signal.size() - i < (size_t)block_size ? signal.size() - i : (size_t)block_size;
        loudness_measure_block(&info, meter, signal.data() + i, (int)n);
    }
    loudness_compute_gain(&info, meter);
    loudness_meter_destroy(meter);
    return info;
}

class LoudnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_rate(48000);
    }
    void TearDown() override {
        clear_test_preferences();
    }
    void device_rate(int rate) {
        set_test_preferences(("{\"audio_device_samplerate\": " + std::to_string(rate) + "}").c_str());
    }
};

TEST_F(LoudnessTest, IntegratedLoudnessDecidesTheGain) {
    struct GainCase {
        const char *name;
        double dbfs;
        double reference;
        double integrated;
        double gain_db;
    };
    const GainCase cases[] = {
        {"Tech 3341 sine at -23 dBFS, reference -23", -23.0, -23.0, -23.0, 0.0},
        {"-14 LUFS track, reference -23", -14.0, -23.0, -14.0, -9.0},
        {"-14 LUFS track, reference -14", -14.0, -14.0, -14.0, 0.0},
        {"-30 LUFS track, reference -16", -30.0, -16.0, -30.0, 14.0},
    };
    for (const GainCase &c : cases) {
        SCOPED_TRACE(c.name);
        LoudnessInfo info = measure(sine(48000, 20.0, 2, c.dbfs), 2, 7, 4096, c.reference);
        EXPECT_TRUE(info.normalise);
        EXPECT_NEAR(c.integrated, info.integrated, 0.1);
        EXPECT_NEAR(c.gain_db, info.gain_db, 0.1);
        EXPECT_EQ(c.reference - info.integrated, info.gain_db);
    }
}

// A loud half second, then a quiet tail: the momentary maximum is above the
// short-term maximum (3 s windows average the burst down), which is above the
// integrated loudness.
TEST_F(LoudnessTest, MaskDecidesWhichMeasureSetsTheGain) {
    std::vector<double> signal = concat(sine(48000, 0.5, 2, -10.0), sine(48000, 9.5, 2, -40.0));
    struct MaskCase {
        const char *name;
        int32_t mask;
        double LoudnessInfo::*deciding;
    };
    const MaskCase cases[] = {
        {"mask 1: momentary maximum", 1, &LoudnessInfo::max_momentary},
        {"mask 3: short-term maximum, though momentary values were higher", 3, &LoudnessInfo::max_short_term},
        {"mask 7: integrated", 7, &LoudnessInfo::integrated},
        {"mask 63: integrated", 63, &LoudnessInfo::integrated},
    };
    for (const MaskCase &c : cases) {
        SCOPED_TRACE(c.name);
        LoudnessInfo info = measure(signal, 2, c.mask);
        ASSERT_TRUE(info.normalise);
        EXPECT_EQ(-23.0 - info.*c.deciding, info.gain_db);
        EXPECT_TRUE(isfinite(info.gain_db));
        if (c.mask >= 3) {
            EXPECT_GT(info.max_momentary, info.max_short_term + 1.0);
        } else {
            EXPECT_EQ(-INFINITY, info.max_short_term) << "mask 1 takes no short-term measure";
        }
        if (c.mask < 7) {
            EXPECT_EQ(-INFINITY, info.integrated) << "not asked for";
        }
    }
}

TEST_F(LoudnessTest, MomentaryMeasureEveryNinthBlockAt44100) {
    device_rate(44100);
    std::vector<double> signal = sine(44100, 2.0, 2, -20.0);
    LoudnessInfo info = load_record(1);
    LoudnessMeter *meter = loudness_meter_create(&info, 2);
    ASSERT_NE(nullptr, meter);
    EXPECT_EQ(44100, meter->rate_hz);
    // 2048 frames count 46 ms: 8 blocks reach 368 ms, the ninth 414 ms.
    for (int block = 1; block <= 18; block++) {
        SCOPED_TRACE("block " + std::to_string(block));
        loudness_measure_block(&info, meter, signal.data() + (block - 1) * 4096, 4096);
        bool measured = block == 9 || block == 18;
        EXPECT_EQ(measured ? 0 : (block % 9) * 46, info.momentary_elapsed_ms);
        EXPECT_EQ(block * 46, info.short_term_elapsed_ms) << "mask 1 never resets the short-term counter";
        if (block < 9) {
            EXPECT_EQ(-INFINITY, info.max_momentary);
        } else {
            EXPECT_TRUE(isfinite(info.max_momentary));
        }
    }
    loudness_meter_destroy(meter);
}

// The blocks reach the meter at the device rate, so a 44.1 kHz source on a
// 48 kHz device is measured at 48 kHz: as loud as the same signal measured at
// its own rate, and counted in 48 kHz milliseconds.
TEST_F(LoudnessTest, MeterRunsAtTheDeviceRate) {
    device_rate(44100);
    int rate_44 = 0;
    LoudnessInfo at_own_rate = measure(sine(44100, 20.0, 2, -23.0), 2, 7, 4096, -23.0, &rate_44);
    EXPECT_EQ(44100, rate_44);

    device_rate(48000);
    int rate_48 = 0;
    LoudnessInfo on_device = measure(sine(48000, 20.0, 2, -23.0), 2, 7, 4096, -23.0, &rate_48);
    EXPECT_EQ(48000, rate_48) << "the device rate, whatever the source's";
    EXPECT_NEAR(at_own_rate.integrated, on_device.integrated, 0.1);
    EXPECT_NEAR(-23.0, on_device.integrated, 0.1);

    // 2048 frames at 48 kHz count 42 ms: the first momentary measure comes
    // with the tenth block, not the ninth.
    std::vector<double> signal = sine(48000, 1.0, 2, -20.0);
    LoudnessInfo info = load_record(1);
    LoudnessMeter *meter = loudness_meter_create(&info, 2);
    ASSERT_NE(nullptr, meter);
    for (int block = 0; block < 9; block++)
        loudness_measure_block(&info, meter, signal.data() + block * 4096, 4096);
    EXPECT_EQ(378, info.momentary_elapsed_ms);
    EXPECT_EQ(-INFINITY, info.max_momentary);
    loudness_measure_block(&info, meter, signal.data() + 9 * 4096, 4096);
    EXPECT_EQ(0, info.momentary_elapsed_ms);
    EXPECT_TRUE(isfinite(info.max_momentary));
    loudness_meter_destroy(meter);
}

// Silence, a track shorter than one momentary interval, or no gated block:
// the deciding measure is minus infinity, and the load gets 0 dB.
TEST_F(LoudnessTest, MinusInfinityGivesZeroGain) {
    struct SilentCase {
        const char *name;
        std::vector<double> signal;
        int32_t mask;
    };
    const SilentCase cases[] = {
        {"300 ms with mask 1 is never measured", sine(48000, 0.3, 2, -20.0), 1},
        {"digital silence, mask 1", std::vector<double>(48000 * 2 * 5, 0.0), 1},
        {"digital silence, mask 3", std::vector<double>(48000 * 2 * 5, 0.0), 3},
        {"digital silence, mask 7", std::vector<double>(48000 * 2 * 5, 0.0), 7},
        {"below the absolute gate, mask 63", sine(48000, 5.0, 2, -80.0), 63},
        {"nothing at all, mask 7", {}, 7},
    };
    for (const SilentCase &c : cases) {
        SCOPED_TRACE(c.name);
        LoudnessInfo info = measure(c.signal, 2, c.mask);
        EXPECT_TRUE(info.normalise);
        EXPECT_EQ(0.0, info.gain_db);
    }
    LoudnessInfo short_track = measure(sine(48000, 0.3, 2, -20.0), 2, 1);
    EXPECT_EQ(-INFINITY, short_track.max_momentary);
}

// Blocks need not hold whole frames. Five channels with the signal on the
// first only: a channel that took another's place (the surround channels
// weigh 1.41) would change the loudness.
TEST_F(LoudnessTest, FramesStayWholeAcrossBlocks) {
    std::vector<double> mono = sine(48000, 10.0, 1, -20.0);
    std::vector<double> five(mono.size() * 5, 0.0);
    for (size_t i = 0; i < mono.size(); i++)
        five[i * 5] = mono[i];
    struct BlockCase {
        const char *name;
        int channels;
        const std::vector<double> *signal;
        int block_size;
    };
    const std::vector<double> stereo = concat(sine(48000, 4.0, 2, -20.0), sine(48000, 4.0, 2, -30.0));
    const BlockCase cases[] = {
        {"5 channels, 4096 doubles", 5, &five, 4096}, {"5 channels, 4099 doubles", 5, &five, 4099},
        {"5 channels, 3 doubles", 5, &five, 3},       {"stereo, 4097 doubles", 2, &stereo, 4097},
        {"stereo, 1 double", 2, &stereo, 1},
    };
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.name);
        int whole = 4096 - 4096 % c.channels;
        LoudnessInfo reference = measure(*c.signal, c.channels, 7, whole);
        LoudnessInfo split = measure(*c.signal, c.channels, 7, c.block_size);
        EXPECT_NEAR(reference.integrated, split.integrated, 1e-9);
        EXPECT_TRUE(isfinite(split.integrated));
    }
}

TEST_F(LoudnessTest, MeterThatCannotBeCreatedSwitchesNormalisationOff) {
    for (int channels : {0, -1, 100000}) {
        SCOPED_TRACE(channels);
        LoudnessInfo info = load_record(7);
        EXPECT_EQ(nullptr, loudness_meter_create(&info, channels));
        EXPECT_FALSE(info.normalise);
        double block[4] = {0.5, 0.5, 0.5, 0.5};
        loudness_measure_block(&info, nullptr, block, 4);
        loudness_compute_gain(&info, nullptr);
        EXPECT_EQ(-INFINITY, info.gain_db) << "the track plays without gain";
    }
}

TEST_F(LoudnessTest, NothingIsMeasuredWithNormalisationOff) {
    LoudnessInfo info = load_record(7);
    LoudnessMeter *meter = loudness_meter_create(&info, 2);
    ASSERT_NE(nullptr, meter);
    info.normalise = false;
    std::vector<double> signal = sine(48000, 1.0, 2, -20.0);
    for (size_t i = 0; i < signal.size(); i += 4096)
        loudness_measure_block(&info, meter, signal.data() + i, 4096);
    loudness_compute_gain(&info, meter);
    EXPECT_EQ(0, info.momentary_elapsed_ms);
    EXPECT_EQ(-INFINITY, info.max_momentary);
    EXPECT_EQ(-INFINITY, info.gain_db);
    loudness_meter_destroy(meter);
}

TEST_F(LoudnessTest, RecordsStartFromThePreferences) {
    struct RecordCase {
        const char *name;
        const char *json;
        bool normalise, downward_only;
        double reference;
        int32_t mask;
    };
    const RecordCase cases[] = {
        {"coded defaults", "{}", false, true, -23.0, 5},
        {"the default text's choices", "{\"ebur128_normalization\": true, \"ebur128_mode\": 2}", true, true, -23.0, 7},
        {"-14 LUFS, true peak, both ways",
         "{\"ebur128_normalization\": true, \"ebur128_downward_only\": false, \"ebur128_reference\": 3,"
         " \"ebur128_mode\": 5}",
         true, false, -14.0, 63},
    };
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.name);
        set_test_preferences(c.json);
        LoudnessInfo info;
        loudness_info_construct_for_load(&info);
        EXPECT_EQ(c.normalise, info.normalise);
        EXPECT_EQ(c.downward_only, info.downward_only);
        EXPECT_EQ(c.reference, info.reference_lufs);
        EXPECT_EQ(c.mask, info.mode_mask);
        EXPECT_EQ(-INFINITY, info.max_momentary);
        EXPECT_EQ(-INFINITY, info.max_short_term);
        EXPECT_EQ(-INFINITY, info.integrated);
        EXPECT_EQ(-INFINITY, info.gain_db);
        EXPECT_EQ(400, info.momentary_interval_ms);
        EXPECT_EQ(3000, info.short_term_interval_ms);
        EXPECT_EQ(0, info.momentary_elapsed_ms);
        EXPECT_EQ(0, info.short_term_elapsed_ms);
    }
}

} // namespace
