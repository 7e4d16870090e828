// The WAV/AIFF decoder and tag object over libsndfile, and the two facts both
// take from the file: the type name by extension and the bit depth by
// libsndfile subtype. One thread at a time per object.
#pragma once
#include <sndfile.h>

#include "plugins/common/input_source_base.h"
#include "plugins/common/tag_source_base.h"

// One libsndfile handle reading a FileReader through the virtual I/O
// callbacks, as both objects hold it.
struct SndfileHandle {
    SNDFILE *decoder;         // owned; null until opened
    SF_INFO sf_info;          // filled by sf_open_virtual; zeroed before the call
    SF_VIRTUAL_IO virtual_io; // user data: the object's file_reader
};

// Decodes through sf_readf_double, at most 4096 doubles per refill.
class SndfileInputSource final : public InputSourceBase {
public:
    // Closes the libsndfile handle, then releases the framework's part;
    // flags bit 0 frees the object.
    void Destroy(int flags) override;
    // "WAV", "AIFF" or "UNK", by the extension of the object's path.
    const char *GetType() override;

    SndfileHandle sndfile;
};

// Reads the seven texts at load and keeps the file open until destruction.
class SndfileTagSource final : public TagSourceBase {
public:
    void Destroy(int flags) override;
    const char *GetType() override;

    SndfileHandle sndfile; // open for the object's life
};

// The format part's constructors and open/load steps (PluginFormat).
InputSource *sndfile_input_new();
bool sndfile_input_open(InputSource *source, const char *path);
TagSource *sndfile_tag_new();
bool sndfile_tag_load(TagSource *tag, const char *path);

// "WAV" for ".wav", "AIFF" for ".aiff" (ASCII case folded), else "UNK".
const char *sndfile_type_name(const char *path);
// Bits per sample of a libsndfile format word's subtype; 16 for any subtype
// without a fixed sample size.
int sndfile_bits_per_sample(int format);
