// MPEG audio frame header parse (ISO/IEC 11172-3 and 13818-3, Layers II and III).
#include "plugins/mp3/mpeg_frame_header.h"

#include "toolkit/base/byte_order.h"

const int32_t g_mpeg_sample_rates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// kbit/s by bitrate index; index 0 (free format) and 15 are refused.
static const int16_t kBitratesMpeg1Layer2[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
static const int16_t kBitratesMpeg1Layer3[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
// MPEG-2 and MPEG-2.5 share one table for Layers II and III.
static const int16_t kBitratesLsf[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

uint32_t mpeg_header_word(const unsigned char *bytes) {
    return read_be32(bytes);
}

int mpeg_parse_header(MpegFrameHeader *h, uint32_t word) {
    if ((word & kMpegSyncMask) != kMpegSyncMask)
        return 0;
    int version_bits = (int)(word >> 19) & 3;
    int layer_bits = (int)(word >> 17) & 3;
    int bitrate_index = (int)(word >> 12) & 15;
    int rate_bits = (int)(word >> 10) & 3;
    if (version_bits == 1 || rate_bits == 3)
        return 0;
    int layer;
    if (layer_bits == 2)
        layer = 2;
    else if (layer_bits == 1)
        layer = 3;
    else
        return 0; // Layer I or the reserved layer
    bool lsf = version_bits != 3;
    bool mpeg25 = version_bits == 0;
    const int16_t *bitrates = lsf ? kBitratesLsf : (layer == 2 ? kBitratesMpeg1Layer2 : kBitratesMpeg1Layer3);
    int kbps = bitrates[bitrate_index];
    if (kbps == 0)
        return 0;
    int rate_index = rate_bits + (mpeg25 ? 6 : lsf ? 3 : 0);
    int rate = g_mpeg_sample_rates[rate_index];
    int padding = (int)(word >> 9) & 1;
    // Layer III at MPEG-2/2.5 carries 576 samples a frame, half of Layer II's.
    int divisor = (layer == 3 && lsf) ? rate * 2 : rate;
    int frame_bytes = 144000 * kbps / divisor + padding - 4;
    if (frame_bytes <= 0)
        return 0;

    int mode = (int)(word >> 6) & 3;
    h->channels = mode == 3 ? 1 : 2;
    h->lsf = lsf;
    h->layer = layer;
    h->rate_index = rate_index;
    h->mode = mode;
    h->frame_bytes = frame_bytes;
    h->mpeg25 = mpeg25;
    h->crc_protected = ((word >> 16) & 1) == 0;
    h->bitrate_index = bitrate_index;
    h->bitrate_kbps = kbps;
    h->padding = padding;
    h->mode_extension = (int)(word >> 4) & 3;
    h->sample_rate = rate;
    return 1;
}

int mpeg_samples_per_frame(const MpegFrameHeader *h) {
    if (h->layer == 3 && g_mpeg_sample_rates[h->rate_index] < 32000)
        return 576;
    return 1152;
}

bool mp3_headers_differ(uint32_t a, uint32_t b) {
    if ((a ^ b) & (0x180000u | 0x60000u | 0xC00u))
        return true;
    bool a_mono = (a & 0xC0u) == 0xC0u;
    bool b_mono = (b & 0xC0u) == 0xC0u;
    return a_mono != b_mono;
}

// True when the words differ in nothing but padding and mode extension and
// run_bytes is n frames of that word for some n >= 1, each frame with or
// without its padding byte.
static bool on_stream_grid(uint32_t stream_word, uint32_t word, int64_t run_bytes) {
    const uint32_t kFreeBits = 0x200u | 0x30u; // padding, mode extension
    MpegFrameHeader plain, padded;
    if (stream_word == 0 || ((stream_word ^ word) & ~kFreeBits) != 0 ||
        !mpeg_parse_header(&plain, stream_word & ~0x200u) || !mpeg_parse_header(&padded, stream_word | 0x200u))
        return false;
    int64_t shortest = plain.frame_bytes + 4, longest = padded.frame_bytes + 4;
    int64_t frames = run_bytes / shortest;
    return frames >= 1 && run_bytes <= frames * longest;
}

bool mpeg_frame_confirmed(const unsigned char *payload, int available, int payload_bytes, uint32_t word,
                          uint32_t stream_word, int64_t run_bytes, bool data_ends) {
    if (data_ends && available == payload_bytes)
        return true;
    if (available >= payload_bytes + 4) {
        MpegFrameHeader next;
        uint32_t next_word = read_be32(payload + payload_bytes);
        if (!mp3_headers_differ(word, next_word) && mpeg_parse_header(&next, next_word))
            return true;
    }
    return on_stream_grid(stream_word, word, run_bytes);
}
