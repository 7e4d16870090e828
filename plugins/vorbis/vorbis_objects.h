// The Ogg Vorbis decoder and tag object. The decoder is vorbisfile reading
// through the object's own FileReader; the tag object frames the first two
// header packets itself with libogg, since the comments need neither the
// setup header nor the file's other links. One thread at a time per object.
#pragma once
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include "plugins/vorbis/vorbis_reader_io.h"

#include "plugins/common/input_source_base.h"
#include "plugins/common/tag_source_base.h"

// Decodes every link of a chained file when all share the first link's
// channel count and rate, else the first link alone (and says so in its
// length).
class VorbisInputSource final : public InputSourceBase {
public:
    // ov_clear, then releases the framework's part; flags bit 0 frees the
    // object.
    void Destroy(int flags) override;
    const char *GetType() override; // "OGG"

    OggVorbis_File vorbis_file;   // open from open to destruction, reading file_reader
    bool vorbis_open = false;     // vorbisfile accepted the file
    bool first_link_only = false; // a later link has another channel count or rate
    bool started = false;         // vorbisfile has given samples
};

// Keeps TITLE, ARTIST, ALBUM, GENRE, TRACKNUMBER, DATE and DESCRIPTION of
// the first link; the setters have no effect.
class VorbisTagSource final : public TagSourceBase {
public:
    // Releases the framework's part and the scratch text.
    void Destroy(int flags) override;
    const char *GetType() override; // "OGG"

    Utf8String value_scratch; // each comment is cut here
};

// The format part's constructors and open/load steps (PluginFormat).
InputSource *vorbis_input_new();
bool vorbis_input_open(InputSource *source, const char *path);
TagSource *vorbis_tag_new();
bool vorbis_tag_load(TagSource *tag, const char *path);
