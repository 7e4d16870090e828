// Getters return pointers into the tag table or into the object's copy of
// the path, so every text stays valid for the object's life (a setter
// replaces only its own key's value).
#include "plugins/common/tag_source_base.h"

#include "plugins/common/file_name.h"
#include "plugins/common/host_file_reader.h"

// Sets up, loads and releases the shared tag object, and maps its fourteen getters and setters
// onto one tag table through the format's key set. Each getter looks up its key from keys. Each
// setter goes through tag_source_store, which writes only when setters_store is true and the value
// is not null. The reader opened at load serves GetFileSize, and the copied path serves the three
// file-name getters. tag_source_init must run first, because release deletes file_reader and
// destroys the table and the path that init constructed.
void tag_source_init(TagSourceBase *tag, const TagKeys *keys, bool setters_store) {
    utf8_string_construct(&tag->path);
    tag->file_reader = nullptr;
    tag_table_construct(&tag->tags);
    tag->keys = keys;
    tag->setters_store = setters_store;
}

bool tag_source_open_file(TagSourceBase *tag, const char *path) {
    // A path that cannot be copied fails before any file is opened, and file_reader stays null.
    if (!utf8_string_set(&tag->path, path))
        return false;
    tag->file_reader = host_file_reader_open_small(path);
    // A reader that was created but is not open still makes this return false. It stays in
    // file_reader for tag_source_release to delete.
    return tag->file_reader && file_reader_is_open(tag->file_reader);
}

void tag_source_release(TagSourceBase *tag) {
    host_file_reader_delete(tag->file_reader);
    tag->file_reader = nullptr;
    tag_table_destroy(&tag->tags);
    utf8_string_destroy(&tag->path);
}

static void tag_source_store(TagSourceBase *tag, const char *key, const char *value) {
    // A null value leaves the stored value unchanged, so a setter can only add or replace its key.
    if (tag->setters_store && value)
        tag_table_set(&tag->tags, key, value);
}

const char *TagSourceBase::GetTitle() {
    return tag_table_get(&tags, keys->title);
}
const char *TagSourceBase::GetArtist() {
    return tag_table_get(&tags, keys->artist);
}
const char *TagSourceBase::GetAlbum() {
    return tag_table_get(&tags, keys->album);
}
const char *TagSourceBase::GetGenre() {
    return tag_table_get(&tags, keys->genre);
}
const char *TagSourceBase::GetTrack() {
    return tag_table_get(&tags, keys->track);
}
const char *TagSourceBase::GetYear() {
    return tag_table_get(&tags, keys->year);
}
const char *TagSourceBase::GetComment() {
    return tag_table_get(&tags, keys->comment);
}

void TagSourceBase::SetTitle(const char *value) {
    tag_source_store(this, keys->title, value);
}
void TagSourceBase::SetArtist(const char *value) {
    tag_source_store(this, keys->artist, value);
}
void TagSourceBase::SetAlbum(const char *value) {
    tag_source_store(this, keys->album, value);
}
void TagSourceBase::SetGenre(const char *value) {
    tag_source_store(this, keys->genre, value);
}
void TagSourceBase::SetTrack(const char *value) {
    tag_source_store(this, keys->track, value);
}
void TagSourceBase::SetYear(const char *value) {
    tag_source_store(this, keys->year, value);
}
void TagSourceBase::SetComment(const char *value) {
    tag_source_store(this, keys->comment, value);
}

bool TagSourceBase::ReturnsFalse() {
    return false;
}

int64_t TagSourceBase::GetFileSize() {
    // Returns 0 before a file was loaded, because file_reader is null until tag_source_open_file
    // sets it.
    return file_reader ? file_reader_get_size(file_reader) : 0;
}

const char *TagSourceBase::GetFileNamePart() {
    return path_file_name_part(utf8_string_get(&path));
}

const char *TagSourceBase::GetFilePath() {
    return utf8_string_get(&path);
}

const char *TagSourceBase::GetFileExtension() {
    return path_extension(utf8_string_get(&path));
}
