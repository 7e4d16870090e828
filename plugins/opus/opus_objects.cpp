// Both objects free their opusfile handle before the reader it reads is
// deleted. opusfile counts op_read_float's buffer in floats; a refill offers
// it 4096 / channels of them, which is 1024 frames of a stereo file, 4096 of
// a mono one and 64 of an 8-channel one (opusfile decodes at most 8).
#include "plugins/opus/opus_objects.h"

#include <emmintrin.h>
#include <new>
#include <string.h>
#include <windows.h>

#include "plugins/opus/opus_reader_io.h"

// 4096 floats, 16384 bytes.
static const int kDecodeFloats = (int)(sizeof(OpusInputSource::decoded) / sizeof(float));
// Every Opus stream decodes at 48 kHz, whatever rate its header names.
static const double kOpusRate = 48000.0;

// Comment prefixes in the order they are tested, and the keys they fill.
struct OpusCommentKey {
    const char *prefix;
    int prefix_length;
    const char *key;
};
static const OpusCommentKey kCommentKeys[] = {
    {"TITLE=", 6, "Title"},          {"ALBUM=", 6, "Album"}, {"TRACKNUMBER=", 12, "Track"}, {"ARTIST=", 7, "Artist"},
    {"DESCRIPTION=", 12, "Comment"}, {"GENRE=", 6, "Genre"}, {"DATE=", 5, "Year"},
};
static const TagKeys kOpusTagKeys = {"Title", "Artist", "Album", "Genre", "Track", "Year", "Comment"};

// Floats to doubles, each value below -1 set to -1 and above 1 set to 1
// (NaN stays NaN, for the delivery to zero), two at a time: this touches
// every decoded sample. maxpd and minpd answer their second operand when
// either is NaN.
static void opus_limit_samples(const float *in, double *out, int sample_count) {
    const __m128d low = _mm_set1_pd(-1.0), high = _mm_set1_pd(1.0);
    int i = 0;
    for (; i + 2 <= sample_count; i += 2) {
        __m128d x = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)(in + i))));
        _mm_storeu_pd(out + i, _mm_min_pd(high, _mm_max_pd(low, x)));
    }
    for (; i < sample_count; i++) {
        double value = in[i];
        out[i] = value < -1.0 ? -1.0 : value > 1.0 ? 1.0 : value;
    }
}

static void opus_input_refill(InputSourceBase *base) {
    OpusInputSource *source = static_cast<OpusInputSource *>(base);
    int channels = source->channels;
    if (!source->decoder || channels < 1) {
        input_source_end(source);
        return;
    }
    int link = 0;
    int frame_count = op_read_float(source->decoder, source->decoded, kDecodeFloats / channels, &link);
    // 0 is the end, a negative result a hole or a bad packet: either ends the
    // stream. So does a link that open found to change the layout.
    if (frame_count <= 0 || (source->first_link_only && link != 0) ||
        op_channel_count(source->decoder, link) != channels) {
        input_source_end(source);
        return;
    }
    int sample_count = frame_count * channels;
    double *samples = input_source_block_buffer(source, sample_count);
    if (!samples) {
        input_source_end(source);
        return;
    }
    opus_limit_samples(source->decoded, samples, sample_count);
    if (!input_source_deliver(source, samples, frame_count))
        input_source_end(source);
}

InputSource *opus_input_new() {
    OpusInputSource *source = new (std::nothrow) OpusInputSource();
    if (!source)
        return nullptr;
    input_source_init(source, kOpusRate, opus_input_refill);
    source->decoder = nullptr;
    source->first_link_only = false;
    opus_reader_io_fill(&source->callbacks);
    return source;
}

// The order a link's channels are delivered in (null: as decoded). Mapping
// family 1 decodes 3 to 8 channels in the Vorbis order.
static const int8_t *opus_link_order(OggOpusFile *decoder, int link) {
    const OpusHead *head = op_head(decoder, link);
    return head && head->mapping_family == 1 ? input_source_vorbis_channel_order(head->channel_count) : nullptr;
}

