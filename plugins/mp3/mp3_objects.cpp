// Open finds the audio range (tags, then the frame index's first frame),
// refuses a file in which the index found no stream, primes the frame
// decoder state until a frame has passed the two-header check, takes
// channels and rate from that header, and restarts at the audio start: Read
// decodes from the first frame again. Read tops the byte queue up in pieces
// of at most 4096 bytes whenever fewer are queued, so the file is read
// through the reader's own buffering.
#include "plugins/mp3/mp3_objects.h"

#include <new>

#include "plugins/mp3/mp3_tag_locator.h"

static const TagKeys kMp3TagKeys = {"ID3:TIT2", "ID3:TPE1", "ID3:TALB", "ID3:TCON", "ID3:TRCK", "ID3:TYER", "ID3:COMM"};

// Bytes read into the byte queue at a time, and the fill below which it is
// topped up.
static const int32_t kReadPieceBytes = 4096;

// One refill decodes until this many doubles wait at the native rate.
static const int kRefillSamples = 4096;

// Appends up to 4096 more bytes of the audio range when fewer are queued.
// False when the read gave nothing (the end of the range, or of the file).
static bool top_up_bytes(Mp3InputSource *source) {
    ByteQueue *queue = &source->decoder_state.byte_queue;
    if (byte_queue_available(queue) >= kReadPieceBytes)
        return true;
    if (source->read_position >= source->audio_end)
        return false;
    uint32_t left = source->audio_end - source->read_position;
    int want = left < (uint32_t)kReadPieceBytes ? (int)left : kReadPieceBytes;
    // Read straight into the free end of the queue.
    unsigned char *end = byte_queue_reserve(queue, want);
    int got = end ? file_reader_read(source->file_reader, end, want) : 0;
    if (got <= 0)
        return false;
    byte_queue_commit(queue, got);
    source->read_position += (uint32_t)got;
    return true;
}

static void mp3_input_refill(InputSourceBase *base) {
    Mp3InputSource *source = static_cast<Mp3InputSource *>(base);
    Mp3DecoderState *state = &source->decoder_state;
    bool stream_ended = false;
    while (output_queue_available(&state->decoded_queue) < kRefillSamples) {
        if (!top_up_bytes(source))
            state->input_ended = true;
        if (mp3_sync_and_decode_frame(state) < 0 || mp3_decoder_state_exhausted(state)) {
            stream_ended = true;
            break;
        }
    }
    byte_queue_compact(&state->byte_queue);

    // Whole frames of the stream's channel count move on; every accepted
    // header agrees with the first in mono-ness, so it is the opened count.
    int channels = source->channels;
    int frame_count = channels >= 1 ? output_queue_available(&state->decoded_queue) / channels : 0;
    // The gapless start: the Info frame, the encoder and decoder delay.
    int skipped = (int64_t)frame_count < source->skip_frames_left ? frame_count : (int)source->skip_frames_left;
    if (skipped > 0) {
        byte_queue_take(&state->decoded_queue, skipped * channels * (int32_t)sizeof(double));
        source->skip_frames_left -= skipped;
        frame_count -= skipped;
    }
    // The gapless end: nothing past the length, so the padding is not played.
    if (source->frames_left >= 0 && (int64_t)frame_count >= source->frames_left) {
        frame_count = (int)source->frames_left;
        stream_ended = true;
    }
    // What fits in Read's buffer goes there directly; the rest waits in the
    // decoded queue for the next refill, so the stream cannot end yet.
    int room = input_source_direct_room(source);
    if (room >= channels && frame_count > room / channels) {
        frame_count = room / channels;
        stream_ended = false;
    }
    if (frame_count > 0) {
        int sample_count = frame_count * channels;
        double *frames = input_source_block_buffer(source, sample_count);
        if (!frames) {
            input_source_end(source);
            return;
        }
        output_queue_take(&state->decoded_queue, frames, sample_count);
        if (source->frames_left >= 0)
            source->frames_left -= frame_count;
        if (!input_source_deliver(source, frames, frame_count)) {
            input_source_end(source);
            return;
        }
    }
    byte_queue_compact(&state->decoded_queue);
    if (stream_ended) {
        // Damage that keeps the file's size hides from the CBR shortcut's
        // count (a zeroed header): once the end shows it, the length is
        // what was delivered.
        if (source->frames_left > 0) {
            source->total_frames -= source->frames_left;
            source->frames_left = 0;
        }
        input_source_end(source);
    }
}

