// The decoder machinery the input plug-ins share: opening the file with the
// host's disk read mode, the output queue, resampling from the file's rate
// to the device rate, Read and its end-of-stream contract. A format's
// decoder derives from InputSourceBase and supplies its refill. One thread at
// a time per object (made on the UI or library thread, read on disk I/O).
#pragma once
#include <stdint.h>

#include "fileio/file_reader.h"
#include "plugin_api/input_source.h"
#include "plugins/common/output_queue.h"
#include "toolkit/base/resampler.h"
#include "toolkit/base/utf8_string.h"

class InputSourceBase;

// Decodes one block and hands it to input_source_deliver, or calls
// input_source_end when the format library gave nothing more.
typedef void (*InputSourceRefill)(InputSourceBase *source);

// Slots 2 to 11 of the interface; a format adds Destroy and GetType.
class InputSourceBase : public InputSource {
public:
    const char *GetFilePath() override;
    int GetChannelCount() override;
    double GetSampleRate() override;
    double GetLength() override;
    int GetBitDepth() override;
    double GetPosition() override;
    void DoesNothing() override;
    // Full blocks of sample_count while the stream lasts, then one shorter
    // block with the rest (when anything is left), then 0.
    int Read(double *buffer, int sample_count) override;
    bool ReturnsFalse() override;
    int ReturnsMinusOne() override;

    FileReader *file_reader;      // owned; null until the open created it
    Utf8String path;              // the path given at open
    int32_t channels;             // 2 until opened
    int32_t bits_per_sample;      // 16 until opened
    double native_rate;           // Hz; the format's value until opened
    int64_t total_frames;         // at the native rate; 0 until opened
    unsigned char *decode_buffer; // one block as the format library decodes it
    int32_t decode_buffer_bytes;
    OutputQueue output_queue; // interleaved doubles at the device rate
    Resampler resampler;
    double *pass_buffer; // one resampler pass: 2048 frames x channels doubles
    int32_t pass_buffer_channels;
    double position_seconds; // seconds delivered by Read, at the device rate
    // Every double Read has delivered: the position is whole frames of it
    // over the device rate, so no count that splits frames, and no sum of
    // rounded steps, makes it fall short.
    int64_t delivered_samples;
    double device_rate;       // Hz, read at open; 48000 until then
    bool end_of_stream;       // set once a refill decoded nothing
    bool draining;            // the resampler may hold output of the last block
    bool flushing;            // the source ended; the resampler's tail is being queued
    InputSourceRefill refill; // null: nothing to decode (an unopened object)
    // Output channel c takes the decoded channel channel_order[c]; null keeps
    // the decoded order (already the Windows one).
    const int8_t *channel_order;
    // The format's decoder gives only samples within kSampleMagnitudeLimit
    // (integer PCM, or a refill that replaces the others as it converts):
    // the pass that replaces the others is skipped. False
    // until a format says so.
    bool samples_bounded;
    // The reader was reopened with the host's disk read mode (first Read);
    // until then it is the small synchronous one the open read headers with.
    bool streaming;
    // While a refill runs inside Read at agreeing rates with nothing queued:
    // where in Read's buffer the next block may be decoded, and how many
    // doubles still fit there, and how many were decoded there. Null and 0
    // otherwise.
    // Resampled passes of the same step go there too.
    double *direct_target;
    int direct_room;
    int direct_filled;
    // The resampler's input area that input_source_block_buffer handed out
    // for the next block (prepared for all its frames); null otherwise.
    double *staged_block;

protected:
    ~InputSourceBase() {}
};

// Constructor body: the values of an object not yet opened; native_rate is
// the format's value before opening.
void input_source_init(InputSourceBase *source, double initial_native_rate, InputSourceRefill refill);

// First steps of every open: keeps the path, reads the device rate and opens
// the file reader (small and synchronous until the first Read, which reopens
// it with the host's disk read mode). False when the file is not
// open (what was made stays for input_source_release).
bool input_source_open_file(InputSourceBase *source, const char *path);

// Hands the host's resample mode to the resampler (every format but Opus).
void input_source_apply_resample_mode(InputSourceBase *source);

// Makes decode_buffer at least byte_count bytes. False when memory ran out.
bool input_source_reserve_decode_buffer(InputSourceBase *source, int32_t byte_count);

// Doubles the next block may hold to be decoded straight into Read's buffer
// (input_source_block_buffer then gives that place); 0 when it would go
// through the queue. A format that can cut its blocks cuts them to this.
int input_source_direct_room(const InputSourceBase *source);

// Where the format should decode its next block of at most sample_count
// doubles: when the rates agree, Read's own buffer while the block fits
// there (no copy at all), else the free end of the output queue (one copy
// fewer); otherwise the resampler's input area when sample_count is whole
// frames, else decode_buffer. Null when
// memory ran out. Hand the block to input_source_deliver before anything
// else touches the queue.
double *input_source_block_buffer(InputSourceBase *source, int sample_count);

// The order that turns a Vorbis-ordered stream of channel_count channels
// (also Opus mapping family 1) into the Windows order the program mixes in
// (FL FR FC LFE BL BR SL SR); null for 1, 2 and 4 channels and above 8, whose
// order is the same or unknown.
const int8_t *input_source_vorbis_channel_order(int channel_count);

// The largest sample magnitude a decoder delivers: 16.0 (+24 dBFS). Above
// full scale by more than any real master or decoder overshoot (a few dB),
// so that no playable sample is touched; low enough that one stray sample
// cannot decide a track's loudness: alone in its 400 ms blocks, a sample of
// 16 measures about -16 LUFS, one of 1e30 about +560, which normalises the
// track to silence.
constexpr double kSampleMagnitudeLimit = 16.0;

// Queues frame_count decoded frames of `channels` doubles (rewritten in
// place: channels put in the Windows order, every NaN, infinity or sample
// beyond kSampleMagnitudeLimit replaced by 0, so that the cache file, the
// loudness meter, the peaks and the output all get the same samples):
// unchanged when the rates agree, else through the resampler, which takes the whole block and
// gives at most 2048 output frames per pass; Read drains the rest pass by
// pass before the next refill. False when memory ran out; the caller then
// ends the stream.
bool input_source_deliver(InputSourceBase *source, double *frames, int frame_count);

// End of the source. Without resampling end_of_stream is set at once;
// otherwise Read first queues what the resampler still holds, so the output
// is the source length times the rate ratio, and then sets it.
void input_source_end(InputSourceBase *source);

// Destructor body, after the format has released its decoder: deletes the
// file reader, frees the resampler's storage, the buffers and the path.
void input_source_release(InputSourceBase *source);
