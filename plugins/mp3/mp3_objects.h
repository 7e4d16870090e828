// The MP3 decoder and tag object: frames found and decoded by the frame
// decoder state from the audio range the tags leave, the length and first
// frame taken from the shared frame index, ID3 texts for the getters. One
// thread at a time per object; the open may wait while another thread builds
// a frame index.
#pragma once
#include <stdint.h>

#include "plugins/common/input_source_base.h"
#include "plugins/common/tag_source_base.h"
#include "plugins/mp3/frame_index.h"
#include "plugins/mp3/mp3_decoder_state.h"

class Mp3InputSource final : public InputSourceBase {
public:
    // Releases the frame index and the decoder state, then the framework's
    // part; flags bit 0 frees the object.
    void Destroy(int flags) override;
    const char *GetType() override; // "MP3"

    Mp3DecoderState decoder_state;
    FrameIndex *frame_index; // one reference held from open to Destroy; null before
    // File offsets of the audio range, 32 bits: files of 4 GiB or more are
    // not supported.
    uint32_t audio_start;   // where decoding starts
    uint32_t audio_end;     // after the last byte read
    uint32_t read_position; // next byte read into the byte queue
    // Gapless decoding, at the native rate: frames still to drop at the start
    // and still to deliver (-1 before open: no limit).
    int64_t skip_frames_left;
    int64_t frames_left;
};

class Mp3TagSource final : public TagSourceBase {
public:
    void Destroy(int flags) override;
    const char *GetType() override; // "MP3"
};

// The format part's constructors and open/load steps (PluginFormat).
InputSource *mp3_input_new();
bool mp3_input_open(InputSource *source, const char *path);
TagSource *mp3_tag_new();
bool mp3_tag_load(TagSource *tag, const char *path);