InputSource *mp3_input_new() {
    Mp3InputSource *source = new (std::nothrow) Mp3InputSource();
    if (!source)
        return nullptr;
    input_source_init(source, 44100.0, mp3_input_refill);
    source->device_rate = 44100.0;
    mp3_decoder_state_construct(&source->decoder_state);
    source->frame_index = nullptr;
    source->audio_start = 0;
    source->audio_end = 0;
    source->read_position = 0;
    source->skip_frames_left = 0;
    source->frames_left = -1;
    return source;
}

// Moves the reader and the byte count read to offset.
static void mp3_input_seek_bytes(Mp3InputSource *source, uint32_t offset) {
    file_reader_set_position(source->file_reader, offset);
    source->read_position = offset;
}

bool mp3_input_open(InputSource *object, const char *path) {
    Mp3InputSource *source = static_cast<Mp3InputSource *>(object);
    if (!input_source_open_file(source, path))
        return false;
    FileReader *reader = source->file_reader;

    source->audio_start = 0;
    source->audio_end = (uint32_t)file_reader_get_size(reader);
    int64_t start = 0, end = 0;
    if (mp3_locate_audio_range(reader, &start, &end) > 0) {
        source->audio_start = (uint32_t)start;
        source->audio_end = (uint32_t)end;
    }

    file_reader_set_position(reader, 0);
    source->frame_index = frame_index_acquire(path, reader);
    bool index_usable = source->frame_index && frame_index_usable(source->frame_index);
    if (index_usable)
        source->audio_start = frame_index_first_frame_offset(source->frame_index);

    Mp3DecoderState *state = &source->decoder_state;
    mp3_decoder_state_init(state);
    mp3_input_seek_bytes(source, source->audio_start);
    // A file in which the index found no stream is refused, whatever a
    // decoder might make of it: it has nothing that plays.
    if (!index_usable)
        return false;
    while (state->match_count < state->required_matches) {
        if (byte_queue_available(&state->byte_queue) < kReadPieceBytes && !top_up_bytes(source))
            state->input_ended = true;
        if (mp3_sync_and_decode_frame(state) != 0 || mp3_decoder_state_exhausted(state))
            break;
    }
    byte_queue_compact(&state->byte_queue);
    if (state->match_count < state->required_matches)
        return false;

    source->channels = state->header.channels;
    source->native_rate = (double)g_mpeg_sample_rates[state->header.rate_index];
    // What a gapless decoder gives: the frames' samples less the Info
    // frame, the delay and the padding the index found. The decoder finds
    // the frames the index counted, by the same rule, and nothing past the
    // length is delivered.
    int64_t all = (int64_t)source->frame_index->frame_count * mpeg_samples_per_frame(&state->header);
    int64_t delay = source->frame_index->encoder_delay;
    int64_t padding = source->frame_index->end_padding;
    delay = delay < 0 ? 0 : delay > all ? all : delay;
    padding = padding < 0 ? 0 : padding > all - delay ? all - delay : padding;
    source->skip_frames_left = delay;
    source->total_frames = all - delay - padding;
    source->frames_left = source->total_frames;

    // The priming found a decodable pair and the stream's facts; decoding
    // itself starts at the first frame again.
    mp3_decoder_state_init(state);
    mp3_input_seek_bytes(source, source->audio_start);
    input_source_apply_resample_mode(source);
    return true;
}

void Mp3InputSource::Destroy(int flags) {
    frame_index_release(frame_index);
    frame_index = nullptr;
    mp3_decoder_state_destroy(&decoder_state);
    input_source_release(this);
    if (flags & 1)
        delete this;
}

const char *Mp3InputSource::GetType() {
    return "MP3";
}

TagSource *mp3_tag_new() {
    Mp3TagSource *tag = new (std::nothrow) Mp3TagSource();
    if (!tag)
        return nullptr;
    tag_source_init(tag, &kMp3TagKeys, false);
    return tag;
}

bool mp3_tag_load(TagSource *object, const char *path) {
    Mp3TagSource *tag = static_cast<Mp3TagSource *>(object);
    if (!tag_source_open_file(tag, path))
        return false;
    mp3_locate_tags(tag->file_reader, &tag->tags, nullptr, nullptr);
    return true;
}

void Mp3TagSource::Destroy(int flags) {
    tag_source_release(this);
    if (flags & 1)
        delete this;
}

const char *Mp3TagSource::GetType() {
    return "MP3";
}
