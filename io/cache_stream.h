// CacheStream: a loaded track played from its cache file, turned back into
// interleaved doubles forward or backward frame by frame, with the track's
// position, title, artist and loudness record. No lock: one thread at a time
// (the disk I/O thread while a load finishes, then the deck's feeder thread;
// the deck's owner serialises the user interface's seeks and turns with it).
#pragma once
#include <stdint.h>
#include "io/loudness.h"
#include "toolkit/base/utf8_string.h"

struct FileReader;

struct CacheStream {
    Utf8String cache_path;
    FileReader *reader;    // open on the cache file; owned (allocated with new); may be null
    int32_t sample_format; // cache format code, fixed at construction
    double rate;           // device rate in Hz, fixed at construction
    Utf8String source_path;
    LoudnessInfo loudness;  // written once by the disk I/O thread before the stream is published
    double *queue;          // decoded doubles not yet delivered start at queue_read_pos
    int32_t queue_read_pos; // byte offset of the first undelivered double
    int32_t queue_bytes;    // bytes of doubles in the queue
    int32_t queue_capacity; // bytes allocated, grown in steps of 4096
    bool at_end;            // forward reading reached the end, or the last seek went past the length
    double position_s;
    unsigned char *work_bytes; // one raw chunk
    bool reverse;              // reading runs backwards
    int32_t channels;
    double source_rate; // the source's native rate as its decoder reported it
    Utf8String title;
    Utf8String artist;
};

// Builds a stream over reader (ownership passes to the stream, also on
// failure; null is allowed and gives an empty stream), takes the cache format
// and device rate from the preferences, and acquires cache_path in the cache
// registry. Null only when memory ran out; the reader is then closed and
// deleted and nothing is acquired.
CacheStream *cache_stream_construct(const char *cache_path, FileReader *reader, const char *source_path,
                                    int channel_count, double source_rate);
// Closes and deletes the reader (if any), releases the cache path (also when
// there was no reader) and frees the stream. Null does nothing.
void cache_stream_destroy(CacheStream *stream);

// Seconds in the file: its size in whole samples / rate / channels; 0 without
// a reader (or with a rate or channel count that is not positive).
double cache_stream_length(CacheStream *stream);

// Moves to the frame nearest to x seconds and empties the queue; the
// direction is kept. A finite x
// before 0 lands on the first frame (position_s keeps x); past the length it
// sets at_end, so the next read returns 0 and puts position_s at the length.
// NaN and minus infinity land on the first frame with position_s 0; plus
// infinity goes past the length.
void cache_stream_seek(CacheStream *stream, double x);

// Delivers up to count doubles in the current direction into dst, whole
// frames in track order forward, frames in reverse order backward (channels
// in order inside each frame). 0: nothing more comes in this direction. A
// forward read that reaches the end leaves position_s at the length and
// clears reverse. A failed file read ends the call with what was queued. A
// turn to backward without a seek delivers the queued whole frames first and
// drops a partial frame left at the queue's end.
int32_t cache_stream_read(CacheStream *stream, double *dst, int32_t count);
