// The tag-object machinery the input plug-ins share: the file reader kept
// open for GetFileSize, the case-insensitive tag table read by the seven
// getters under the format's keys, the setters and the file-name operations.
// A format's tag object derives from TagSourceBase and adds Destroy and
// GetType. One thread at a time per object.
#pragma once
#include <stdint.h>

#include "fileio/file_reader.h"
#include "plugin_api/tag_source.h"
#include "plugins/common/tag_table.h"
#include "toolkit/base/utf8_string.h"

// The format's keys of title, artist, album, genre, track, year and comment.
struct TagKeys {
    const char *title, *artist, *album, *genre, *track, *year, *comment;
};

class TagSourceBase : public TagSource {
public:
    const char *GetTitle() override;
    const char *GetArtist() override;
    const char *GetAlbum() override;
    const char *GetGenre() override;
    const char *GetTrack() override;
    const char *GetYear() override;
    const char *GetComment() override;
    void SetTitle(const char *value) override;
    void SetArtist(const char *value) override;
    void SetAlbum(const char *value) override;
    void SetGenre(const char *value) override;
    void SetTrack(const char *value) override;
    void SetYear(const char *value) override;
    void SetComment(const char *value) override;
    bool ReturnsFalse() override;
    int64_t GetFileSize() override;
    const char *GetFileNamePart() override;
    const char *GetFilePath() override;
    const char *GetFileExtension() override;

    Utf8String path;         // the path given to the factory
    FileReader *file_reader; // owned, open for the object's whole life; null until loaded
    TagTable tags;
    const TagKeys *keys; // static
    bool setters_store;  // false: the setters have no effect

protected:
    ~TagSourceBase() {}
};

void tag_source_init(TagSourceBase *tag, const TagKeys *keys, bool setters_store);

// First step of every load: keeps the path and opens the file reader with
// the host's disk read mode. False when the file is not open.
bool tag_source_open_file(TagSourceBase *tag, const char *path);

// Destructor body, after the format closed its handle: deletes the file
// reader, frees the tag table (keys and values) and the path.
void tag_source_release(TagSourceBase *tag);
