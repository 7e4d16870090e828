// The decoder is vorbisfile over the object's own FileReader, open for the
// object's life: one parse of the headers, the length and every link's
// format from the same open, and the samples exactly as vorbisfile gives
// them (it skips what a damaged page cannot place, where a bare synthesis
// loop would decode it into wild values). One refill is one ov_read_float
// of at most one piece, so the queue stays small however far a page of a
// wide, quiet stream expands.
#include <emmintrin.h>
#include <math.h>
#include <new>
#include <string.h>
#include <windows.h>

#include "plugins/vorbis/vorbis_objects.h"

// One piece taken from vorbisfile: at most 4096 doubles, unless a single
// frame is wider.
static const int kConvertSamples = 4096;

// Two channels, two frames at a time: the common case of every decoded sample.
static void interleave_stereo(const float *left, const float *right, double *out, long frame_count) {
    long f = 0;
    for (; f + 2 <= frame_count; f += 2) {
        __m128d l = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)(left + f))));
        __m128d r = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)(right + f))));
        _mm_storeu_pd(out + 2 * f, _mm_unpacklo_pd(l, r));
        _mm_storeu_pd(out + 2 * f + 2, _mm_unpackhi_pd(l, r));
    }
    for (; f < frame_count; f++) {
        out[2 * f] = (double)left[f];
        out[2 * f + 1] = (double)right[f];
    }
}

// Takes the next piece of the stream, in the links that play; a gap in the
// data is passed over at the next call.
static void vorbis_input_refill(InputSourceBase *base) {
    VorbisInputSource *source = static_cast<VorbisInputSource *>(base);
    int channels = source->channels;
    if (!source->vorbis_open || channels < 1) {
        input_source_end(source);
        return;
    }
    // Straight into Read's buffer when a whole frame fits there.
    int room = input_source_direct_room(source);
    int frame_limit = (room >= channels ? room : kConvertSamples) / channels;
    if (frame_limit < 1)
        frame_limit = 1;
    float **pcm = nullptr;
    int link = 0;
    long frame_count = ov_read_float(&source->vorbis_file, &pcm, frame_limit, &link);
    if (frame_count == OV_HOLE)
        return;
    // vorbisfile's open drops every packet of a first link whose audio lies
    // on one page that is also its last (a short link): its first samples
    // then come from a later link. A raw seek to the start, made once,
    // scans that page as a first page and keeps them.
    if (frame_count > 0 && !source->started) {
        source->started = true;
        if (link != 0 && ov_pcm_total(&source->vorbis_file, 0) > 0 && ov_raw_seek(&source->vorbis_file, 0) == 0)
            return;
    }
    vorbis_info *info = frame_count > 0 ? ov_info(&source->vorbis_file, link) : nullptr;
    if (!info || info->channels != channels || (source->first_link_only && link != 0)) {
        input_source_end(source);
        return;
    }
    double *frames = input_source_block_buffer(source, (int)frame_count * channels);
    if (!frames) {
        input_source_end(source);
        return;
    }
    // Widened, neither scaled nor clamped; what is no sample (NaN, an
    // infinity, beyond the magnitude limit) becomes 0 in the delivery's pass.
    if (channels == 2) {
        interleave_stereo(pcm[0], pcm[1], frames, frame_count);
    } else {
        for (long f = 0; f < frame_count; f++)
            for (int c = 0; c < channels; c++)
                frames[f * channels + c] = (double)pcm[c][f];
    }
    if (!input_source_deliver(source, frames, (int)frame_count))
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

// True when every link has the first link's channel count and rate, so the
// links play as one stream.
static bool vorbis_links_agree(OggVorbis_File *vorbis_file, const vorbis_info *first) {
    long link_count = ov_streams(vorbis_file);
    for (long link = 1; link < link_count; link++) {
        const vorbis_info *info = ov_info(vorbis_file, (int)link);
        if (!info || info->channels != first->channels || info->rate != first->rate)
            return false;
    }
    return true;
}

// The file's first bytes are an Ogg page: vorbisfile would pass over other
// data before one, which the decoder refuses.
static bool vorbis_starts_with_page(FileReader *reader) {
    char capture[4];
    return file_reader_read(reader, capture, 4) == 4 && memcmp(capture, "OggS", 4) == 0;
}

bool vorbis_input_open(InputSource *object, const char *path) {
    VorbisInputSource *source = static_cast<VorbisInputSource *>(object);
    if (!input_source_open_file(source, path) || !vorbis_starts_with_page(source->file_reader))
        return false;
    source->vorbis_open = vorbis_reader_open(&source->vorbis_file, source->file_reader);
    const vorbis_info *first = source->vorbis_open ? ov_info(&source->vorbis_file, 0) : nullptr;
    if (!first || first->channels < 1)
        return false;
    source->channels = first->channels;
    source->native_rate = (double)first->rate;
    source->bits_per_sample = 16;
    source->channel_order = input_source_vorbis_channel_order(source->channels);
    // The length is what plays: every link, or the first alone when a later
    // one changes the format (its frames cannot join this stream).
    source->first_link_only = !vorbis_links_agree(&source->vorbis_file, first);
    if (source->first_link_only)
        OutputDebugStringA("vorn-vorbis: a later link changes channel count or rate; only the first link plays\n");
    ogg_int64_t total = ov_pcm_total(&source->vorbis_file, source->first_link_only ? 0 : -1);
    // A negative total is vorbisfile's error code, not a length.
    source->total_frames = total > 0 ? (int64_t)total : 0;
    input_source_apply_resample_mode(source);
    return true;
}

void VorbisInputSource::Destroy(int flags) {
    // vorbisfile reads the reader, which the framework deletes.
    ov_clear(&vorbis_file);
    vorbis_open = false;
    input_source_release(this);
    if (flags & 1)
        delete this;
}

const char *VorbisInputSource::GetType() {
    return "OGG";
}
