// The Ogg Vorbis decoder and tag object. The decoder frames the file itself
// (libogg) and decodes with the libvorbis synthesis API; vorbisfile, reading
// through the object's own FileReader, gives the length and the comments. One
// thread at a time per object.
#pragma once
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include "plugins/vorbis/vorbis_reader_io.h"

#include "plugins/common/input_source_base.h"
#include "plugins/common/tag_source_base.h"

// Decodes the first logical stream of the file up to its end-of-stream page
// (so only the first link of a chained file) or the end of the file.
class VorbisInputSource final : public InputSourceBase {
public:
    // Clears the libogg and libvorbis records, then releases the framework's
    // part; flags bit 0 frees the object.
    void Destroy(int flags) override;
    const char *GetType() override; // "OGG"

    // Each owned, allocated during open only when still absent.
    ogg_sync_state *sync_state = nullptr;     // receives the file's bytes
    ogg_stream_state *stream_state = nullptr; // the logical stream of the first page
    ogg_page *page = nullptr;                 // the page last taken from sync_state
    ogg_packet *packet = nullptr;             // the packet last taken from stream_state
    vorbis_info *info = nullptr;              // channels, rate, codec setup
    vorbis_comment *comments = nullptr;       // filled by the header packets, unused
    vorbis_dsp_state *dsp_state = nullptr;    // the synthesis state
    vorbis_block *block = nullptr;            // the synthesis block
    bool synthesis_ready = false;             // dsp_state and block were initialised
    OggVorbis_File vorbis_file;               // used only during open, for the length
};

// Keeps TITLE, ARTIST, ALBUM, GENRE, TRACKNUMBER, DATE and DESCRIPTION of
// the first link; the setters have no effect.
class VorbisTagSource final : public TagSourceBase {
public:
    // ov_clear on vorbis_file, then releases the framework's part.
    void Destroy(int flags) override;
    const char *GetType() override; // "OGG"

    OggVorbis_File vorbis_file; // open from load to destruction, reading file_reader
    Utf8String value_scratch;   // each comment is cut here
};

// The format part's constructors and open/load steps (PluginFormat).
InputSource *vorbis_input_new();
bool vorbis_input_open(InputSource *source, const char *path);
TagSource *vorbis_tag_new();
bool vorbis_tag_load(TagSource *tag, const char *path);
