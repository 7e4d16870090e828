// The Opus decoder and tag object over opusfile: the decoder reads through
// the plug-in's FileReader and delivers floats limited to [-1, 1] from
// 48000 Hz at the device rate; the tag object reads the Vorbis-style comments
// of the first link. One thread at a time per object.
#pragma once
#include <opusfile.h>

#include "plugins/common/input_source_base.h"
#include "plugins/common/tag_source_base.h"
#include "toolkit/base/utf8_string.h"

// Decodes through op_read_float, one opusfile call per refill: every link of
// a chained file when all share the first link's channel layout, else the
// first link alone (and says so in its length).
class OpusInputSource final : public InputSourceBase {
public:
    // Frees the opusfile handle, then releases the framework's part; flags
    // bit 0 frees the object.
    void Destroy(int flags) override;
    // "OPUS".
    const char *GetType() override;

    OggOpusFile *decoder;        // owned; null until opened
    OpusFileCallbacks callbacks; // stream: the object's file_reader
    bool first_link_only;        // a later link has another channel count or order
    // One block as opusfile decodes it (16384 bytes). Kept apart from the
    // framework's decode_buffer, which holds the limited doubles on their way
    // to the resampler.
    float decoded[4096];
};

// Keeps its reader (for GetFileSize, and for opusfile, which reads through
// it) open until destruction.
class OpusTagSource final : public TagSourceBase {
public:
    void Destroy(int flags) override;
    const char *GetType() override;

    Utf8String value_scratch;    // each comment in turn while loading
    OggOpusFile *decoder;        // owned, reading file_reader; null until loaded
    OpusFileCallbacks callbacks; // stream: the object's file_reader
};

// The format part's constructors and open/load steps (PluginFormat).
InputSource *opus_input_new();
bool opus_input_open(InputSource *source, const char *path);
TagSource *opus_tag_new();
bool opus_tag_load(TagSource *tag, const char *path);
