// The tag object asks vorbisfile for the comments of the first link and keeps
// seven fields, matched by name with ASCII case folded; of a repeated field
// the last one counts. vorbisfile reads through the object's own reader and
// stays open for the object's life; after the open it holds the comments in
// memory and never reads again.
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
    memset(&tag->vorbis_file, 0, sizeof(tag->vorbis_file));
    utf8_string_construct(&tag->value_scratch);
    return tag;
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
    if (!vorbis_reader_open(&tag->vorbis_file, tag->file_reader))
        return false;
    vorbis_comment *comments = ov_comment(&tag->vorbis_file, 0);
    if (comments && comments->user_comments && comments->comment_lengths)
        for (int i = 0; i < comments->comments; i++)
            vorbis_tag_store(tag, comments->user_comments[i], comments->comment_lengths[i]);
    return true;
}

void VorbisTagSource::Destroy(int flags) {
    ov_clear(&vorbis_file);
    tag_source_release(this);
    utf8_string_destroy(&value_scratch);
    if (flags & 1)
        delete this;
}

const char *VorbisTagSource::GetType() {
    return "OGG";
}
