// The tag object reads the identification and comment headers of the first
// Vorbis stream and keeps seven fields, matched by name with ASCII case
// folded; of a repeated field the last one counts. It frames those two
// packets itself: the setup header (the codebooks, the costly one to parse)
// and the file's later links are of no use to a tag reader, and a full
// vorbisfile open would parse the one and seek through the other.
#include <new>
#include <string.h>

#include "plugins/vorbis/vorbis_objects.h"

static const TagKeys kVorbisTagKeys = {"TITLE", "ARTIST", "ALBUM", "GENRE", "TRACKNUMBER", "DATE", "DESCRIPTION"};

// Comment names and the keys they fill, in the order they are tried.
struct VorbisCommentField {
    const char *prefix;
    const char *key;
};
static const VorbisCommentField kCommentFields[] = {
    {"TITLE=", "TITLE"},
    {"ALBUM=", "ALBUM"},
    {"TRACKNUMBER=", "TRACKNUMBER"},
    {"ARTIST=", "ARTIST"},
    {"DESCRIPTION=", "DESCRIPTION"},
    {"GENRE=", "GENRE"},
    {"DATE=", "DATE"},
};

TagSource *vorbis_tag_new() {
    VorbisTagSource *tag = new (std::nothrow) VorbisTagSource();
    if (!tag)
        return nullptr;
    tag_source_init(tag, &kVorbisTagKeys, false);
    utf8_string_construct(&tag->value_scratch);
    return tag;
}

// One read into libogg through the reader's own buffering.
static const int kReadBytes = 4096;
// The first stream's beginning page must lie within the file's first 64 KB.
static const int64_t kFirstPageSearchBytes = 65536;

static bool vorbis_tag_read_into_sync(ogg_sync_state *sync, FileReader *reader) {
    char *buffer = ogg_sync_buffer(sync, kReadBytes);
    int byte_count = buffer ? file_reader_read(reader, buffer, kReadBytes) : 0;
    if (byte_count <= 0)
        return false;
    ogg_sync_wrote(sync, byte_count);
    return true;
}

// Fills info and comments from the first two header packets of the first
// Vorbis stream among the beginning pages (another kind of stream, a
// skeleton say, may come first). False when there is none or a header is
// damaged or cut.
static bool vorbis_tag_read_headers(FileReader *reader, vorbis_info *info, vorbis_comment *comments) {
    ogg_sync_state sync;
    ogg_stream_state stream;
    ogg_page page;
    ogg_packet packet;
    ogg_sync_init(&sync);
    bool stream_found = false, failed = false;
    int header_count = 0;
    int64_t bytes_searched = 0;
    while (header_count < 2 && !failed) {
        int found = ogg_sync_pageout(&sync, &page);
        if (found == 0) {
            failed =
                (!stream_found && bytes_searched >= kFirstPageSearchBytes) || !vorbis_tag_read_into_sync(&sync, reader);
            bytes_searched += kReadBytes;
            continue;
        }
        if (found < 0)
            continue;
        if (!stream_found) {
            // Only beginning pages can start the stream.
            if (!ogg_page_bos(&page)) {
                failed = true;
                continue;
            }
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            if (ogg_stream_pagein(&stream, &page) != 0 || ogg_stream_packetout(&stream, &packet) != 1 ||
                !vorbis_synthesis_idheader(&packet)) {
                ogg_stream_clear(&stream);
                continue;
            }
            stream_found = true;
            failed = vorbis_synthesis_headerin(info, comments, &packet) != 0;
            header_count = 1;
        } else {
            // A page of another stream is refused here and adds no packets.
            ogg_stream_pagein(&stream, &page);
        }
        while (header_count < 2 && !failed) {
            int taken = ogg_stream_packetout(&stream, &packet);
            if (taken == 0)
                break;
            failed = taken < 0 || vorbis_synthesis_headerin(info, comments, &packet) != 0;
            header_count++;
        }
    }
    if (stream_found)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return !failed && header_count == 2;
}

// Stores one user comment when its name is one of the seven fields.
static void vorbis_tag_store(VorbisTagSource *tag, const char *comment, int byte_count) {
    if (!comment || byte_count < 0 || !utf8_string_set_bytes(&tag->value_scratch, comment, byte_count))
        return;
    const char *text = utf8_string_get(&tag->value_scratch);
    for (const VorbisCommentField &field : kCommentFields) {
        size_t prefix_length = strlen(field.prefix);
        if (_strnicmp(text, field.prefix, prefix_length) == 0) {
            tag_table_set(&tag->tags, field.key, text + prefix_length);
            return;
        }
    }
}

bool vorbis_tag_load(TagSource *object, const char *path) {
    VorbisTagSource *tag = static_cast<VorbisTagSource *>(object);
    if (!tag_source_open_file(tag, path))
        return false;
    vorbis_info info;
    vorbis_comment comments;
    vorbis_info_init(&info);
    vorbis_comment_init(&comments);
    bool read = vorbis_tag_read_headers(tag->file_reader, &info, &comments);
    if (read && comments.user_comments && comments.comment_lengths)
        for (int i = 0; i < comments.comments; i++)
            vorbis_tag_store(tag, comments.user_comments[i], comments.comment_lengths[i]);
    vorbis_comment_clear(&comments);
    vorbis_info_clear(&info);
    return read;
}

void VorbisTagSource::Destroy(int flags) {
    tag_source_release(this);
    utf8_string_destroy(&value_scratch);
    if (flags & 1)
        delete this;
}

const char *VorbisTagSource::GetType() {
    return "OGG";
}
