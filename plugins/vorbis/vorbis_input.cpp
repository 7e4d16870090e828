// The decoder reads the file through its own FileReader, 4096 bytes at a
// time, and frames it with libogg: the three header packets at open, then
// page after page and packet after packet through the synthesis API. Only
// the logical stream of the first page is decoded; it ends at that stream's
// end-of-stream page or at the end of the file. The length comes from
// vorbisfile over the same reader (it seeks to the file's end for the last
// links), because the synthesis API alone cannot know it without reading the
// whole file.
#include <new>
#include <stdlib.h>
#include <string.h>

#include "plugins/vorbis/vorbis_objects.h"

// One read into libogg: 4096 bytes through the reader's own buffering.
static const int kReadBytes = 4096;
// The synthesis output is taken in pieces of at most 4096 doubles.
static const int kConvertSamples = 4096;

// Every read of file bytes into libogg; the bytes read, 0 at the end of the
// file, on a read error or when libogg could not give a buffer.
static int vorbis_read_into_sync(VorbisInputSource *source) {
    char *buffer = ogg_sync_buffer(source->sync_state, kReadBytes);
    if (!buffer)
        return 0;
    int byte_count = file_reader_read(source->file_reader, buffer, kReadBytes);
    if (byte_count < 0)
        byte_count = 0;
    ogg_sync_wrote(source->sync_state, byte_count);
    return byte_count;
}

// Zeroed, so every clear function is harmless on a record never initialised.
template <typename Record> static bool vorbis_allocate(Record **record) {
    if (!*record)
        *record = (Record *)calloc(1, sizeof(Record));
    return *record != nullptr;
}

// Moves everything the synthesis holds to the output, at most
// kConvertSamples doubles per piece. False when memory ran out.
static bool vorbis_take_pcm(VorbisInputSource *source) {
    int channels = source->channels;
    int piece_frames = kConvertSamples / channels;
    float **pcm = nullptr;
    int offered;
    while ((offered = vorbis_synthesis_pcmout(source->dsp_state, &pcm)) > 0) {
        int frame_count = offered < piece_frames ? offered : piece_frames;
        double *frames = input_source_block_buffer(source, frame_count * channels);
        if (!frames)
            return false;
        // Widened, neither scaled nor clamped.
        for (int f = 0; f < frame_count; f++)
            for (int c = 0; c < channels; c++)
                frames[f * channels + c] = (double)pcm[c][f];
        if (!input_source_deliver(source, frames, frame_count))
            return false;
        vorbis_synthesis_read(source->dsp_state, frame_count);
    }
    return true;
}

// Decodes every complete page already buffered, then adds at most 4096 bytes;
// Read calls it again while it needs samples.
static void vorbis_input_refill(InputSourceBase *base) {
    VorbisInputSource *source = static_cast<VorbisInputSource *>(base);
    if (source->end_of_stream)
        return;
    if (!source->synthesis_ready || source->channels < 1) {
        input_source_end(source);
        return;
    }
    bool ended = false;
    int found;
    while (!ended && (found = ogg_sync_pageout(source->sync_state, source->page)) != 0) {
        if (found < 0)
            continue; // bytes skipped before a page: take the next one
        // A page of another logical stream is refused here and adds no packets.
        bool own_page = ogg_stream_pagein(source->stream_state, source->page) == 0;
        int taken;
        while ((taken = ogg_stream_packetout(source->stream_state, source->packet)) != 0) {
            if (taken < 0)
                continue; // a gap in the stream
            // A packet the synthesis refuses adds no samples.
            if (vorbis_synthesis(source->block, source->packet) == 0)
                vorbis_synthesis_blockin(source->dsp_state, source->block);
            if (!vorbis_take_pcm(source)) {
                input_source_end(source);
                return;
            }
        }
        // Only this stream's own end counts: an interleaved stream (a
        // skeleton track, say) may end long before the audio does.
        if (own_page && ogg_page_eos(source->page))
            ended = true;
    }
    if (!ended && vorbis_read_into_sync(source) == 0)
        ended = true;
    if (ended)
        input_source_end(source);
}

InputSource *vorbis_input_new() {
    VorbisInputSource *source = new (std::nothrow) VorbisInputSource();
    if (!source)
        return nullptr;
    input_source_init(source, 48000.0, vorbis_input_refill);
    memset(&source->vorbis_file, 0, sizeof(source->vorbis_file));
    return source;
}

