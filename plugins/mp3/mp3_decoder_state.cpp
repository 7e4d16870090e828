// States: searching (no lock) -> locked (first accepted header), and inside
// the lock alternating between searching for the next header and a pending
// frame, until a run of more than kMp3SkipLimit bytes was skipped between
// one frame and the next (given up). The run counts every byte between the
// two frames, the 4 header bytes of a dropped frame included, so it is the
// distance that the frame index measures.
//
// Every accepted header agrees with the one before it, so the version,
// layer, rate and mono-ness of the first accepted header hold for the life of
// the state. The first frame, and the first after any skipped byte, is decoded
// only when the header that follows it agrees too, or when it lies on the grid
// of a constant-bitrate stream (the word of the last frame taken, padding and
// mode extension aside, a whole number of such frames after it), or when the
// data ends exactly with it: a lone sync pattern inside garbage or a damaged
// frame rarely has any of these, and an intact frame between two damaged spots
// of a constant-bitrate stream plays. A frame that directly follows a decoded
// one is decoded whatever comes after it, so the last frame before damage,
// garbage or a stream of another rate plays. The frame index counts frames by
// the same rules.
//
// The first frame taken after skipped bytes starts the decoder's stream
// afresh: the bit reservoir it reaches back into would hold the bytes of the
// frames before the skip, not its own, and decoding from those gives bursts
// far above full scale. Like a resynchronising decoder, it then gives a
// frame of silence where its main data began before the skip.
#include "plugins/mp3/mp3_decoder_state.h"

#include <stdlib.h>
#include <string.h>

// The frame search as it stands before the first byte.
static void reset_sync(Mp3DecoderState *state) {
    state->required_matches = 2;
    state->skipped_bytes = 0;
    state->locked_header = 0;
    state->stream_word = 0;
    state->match_count = 0;
    state->input_ended = false;
}

void mp3_decoder_state_construct(Mp3DecoderState *state) {
    output_queue_construct(&state->decoded_queue);
    byte_queue_construct(&state->byte_queue);
    memset(&state->header, 0, sizeof(state->header));
    mpeg_decoder_construct(&state->decoder);
    reset_sync(state);
    state->failed = false;
}

void mp3_decoder_state_init(Mp3DecoderState *state) {
    byte_queue_clear(&state->decoded_queue);
    byte_queue_clear(&state->byte_queue);
    memset(&state->header, 0, sizeof(state->header));
    reset_sync(state);
    state->failed = !mpeg_decoder_init(&state->decoder);
}

void mp3_decoder_state_destroy(Mp3DecoderState *state) {
    output_queue_destroy(&state->decoded_queue);
    byte_queue_destroy(&state->byte_queue);
    mpeg_decoder_destroy(&state->decoder);
    mp3_decoder_state_construct(state);
}

// Searches for the next acceptable header. 0 with a frame pending or more
// bytes needed; -1 when the skip limit was passed.
static int search_header(Mp3DecoderState *state) {
    ByteQueue *queue = &state->byte_queue;
    while (byte_queue_available(queue) > 4) {
        uint32_t word = mpeg_header_word(byte_queue_front(queue));
        bool accepted = !(state->locked_header != 0 && mp3_headers_differ(state->locked_header, word)) &&
                        (word & kMpegSyncMask) == kMpegSyncMask && mpeg_parse_header(&state->header, word);
        if (!accepted) {
            state->match_count = 0;
            byte_queue_take(queue, 1);
            bool was_over = state->skipped_bytes > kMp3SkipLimit;
            state->skipped_bytes++;
            if (was_over)
                return -1;
            continue;
        }
        // Straight after a decoded frame the stream goes on; after skipped
        // bytes the frame waits for the header after it.
        state->match_count = state->match_count >= state->required_matches ? state->required_matches : 1;
        byte_queue_take(queue, 4);
        state->locked_header = word;
        return 0;
    }
    return 0;
}

// Forgets the pending frame; its header bytes are gone (skipped with the
// run), its payload is searched again byte by byte, and the next frame
// found needs the check.
static void drop_frame(Mp3DecoderState *state) {
    state->header.frame_bytes = 0;
    state->match_count = 0;
    state->skipped_bytes += 4;
}

// The decoded frame is done with; the next header may follow it directly,
// and a new run of skipped bytes starts after it.
static void frame_done(Mp3DecoderState *state) {
    state->header.frame_bytes = 0;
    state->skipped_bytes = 0;
    state->stream_word = state->locked_header;
}

bool mp3_decoder_state_exhausted(const Mp3DecoderState *state) {
    return state->input_ended && state->header.frame_bytes == 0 && byte_queue_available(&state->byte_queue) <= 4;
}

int mp3_sync_and_decode_frame(Mp3DecoderState *state) {
    if (state->failed || state->skipped_bytes > kMp3SkipLimit)
        return -1;
    ByteQueue *queue = &state->byte_queue;
    if (state->header.frame_bytes == 0) {
        if (search_header(state) < 0)
            return -1;
        if (state->header.frame_bytes == 0)
            return 0;
    }
    int32_t n = state->header.frame_bytes;
    int32_t available = byte_queue_available(queue);
    if (n <= 0)
        return 0;
    if (available < n) {
        // Cut short by the end of the data: it never completes, and what
        // follows its header is searched.
        if (state->input_ended)
            drop_frame(state);
        return 0;
    }

    if (state->match_count < state->required_matches) {
        if (available < n + 4 && !state->input_ended)
            return 0; // the header after it is still to come
        if (!mpeg_frame_confirmed(byte_queue_front(queue), available, n, state->locked_header, state->stream_word,
                                  state->skipped_bytes, state->input_ended)) {
            drop_frame(state);
            return 0;
        }
        state->match_count = state->required_matches;
    }

    // Decoded straight into the free end of the decoded queue.
    int32_t sample_count = mpeg_samples_per_frame(&state->header) * state->header.channels;
    double *samples = output_queue_reserve(&state->decoded_queue, sample_count);
    if (!samples) {
        state->failed = true;
        return -1;
    }
    if (state->skipped_bytes > 0 && state->stream_word != 0 && !mpeg_decoder_resync(&state->decoder)) {
        state->failed = true;
        return -1;
    }
    int decoded =
        mpeg_decode_frame(&state->decoder, state->locked_header, &state->header, byte_queue_front(queue), n, samples);
    if (decoded < 0) {
        drop_frame(state);
        return 0;
    }
    if (decoded == 1)
        memset(samples, 0, sizeof(double) * (size_t)sample_count);
    output_queue_commit(&state->decoded_queue, sample_count);
    byte_queue_take(queue, n);
    frame_done(state);
    return 0;
}
