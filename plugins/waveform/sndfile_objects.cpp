// Both objects open libsndfile over their own FileReader through the virtual
// I/O callbacks; the handle is always closed before the reader it reads.
#include "plugins/waveform/sndfile_objects.h"

#include <new>
#include <string.h>

#include "plugins/common/file_name.h"
#include "plugins/waveform/sndfile_binding.h"
#include "plugins/waveform/sndfile_virtual_io.h"

// One refill: at most 4096 doubles (32768 bytes), 682 frames of six channels.
static const int kRefillSamples = 4096;

// libsndfile's text ids and the tag-table keys they fill, in reading order.
struct SndfileTextKey {
    int string_type;
    const char *key;
};
static const SndfileTextKey kTextKeys[] = {
    {SF_STR_TITLE, "Title"}, {SF_STR_ARTIST, "Artist"},   {SF_STR_ALBUM, "Album"},       {SF_STR_DATE, "Year"},
    {SF_STR_GENRE, "Genre"}, {SF_STR_COMMENT, "Comment"}, {SF_STR_TRACKNUMBER, "Track"},
};
static const TagKeys kSndfileTagKeys = {"Title", "Artist", "Album", "Genre", "Track", "Year", "Comment"};

const char *sndfile_type_name(const char *path) {
    const char *extension = path_extension(path);
    if (_stricmp(extension, ".wav") == 0)
        return "WAV";
    if (_stricmp(extension, ".aiff") == 0)
        return "AIFF";
    return "UNK";
}

int sndfile_bits_per_sample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: return 8;
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    case SF_FORMAT_FLOAT: return 32;
    case SF_FORMAT_DOUBLE: return 64;
    default: return 16;
    }
}

static void sndfile_handle_init(SndfileHandle *handle) {
    memset(handle, 0, sizeof(*handle));
}

// Opens libsndfile for reading over reader; false when it does not know the data.
static bool sndfile_handle_open(SndfileHandle *handle, FileReader *reader) {
    sndfile_virtual_io_fill(&handle->virtual_io);
    memset(&handle->sf_info, 0, sizeof(handle->sf_info));
    handle->decoder = g_sf_open_virtual(&handle->virtual_io, SFM_READ, &handle->sf_info, reader);
    return handle->decoder != nullptr;
}

// Before the reader it reads is deleted.
static void sndfile_handle_close(SndfileHandle *handle) {
    if (handle->decoder)
        g_sf_close(handle->decoder);
    handle->decoder = nullptr;
}

static void sndfile_input_refill(InputSourceBase *base) {
    SndfileInputSource *source = static_cast<SndfileInputSource *>(base);
    int frames_wanted = source->channels >= 1 ? kRefillSamples / source->channels : 0;
    SNDFILE *decoder = source->sndfile.decoder;
    double *frames = decoder && frames_wanted >= 1 ? input_source_block_buffer(source, kRefillSamples) : nullptr;
    if (!frames) {
        input_source_end(source);
        return;
    }
    sf_count_t frame_count = g_sf_readf_double(decoder, frames, frames_wanted);
    // No frames is the end of the data or a read error: either ends the stream.
    if (frame_count <= 0 || !input_source_deliver(source, frames, (int)frame_count))
        input_source_end(source);
}

InputSource *sndfile_input_new() {
    SndfileInputSource *source = new (std::nothrow) SndfileInputSource();
    if (!source)
        return nullptr;
    input_source_init(source, 48000.0, sndfile_input_refill);
    sndfile_handle_init(&source->sndfile);
    return source;
}

bool sndfile_input_open(InputSource *object, const char *path) {
    SndfileInputSource *source = static_cast<SndfileInputSource *>(object);
    if (!input_source_open_file(source, path))
        return false;
    if (!sndfile_handle_open(&source->sndfile, source->file_reader))
        return false;
    const SF_INFO &info = source->sndfile.sf_info;
    source->channels = info.channels;
    source->native_rate = (double)info.samplerate;
    source->bits_per_sample = sndfile_bits_per_sample(info.format);
    source->total_frames = info.frames;
    // Integer PCM converts to doubles in [-1, 1]: nothing to replace. Float
    // data may hold anything.
    int subtype = info.format & SF_FORMAT_SUBMASK;
    source->samples_bounded = subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE;
    input_source_apply_resample_mode(source);
    return true;
}

void SndfileInputSource::Destroy(int flags) {
    sndfile_handle_close(&sndfile);
    input_source_release(this);
    if (flags & 1)
        delete this;
}

const char *SndfileInputSource::GetType() {
    return sndfile_type_name(utf8_string_get(&path));
}

TagSource *sndfile_tag_new() {
    SndfileTagSource *tag = new (std::nothrow) SndfileTagSource();
    if (!tag)
        return nullptr;
    tag_source_init(tag, &kSndfileTagKeys, true);
    sndfile_handle_init(&tag->sndfile);
    return tag;
}

bool sndfile_tag_load(TagSource *object, const char *path) {
    SndfileTagSource *tag = static_cast<SndfileTagSource *>(object);
    if (!tag_source_open_file(tag, path))
        return false;
    if (!sndfile_handle_open(&tag->sndfile, tag->file_reader))
        return false;
    // Empty or missing texts leave their key absent: the getter gives "".
    for (const SndfileTextKey &text_key : kTextKeys) {
        const char *text = g_sf_get_string(tag->sndfile.decoder, text_key.string_type);
        if (text && *text)
            tag_table_set(&tag->tags, text_key.key, text);
    }
    return true;
}

void SndfileTagSource::Destroy(int flags) {
    sndfile_handle_close(&sndfile);
    tag_source_release(this);
    if (flags & 1)
        delete this;
}

const char *SndfileTagSource::GetType() {
    return sndfile_type_name(utf8_string_get(&path));
}