// The identification header: the first packet of the first page, which must
// be complete within the file's first 4096 bytes.
static bool vorbis_read_first_header(VorbisInputSource *source) {
    if (!vorbis_allocate(&source->sync_state) || !vorbis_allocate(&source->page) ||
        !vorbis_allocate(&source->stream_state) || !vorbis_allocate(&source->packet) ||
        !vorbis_allocate(&source->info) || !vorbis_allocate(&source->comments))
        return false;
    ogg_sync_init(source->sync_state);
    vorbis_read_into_sync(source);
    if (ogg_sync_pageout(source->sync_state, source->page) != 1)
        return false;
    ogg_stream_init(source->stream_state, ogg_page_serialno(source->page));
    vorbis_info_init(source->info);
    vorbis_comment_init(source->comments);
    return ogg_stream_pagein(source->stream_state, source->page) == 0 &&
           ogg_stream_packetout(source->stream_state, source->packet) == 1 &&
           vorbis_synthesis_headerin(source->info, source->comments, source->packet) == 0;
}

// The comment and setup headers, from as many pages and reads as they need.
// Afterwards sync_state holds what was read past them.
static bool vorbis_read_other_headers(VorbisInputSource *source) {
    int header_count = 0;
    while (header_count < 2) {
        while (header_count < 2) {
            int found = ogg_sync_pageout(source->sync_state, source->page);
            if (found == 0)
                break; // more bytes are needed
            if (found < 0)
                continue;
            ogg_stream_pagein(source->stream_state, source->page);
            while (header_count < 2) {
                int taken = ogg_stream_packetout(source->stream_state, source->packet);
                if (taken == 0)
                    break;
                if (taken < 0)
                    return false; // a gap between the headers
                if (vorbis_synthesis_headerin(source->info, source->comments, source->packet) != 0)
                    return false;
                header_count++;
            }
        }
        // Also once both are complete: the first audio bytes follow.
        if (vorbis_read_into_sync(source) == 0 && header_count < 2)
            return false;
    }
    return true;
}

// Frames of the whole file, all links, as vorbisfile counts them. vorbisfile
// reads through the decoder's own reader, which then goes back to where the
// headers left it.
static bool vorbis_read_length(VorbisInputSource *source) {
    FileReader *reader = source->file_reader;
    int64_t resume = file_reader_get_position(reader);
    if (!vorbis_reader_open(&source->vorbis_file, reader))
        return false;
    ogg_int64_t total = ov_pcm_total(&source->vorbis_file, -1);
    // A negative total is vorbisfile's error code (an unseekable file), not a
    // length: the track then counts as empty rather than negative.
    source->total_frames = total > 0 ? (int64_t)total : 0;
    ov_clear(&source->vorbis_file);
    return file_reader_set_position(reader, resume);
}

bool vorbis_input_open(InputSource *object, const char *path) {
    VorbisInputSource *source = static_cast<VorbisInputSource *>(object);
    if (!input_source_open_file(source, path))
        return false;
    if (!vorbis_read_first_header(source) || !vorbis_read_other_headers(source))
        return false;
    source->channels = source->info->channels;
    source->native_rate = (double)source->info->rate;
    source->bits_per_sample = 16;
    source->channel_order = input_source_vorbis_channel_order(source->channels);
    if (!vorbis_read_length(source))
        return false;
    if (!vorbis_allocate(&source->dsp_state) || !vorbis_allocate(&source->block))
        return false;
    // A failed init clears dsp_state itself.
    if (vorbis_synthesis_init(source->dsp_state, source->info) != 0)
        return false;
    vorbis_block_init(source->dsp_state, source->block);
    source->synthesis_ready = true;
    input_source_apply_resample_mode(source);
    return true;
}

template <typename Record> static void vorbis_free(Record **record, void (*clear)(Record *)) {
    if (*record)
        clear(*record);
    free(*record);
    *record = nullptr;
}

static void vorbis_release(VorbisInputSource *source) {
    // The block and the synthesis state refer to info: they go first.
    vorbis_free(
        &source->block, +[](vorbis_block *b) { vorbis_block_clear(b); });
    vorbis_free(&source->dsp_state, vorbis_dsp_clear);
    vorbis_free(
        &source->stream_state, +[](ogg_stream_state *s) { ogg_stream_clear(s); });
    vorbis_free(&source->comments, vorbis_comment_clear);
    vorbis_free(&source->info, vorbis_info_clear);
    vorbis_free(
        &source->sync_state, +[](ogg_sync_state *s) { ogg_sync_clear(s); });
    vorbis_free(
        &source->page, +[](ogg_page *) {});
    vorbis_free(
        &source->packet, +[](ogg_packet *) {});
    source->synthesis_ready = false;
}

void VorbisInputSource::Destroy(int flags) {
    vorbis_release(this);
    input_source_release(this);
    if (flags & 1)
        delete this;
}

const char *VorbisInputSource::GetType() {
    return "OGG";
}
