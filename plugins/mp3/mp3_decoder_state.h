// The MP3 frame decoder state: finds frame headers in a byte stream, checks
// each frame after a resynchronisation against the header that follows it,
// gives up after too much garbage, and hands whole frames to the MPEG
// decoder. One inside each MP3 decoder; one thread at a time.
#pragma once
#include <stdint.h>

#include "plugins/common/output_queue.h"
#include "toolkit/base/byte_queue.h"
#include "plugins/mp3/mpeg_decoder.h"
#include "plugins/mp3/mpeg_frame_header.h"

struct Mp3DecoderState {
    OutputQueue decoded_queue; // doubles at the native rate, interleaved, not yet taken
    ByteQueue byte_queue;      // file bytes read, not yet decoded
    MpegFrameHeader header;    // the frame being assembled; frame_bytes 0: none pending
    MpegDecoder decoder;
    int32_t required_matches; // 2
    int32_t skipped_bytes;    // skipped since the last frame taken (the header bytes of a
                              // dropped frame included): the present run
    uint32_t locked_header;   // the last header word accepted; 0 until the first
    uint32_t stream_word;     // header word of the last frame taken; 0 until the first
    int32_t match_count;      // 0 after a rejected byte, 1 after a header accepted after
                              // skipped bytes, required_matches while frames follow
                              // each other directly
    bool failed;              // memory ran out or the decoder could not be made: given up
    bool input_ended;         // set by the caller: no more bytes will be queued
};

// Empty record with no storage; safe to destroy, and to init.
void mp3_decoder_state_construct(Mp3DecoderState *state);
// Everything empty or zero (storage kept), required_matches 2, a fresh
// decoder. A decoder that could not be made leaves the state given up.
void mp3_decoder_state_init(Mp3DecoderState *state);
void mp3_decoder_state_destroy(Mp3DecoderState *state);

// One step: searches for a header when no frame is pending, and decodes the
// pending frame once all its bytes are queued (its samples, or a frame of
// silence when it gave none, go to decoded_queue). 0, or -1 once the state
// has given up (a run of more than kMp3SkipLimit skipped bytes); -1 again on
// every later call.
int mp3_sync_and_decode_frame(Mp3DecoderState *state);
// True when the input has ended and no step can give more samples: no frame
// pending and no more than a header's 4 bytes queued.
bool mp3_decoder_state_exhausted(const Mp3DecoderState *state);
