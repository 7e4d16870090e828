// Test fixtures: a small writer of WAV (RIFF, plain or extensible format,
// LIST/INFO tags) and AIFF/AIFF-C files (NAME/AUTH/ANNO tags), and the known
// signal the decoder tests compare against. Test threads only.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

enum FixtureContainer {
    kFixtureWav,
    kFixtureAiff
};

enum FixtureSampleFormat {
    kFixturePcm8, // WAV: unsigned 8-bit; AIFF: signed 8-bit
    kFixturePcm16,
    kFixturePcm24,
    kFixturePcm32,
    kFixtureFloat32, // WAV format 3; AIFF-C "fl32"
    kFixtureFloat64, // WAV format 3; AIFF-C "fl64"
};

// Texts written into the file; empty ones are left out. WAV writes all seven
// as INFO sub-chunks (INAM IART IPRD ICRD IGNR ICMT ITRK); AIFF has chunks for
// title (NAME), artist (AUTH) and comment (ANNO) only.
struct FixtureTags {
    std::string title, artist, album, date, genre, comment, track;
};

struct FixtureAudio {
    FixtureContainer container;
    FixtureSampleFormat format;
    int channels;
    int sample_rate;
    FixtureTags tags;
};

// Bits per stored sample of a format.
int fixture_bits(FixtureSampleFormat format);

// The value a reader normalising to [-1, 1) gets back after value was stored
// in this format: integers are rounded to the format's step (full scale is
// 2^(bits-1)) and clipped; floats go through their own precision.
double fixture_quantise(FixtureSampleFormat format, double value);

// The known signal: channel c is a sine of fixture_sine_frequency(c) Hz with
// amplitude 0.5 starting at phase 0; frame_count frames, interleaved.
double fixture_sine_frequency(int channel);
std::vector<double> fixture_sine(int channels, double sample_rate, int64_t frame_count);

// Writes bytes to a UTF-8 path (wide API), replacing the file. False on failure.
bool fixture_write_file(const std::string &utf8_path, const std::vector<uint8_t> &bytes);

// Offsets of the fields the bad-input cases falsify; -1 when absent.
struct FixtureLayout {
    int64_t riff_size_offset;   // WAV: RIFF size; AIFF: FORM size
    int64_t data_size_offset;   // WAV: data chunk size; AIFF: SSND chunk size
    int64_t data_offset;        // first sample byte
    int64_t frame_count_offset; // AIFF: COMM numSampleFrames; WAV: -1
    int64_t channels_offset;    // WAV: fmt channels (16-bit LE); AIFF: COMM channels (16-bit BE)
    int64_t rate_offset;        // WAV: fmt sample rate (32-bit LE); AIFF: COMM rate (80-bit BE)
};

// The whole file: header, tags, then the interleaved samples (frames x
// channels values in [-1, 1]). layout, when given, receives the offsets.
std::vector<uint8_t> fixture_encode(const FixtureAudio &audio, const std::vector<double> &samples,
                                    FixtureLayout *layout = nullptr);
