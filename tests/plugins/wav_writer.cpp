// WAV: little-endian RIFF with "fmt " (WAVE_FORMAT_EXTENSIBLE for more than
// two channels or more than 16 bits, as the format asks), "fact" for float
// data, a LIST/INFO chunk with the tags, then "data". AIFF: big-endian FORM
// with COMM, the text chunks and SSND; float data makes it AIFF-C with FVER
// and the compression types "fl32"/"fl64". Chunks are padded to even sizes.
#include "tests/plugins/wav_writer.h"

#include <math.h>
#include <algorithm>
#include <string.h>
#include <windows.h>

namespace {

// Growable byte buffer that every encoder writes into. Size fields are first written as zero
// placeholders and later overwritten in place by put_le32_at or put_be32_at, so any offset passed
// to those must point at four bytes that were already appended.
struct ByteSink {
    std::vector<uint8_t> bytes;

    int64_t size() const {
        return (int64_t)bytes.size();
    }
    void tag(const char *four) {
        bytes.insert(bytes.end(), four, four + 4);
    }
    // Only the low 16 bits of v are kept; higher bits are dropped by the byte cast.
    void le16(uint32_t v) {
        for (int i = 0; i < 2; i++)
            bytes.push_back((uint8_t)(v >> (8 * i)));
    }
    void le32(uint32_t v) {
        for (int i = 0; i < 4; i++)
            bytes.push_back((uint8_t)(v >> (8 * i)));
    }
    void be16(uint32_t v) {
        for (int i = 1; i >= 0; i--)
            bytes.push_back((uint8_t)(v >> (8 * i)));
    }
    void be32(uint32_t v) {
        for (int i = 3; i >= 0; i--)
            bytes.push_back((uint8_t)(v >> (8 * i)));
    }
    void put_le32_at(int64_t offset, uint32_t v) {
        for (int i = 0; i < 4; i++)
            bytes[(size_t)offset + i] = (uint8_t)(v >> (8 * i));
    }
    void put_be32_at(int64_t offset, uint32_t v) {
        for (int i = 0; i < 4; i++)
            bytes[(size_t)offset + i] = (uint8_t)(v >> (8 * (3 - i)));
    }
    // RIFF and AIFF chunks must start at even offsets. Callers therefore call this after any body
    // of odd length, and the pad byte is never counted in the chunk's own size field.
    void pad_even() {
        if (bytes.size() & 1)
            bytes.push_back(0);
    }
};

// Integer full scale is 2^(bits-1). For example, PCM16 gives 32768 and PCM24 gives 8388608.
int64_t integer_full_scale(FixtureSampleFormat format) {
    return (int64_t)1 << (fixture_bits(format) - 1);
}

bool is_float(FixtureSampleFormat format) {
    return format == kFixtureFloat32 || format == kFixtureFloat64;
}

// Rounds half up, then clips to the signed range. For PCM16: 1.0 gives floor(32768.5) = 32768,
// which clips to 32767; -1.0 gives floor(-32767.5) = -32768, which is kept; 0.5 gives 16384.
int64_t quantise_integer(FixtureSampleFormat format, double value) {
    int64_t full_scale = integer_full_scale(format);
    double scaled = floor(value * (double)full_scale + 0.5);
    if (scaled > (double)(full_scale - 1))
        return full_scale - 1;
    if (scaled < (double)-full_scale)
        return -full_scale;
    return (int64_t)scaled;
}

// One sample in the container's byte order.
void put_sample(ByteSink *sink, const FixtureAudio &audio, double value) {
    // WAV is little-endian and AIFF big-endian, so the same raw value is emitted in either byte
    // order below.
    bool little = audio.container == kFixtureWav;
    uint64_t raw = 0;
    int byte_count = fixture_bits(audio.format) / 8;
    if (audio.format == kFixtureFloat32) {
        float f = (float)value;
        uint32_t u;
        memcpy(&u, &f, 4);
        raw = u;
    } else if (audio.format == kFixtureFloat64) {
        memcpy(&raw, &value, 8);
    } else {
        int64_t q = quantise_integer(audio.format, value);
        // 8-bit WAV is unsigned with its zero at 128; everything else is two's complement.
        if (audio.format == kFixturePcm8 && little)
            q += 128;
        // A negative q sign-extends to 64 bits, so its low bytes are already two's complement at
        // any width. For example, -1 at PCM24 emits FF FF FF.
        raw = (uint64_t)q;
    }
    for (int i = 0; i < byte_count; i++) {
        // Big-endian takes the highest stored byte first. With 3 bytes, i = 0 shifts by 16.
        int shift = little ? 8 * i : 8 * (byte_count - 1 - i);
        sink->bytes.push_back((uint8_t)(raw >> shift));
    }
}

void put_samples(ByteSink *sink, const FixtureAudio &audio, const std::vector<double> &samples) {
    // The extra byte leaves room for the pad that may follow the samples.
    sink->bytes.reserve(sink->bytes.size() + samples.size() * (size_t)(fixture_bits(audio.format) / 8) + 1);
    for (double value : samples)
        put_sample(sink, audio, value);
}

// The size counts the NUL terminator but not the pad. For example, "ab" gives size 3 followed by
// one pad byte, while "abc" gives size 4 and no pad.
void put_info_text(ByteSink *sink, const char *id, const std::string &text) {
    if (text.empty())
        return;
    sink->tag(id);
    sink->le32((uint32_t)text.size() + 1);
    sink->bytes.insert(sink->bytes.end(), text.begin(), text.end());
    sink->bytes.push_back(0);
    sink->pad_even();
}

void encode_wav(ByteSink *sink, const FixtureAudio &audio, const std::vector<double> &samples, FixtureLayout *layout) {
    int bits = fixture_bits(audio.format);
    // Bytes per interleaved frame. For example, stereo 24-bit is 6, and at 44100 Hz the byte rate
    // is 264600.
    int block_align = audio.channels * bits / 8;
    // A channel count of zero gives zero frames instead of a division by zero.
    int64_t frame_count = audio.channels > 0 ? (int64_t)samples.size() / audio.channels : 0;
    bool floating = is_float(audio.format);
    // Extensible is used for more than two channels, or for integer depths of 24 or 32 bits. Float
    // only becomes extensible when there are more than two channels.
    bool extensible = audio.channels > 2 || (!floating && bits > 16);

    sink->tag("RIFF");
    layout->riff_size_offset = sink->size();
    sink->le32(0);
    sink->tag("WAVE");

    sink->tag("fmt ");
    // The fmt body is 16 bytes for plain PCM, 18 for float (which adds a zero extension size), and
    // 40 for extensible (18 plus the 22-byte extension).
    sink->le32(extensible ? 40 : floating ? 18 : 16);
    // 0xFFFE marks extensible, 3 IEEE float and 1 integer PCM.
    sink->le16(extensible ? 0xFFFE : floating ? 3 : 1);
    layout->channels_offset = sink->size();
    sink->le16((uint32_t)audio.channels);
    layout->rate_offset = sink->size();
    sink->le32((uint32_t)audio.sample_rate);
    sink->le32((uint32_t)(audio.sample_rate * block_align));
    sink->le16((uint32_t)block_align);
    sink->le16((uint32_t)bits);
    if (extensible) {
        static const uint8_t guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        sink->le16(22);
        sink->le16((uint32_t)bits);
        // The mask sets one bit per channel; for example, 3 channels give 7. At 32 or more
        // channels all bits are set, because shifting 1u by 32 or more is undefined in C++.
        sink->le32(audio.channels >= 32 ? 0xFFFFFFFFu : (1u << audio.channels) - 1);
        sink->le16(floating ? 3 : 1);
        // These 14 bytes follow the 16-bit code written just above, and the two together fill the
        // 16-byte subformat field.
        sink->bytes.insert(sink->bytes.end(), guid_tail, guid_tail + 14);
    } else if (floating) {
        sink->le16(0);
    }
    if (floating) {
        sink->tag("fact");
        sink->le32(4);
        // The fact chunk stores frames, not samples. The cast truncates counts above 32 bits.
        sink->le32((uint32_t)frame_count);
    }

    const FixtureTags &tags = audio.tags;
    // The concatenation is empty only when all seven tags are empty, so the LIST chunk is left out
    // entirely in that case.
    if (!(tags.title + tags.artist + tags.album + tags.date + tags.genre + tags.comment + tags.track).empty()) {
        sink->tag("LIST");
        int64_t list_size_offset = sink->size();
        sink->le32(0);
        sink->tag("INFO");
        put_info_text(sink, "INAM", tags.title);
        put_info_text(sink, "IART", tags.artist);
        put_info_text(sink, "IPRD", tags.album);
        put_info_text(sink, "ICRD", tags.date);
        put_info_text(sink, "IGNR", tags.genre);
        put_info_text(sink, "ICMT", tags.comment);
        put_info_text(sink, "ITRK", tags.track);
        // The LIST size counts from just after its own size field. It includes "INFO" and every
        // sub-chunk with its padding.
        sink->put_le32_at(list_size_offset, (uint32_t)(sink->size() - list_size_offset - 4));
    }

    sink->tag("data");
    layout->data_size_offset = sink->size();
    // The data size covers the sample bytes only. A trailing pad byte added by pad_even is
    // excluded here but included in the RIFF size below.
    sink->le32((uint32_t)(samples.size() * (size_t)(bits / 8)));
    layout->data_offset = sink->size();
    put_samples(sink, audio, samples);
    sink->pad_even();
    // The RIFF size is the whole file minus the 8-byte "RIFF" tag and size field.
    sink->put_le32_at(layout->riff_size_offset, (uint32_t)(sink->size() - 8));
}

// IEEE 754 80-bit extended of a positive integer rate, as COMM stores it.
void put_extended_rate(ByteSink *sink, int rate) {
    // The mantissa is normalised by shifting until bit 63 is set, lowering the exponent once per
    // shift. For 44100 (0xAC44, top bit 15) that is 48 shifts, giving exponent 16446 - 48 = 16398
    // (0x400E) and the bytes 40 0E AC 44 00 … 00. A rate of 0 is written as all zeros.
    uint64_t mantissa = (uint64_t)(uint32_t)rate;
    int exponent = 16383 + 63;
    if (mantissa == 0) {
        exponent = 0;
    } else {
        while (!(mantissa & 0x8000000000000000ull)) {
            mantissa <<= 1;
            exponent--;
        }
    }
    sink->be16((uint32_t)exponent);
    sink->be32((uint32_t)(mantissa >> 32));
    sink->be32((uint32_t)mantissa);
}

// AIFF text chunks hold raw text with no terminator. The size excludes the pad byte added for odd
// lengths.
void put_aiff_text(ByteSink *sink, const char *id, const std::string &text) {
    if (text.empty())
        return;
    sink->tag(id);
    sink->be32((uint32_t)text.size());
    sink->bytes.insert(sink->bytes.end(), text.begin(), text.end());
    sink->pad_even();
}

void encode_aiff(ByteSink *sink, const FixtureAudio &audio, const std::vector<double> &samples, FixtureLayout *layout) {
    int bits = fixture_bits(audio.format);
    int64_t frame_count = audio.channels > 0 ? (int64_t)samples.size() / audio.channels : 0;
    bool floating = is_float(audio.format);

    sink->tag("FORM");
    layout->riff_size_offset = sink->size();
    sink->be32(0);
    sink->tag(floating ? "AIFC" : "AIFF");
    if (floating) {
        sink->tag("FVER");
        sink->be32(4);
        sink->be32(0xA2805140u); // the one AIFF-C version
    }

    // "IEEE 32-bit float" is 17 characters: with its count byte the name is even.
    const char *compression_name = audio.format == kFixtureFloat32 ? "IEEE 32-bit float" : "IEEE 64-bit float";
    sink->tag("COMM");
    // The COMM body is 18 bytes for plain AIFF. For AIFF-C it is 18 + 4 (type) + 1 (count byte) +
    // 17 (name) = 40.
    sink->be32(floating ? 18 + 4 + 1 + (uint32_t)strlen(compression_name) : 18);
    layout->channels_offset = sink->size();
    sink->be16((uint32_t)audio.channels);
    layout->frame_count_offset = sink->size();
    sink->be32((uint32_t)frame_count);
    sink->be16((uint32_t)bits);
    layout->rate_offset = sink->size();
    put_extended_rate(sink, audio.sample_rate);
    if (floating) {
        sink->tag(audio.format == kFixtureFloat32 ? "fl32" : "fl64");
        sink->bytes.push_back((uint8_t)strlen(compression_name));
        sink->bytes.insert(sink->bytes.end(), compression_name, compression_name + strlen(compression_name));
        sink->pad_even();
    }

    put_aiff_text(sink, "NAME", audio.tags.title);
    put_aiff_text(sink, "AUTH", audio.tags.artist);
    put_aiff_text(sink, "ANNO", audio.tags.comment);

    sink->tag("SSND");
    layout->data_size_offset = sink->size();
    // The SSND size includes the two 32-bit fields written next, ahead of the sample bytes.
    sink->be32((uint32_t)(8 + samples.size() * (size_t)(bits / 8)));
    sink->be32(0); // offset
    sink->be32(0); // block size
    layout->data_offset = sink->size();
    put_samples(sink, audio, samples);
    sink->pad_even();
    sink->put_be32_at(layout->riff_size_offset, (uint32_t)(sink->size() - 8));
}

} // namespace

