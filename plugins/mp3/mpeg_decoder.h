// One MPEG audio decoder (Layers II and III of MPEG-1, 2 and 2.5) over
// libmpg123's feed interface: a whole frame in, its samples out as doubles.
// It keeps the bit reservoir and filter banks between frames. Owned by one
// decoder state, so by one thread at a time.
#pragma once
#include <stdint.h>

#include "plugins/mp3/mpeg_frame_header.h"

struct mpg123_handle_struct;

// Room for the longest frame, header included: Layer II of MPEG-2.5 at
// 160 kbit/s and 8000 Hz with padding, 144000 x 160 / 8000 + 1 = 2881 bytes.
const int kMaxFrameBytes = 4096;

struct MpegDecoder {
    mpg123_handle_struct *handle;        // null until init, or when libmpg123 refused
    int32_t first_layer;                 // layer of the first frame decoded; 0 before
    unsigned char frame[kMaxFrameBytes]; // the frame being fed, header first
};

// Empty record (no handle); safe to destroy.
void mpeg_decoder_construct(MpegDecoder *decoder);
// A fresh state: the handle made on first use (float output at every MPEG
// rate, no gapless trimming, no resampling, no look-ahead), the stream and
// the reservoir restarted. False when libmpg123 could not be set up; every
// decode then answers -1.
bool mpeg_decoder_init(MpegDecoder *decoder);
void mpeg_decoder_destroy(MpegDecoder *decoder);
// Starts the stream afresh for a frame that does not follow the last one
// decoded: empty bit reservoir, synthesis restarted, the first layer kept.
// False when libmpg123 refused (every decode then answers -1).
bool mpeg_decoder_resync(MpegDecoder *decoder);

// Decodes the frame of header word `word` (parsed into h) whose payload_bytes
// bytes follow the 4 header bytes. 0: out holds mpeg_samples_per_frame(h) x
// h->channels interleaved doubles, full scale 1.0; 1: the frame gave no
// samples (out unchanged), as a Xing/Info frame never does; -1: the frame
// cannot be decoded (another layer than the first frame's, or the decoder
// failed on it).
int mpeg_decode_frame(MpegDecoder *decoder, uint32_t word, const MpegFrameHeader *h, const unsigned char *payload,
                      int payload_bytes, double *out);