// True when every link delivers the first link's channels in its order, so
// the links play as one stream (every link decodes at 48 kHz).
static bool opus_links_agree(OggOpusFile *decoder) {
    int link_count = op_link_count(decoder);
    for (int link = 1; link < link_count; link++)
        if (op_channel_count(decoder, link) != op_channel_count(decoder, 0) ||
            opus_link_order(decoder, link) != opus_link_order(decoder, 0))
            return false;
    return true;
}

bool opus_input_open(InputSource *object, const char *path) {
    OpusInputSource *source = static_cast<OpusInputSource *>(object);
    if (!input_source_open_file(source, path))
        return false;
    source->decoder = op_open_callbacks(source->file_reader, &source->callbacks, nullptr, 0, nullptr);
    if (!source->decoder || !op_seekable(source->decoder))
        return false;
    source->channels = op_channel_count(source->decoder, 0);
    source->native_rate = kOpusRate;
    source->bits_per_sample = 16;
    source->channel_order = opus_link_order(source->decoder, 0);
    // The length is what plays: every link, or the first alone when a later
    // one changes the layout (its frames cannot join this stream).
    source->first_link_only = !opus_links_agree(source->decoder);
    if (source->first_link_only)
        OutputDebugStringA("vorn-opus: a later link changes the channel count or order; only the first link plays\n");
    ogg_int64_t total = op_pcm_total(source->decoder, source->first_link_only ? 0 : -1);
    source->total_frames = total > 0 ? (int64_t)total : 0;
    // The resampler keeps its initial mode: the host's resample mode is not asked.
    return true;
}

void OpusInputSource::Destroy(int flags) {
    if (decoder)
        op_free(decoder);
    decoder = nullptr;
    input_source_release(this);
    if (flags & 1)
        delete this;
}

const char *OpusInputSource::GetType() {
    return "OPUS";
}

TagSource *opus_tag_new() {
    OpusTagSource *tag = new (std::nothrow) OpusTagSource();
    if (!tag)
        return nullptr;
    tag_source_init(tag, &kOpusTagKeys, true);
    utf8_string_construct(&tag->value_scratch);
    tag->decoder = nullptr;
    return tag;
}

// The first entry of the table whose prefix begins comment (ASCII case
// folded), or null.
static const OpusCommentKey *comment_key(const char *comment) {
    for (const OpusCommentKey &entry : kCommentKeys)
        if (_strnicmp(comment, entry.prefix, (size_t)entry.prefix_length) == 0)
            return &entry;
    return nullptr;
}

bool opus_tag_load(TagSource *object, const char *path) {
    OpusTagSource *tag = static_cast<OpusTagSource *>(object);
    if (!tag_source_open_file(tag, path))
        return false;
    // opusfile reads through the tag object's own reader, which opened the
    // UTF-8 path as the decoder's does (opening it again by a narrow path
    // would lose names outside the Basic Multilingual Plane).
    // A partial open reads the first link's headers only: the full open's
    // seeks through the file for its links and length are of no use to a
    // tag reader, and cost a library scan as much as the decoder's open.
    opus_reader_io_fill(&tag->callbacks);
    tag->decoder = op_test_callbacks(tag->file_reader, &tag->callbacks, nullptr, 0, nullptr);
    if (!tag->decoder)
        return false;
    const OpusTags *comments = op_tags(tag->decoder, -1);
    if (!comments)
        return false;
    for (int i = 0; i < comments->comments; i++) {
        const char *comment = comments->user_comments[i];
        if (!comment || comments->comment_lengths[i] < 0)
            continue;
        if (!utf8_string_set_bytes(&tag->value_scratch, comment, comments->comment_lengths[i]))
            continue;
        const char *text = utf8_string_get(&tag->value_scratch);
        const OpusCommentKey *entry = comment_key(text);
        // Of repeated comments of one field the last wins.
        if (entry)
            tag_table_set(&tag->tags, entry->key, text + entry->prefix_length);
    }
    return true;
}

void OpusTagSource::Destroy(int flags) {
    if (decoder)
        op_free(decoder);
    decoder = nullptr;
    tag_source_release(this);
    utf8_string_destroy(&value_scratch);
    if (flags & 1)
        delete this;
}

const char *OpusTagSource::GetType() {
    return "OPUS";
}