// Any value outside the enum falls through to 16 bits.
int fixture_bits(FixtureSampleFormat format) {
    switch (format) {
    case kFixturePcm8: return 8;
    case kFixturePcm16: return 16;
    case kFixturePcm24: return 24;
    case kFixturePcm32: return 32;
    case kFixtureFloat32: return 32;
    case kFixtureFloat64: return 64;
    }
    return 16;
}

// Mirrors what put_sample stores. For example, PCM16 with 0.3 gives floor(9830.9) = 9830, returned
// as 9830/32768.
double fixture_quantise(FixtureSampleFormat format, double value) {
    if (format == kFixtureFloat32)
        return (double)(float)value;
    if (format == kFixtureFloat64)
        return value;
    return (double)quantise_integer(format, value) / (double)integer_full_scale(format);
}

std::vector<uint8_t> fixture_encode(const FixtureAudio &audio, const std::vector<double> &samples,
                                    FixtureLayout *layout) {
    // The scratch layout lets the encoders write offsets unconditionally when the caller passes
    // null.
    FixtureLayout scratch;
    if (!layout)
        layout = &scratch;
    *layout = FixtureLayout{-1, -1, -1, -1, -1, -1};
    ByteSink sink;
    if (audio.container == kFixtureWav)
        encode_wav(&sink, audio, samples, layout);
    else
        encode_aiff(&sink, audio, samples, layout);
    return sink.bytes;
}

