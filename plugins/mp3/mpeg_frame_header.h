// MPEG audio frame header (MPEG-1, MPEG-2 and MPEG-2.5, Layers II and III):
// the parse of the 4-byte header word and the comparison that decides whether
// two frames belong to one stream. Shared by the frame decoder state and the
// frame index of the MP3 plug-in. Pure functions: any thread.
#pragma once
#include <stdint.h>

// Header word bits (the 4 header bytes read big-endian): 31-21 sync, 20-19
// version (3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved), 18-17 layer (3 Layer I,
// 2 Layer II, 1 Layer III, 0 reserved), 16 protection (0: a CRC follows),
// 15-12 bitrate index, 11-10 sample-rate index, 9 padding, 7-6 channel mode
// (3 single channel), 5-4 mode extension.
static const uint32_t kMpegSyncMask = 0xFFE00000u;

struct MpegFrameHeader {
    int32_t channels;    // 1 when the channel mode is 3 (single channel), else 2
    bool lsf;            // MPEG-2 or MPEG-2.5 (low sampling frequency)
    int32_t layer;       // 2 or 3
    int32_t rate_index;  // 0-8: the rate bits, +3 for MPEG-2, +6 for MPEG-2.5
    int32_t mode;        // channel mode, header bits 7-6
    int32_t frame_bytes; // frame length in bytes after the 4-byte header
    // The rest of the word, for the decoder.
    bool mpeg25;           // MPEG-2.5
    bool crc_protected;    // a 16-bit CRC follows the header (protection bit 0)
    int32_t bitrate_index; // 1-14
    int32_t bitrate_kbps;
    int32_t padding;        // 0 or 1
    int32_t mode_extension; // header bits 5-4
    int32_t sample_rate;    // Hz, g_mpeg_sample_rates[rate_index]
};

// Sample rates by rate_index: MPEG-1 44100 48000 32000, MPEG-2 22050 24000
// 16000, MPEG-2.5 11025 12000 8000.
extern const int32_t g_mpeg_sample_rates[9];

// The 4 bytes at `bytes` as a big-endian header word.
uint32_t mpeg_header_word(const unsigned char *bytes);

// Nonzero when the word heads a frame the decoder decodes: sync bits set, a
// version other than the reserved one, Layer II or III, a bitrate index of 1
// to 14 (free format and 15 refused), a sample-rate index other than 3 and a
// positive frame length; then h is filled. A refused word leaves h unchanged.
// frame_bytes = 144000 x kbit/s / rate + padding - 4 (Layer II), with the rate
// doubled for Layer III at MPEG-2 and MPEG-2.5.
int mpeg_parse_header(MpegFrameHeader *h, uint32_t word);

// 1152 for Layer II; Layer III 576 below 32000 Hz, else 1152.
int mpeg_samples_per_frame(const MpegFrameHeader *h);

// True when the two words differ in version, layer or sample-rate index, or
// exactly one of them is single channel. Bitrate, padding and the other
// channel modes may change from frame to frame.
bool mp3_headers_differ(uint32_t a, uint32_t b);

// Bytes after a stream's last frame that may end the data without being
// frames (trailing tags, a torn write).
const int kMpegTrailingSlackBytes = 1024;

// A run of more skipped bytes than this (256 KiB) between one frame and the
// next ends the stream: what lies beyond is not taken as its frames.
const int32_t kMp3SkipLimit = 262144;

// Whether the frame of header word `word`, whose payload_bytes bytes after
// its header start at `payload`, belongs to the stream when it does not
// follow the frame before it directly (the first frame after skipped
// bytes): the word after it heads a frame of the same stream; or it lies on
// the grid of a constant-bitrate stream: its word is that of the stream's
// last frame, `stream_word` (0: none yet), in all but the padding bit and
// the joint-stereo mode extension, and the run_bytes skipped since that
// frame's end are a whole number of such frames (each with or without
// padding), as where damage kept the size of the frames it hit; or the
// data ends exactly where it ends. A sync pattern inside damage or tags
// rarely has any of these, however near the end of the data it lies.
// `available` bytes are known from `payload` on; `data_ends` says that they
// are all there are.
bool mpeg_frame_confirmed(const unsigned char *payload, int available, int payload_bytes, uint32_t word,
                          uint32_t stream_word, int64_t run_bytes, bool data_ends);