double fixture_sine_frequency(int channel) {
    // Channel 0 is 300 Hz and channel 1 is 800 Hz, rising 500 Hz per channel.
    return 300.0 + 500.0 * channel;
}

std::vector<double> fixture_sine(int channels, double sample_rate, int64_t frame_count) {
    const double two_pi = 6.283185307179586476925286766559;
    // Samples are stored interleaved. For example, frame 2, channel 1 of 3 lands at index 7.
    std::vector<double> samples((size_t)(frame_count * channels));
    for (int64_t frame = 0; frame < frame_count; frame++)
        for (int c = 0; c < channels; c++)
            samples[(size_t)(frame * channels + c)] =
                0.5 * sin(two_pi * fixture_sine_frequency(c) * (double)frame / sample_rate);
    return samples;
}

bool fixture_write_file(const std::string &utf8_path, const std::vector<uint8_t> &bytes) {
    // This first call only measures the length, and the count includes the terminating NUL.
    int unit_count = MultiByteToWideChar(CP_UTF8, 0, utf8_path.c_str(), -1, nullptr, 0);
    if (unit_count <= 0)
        return false;
    std::wstring wide((size_t)unit_count, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8_path.c_str(), -1, &wide[0], unit_count);
    // CREATE_ALWAYS truncates any existing file, and share mode 0 keeps other openers out while
    // writing.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        // Each write is capped at 16 MiB so the count fits in a DWORD. The loop ends on an error
        // or on a short write.
        DWORD chunk = (DWORD)std::min<size_t>(bytes.size() - done, 1u << 24), written = 0;
        ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    CloseHandle(file);
    return ok;
}
