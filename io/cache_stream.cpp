// Cache stream.
//
// The file is read in chunks of 4096 samples (8192, 12288, 16384, 16384 or
// 32768 bytes by format), converted in bulk and appended to a queue of
// doubles; a read delivers from the queue's read position, and the
// undelivered rest moves to the front only once half the queue or more has
// been delivered. While the queue is empty, chunks that a read takes whole
// are converted straight into the caller's buffer instead.
//
// Backward reading takes the chunk that ends at the reader's position, turns
// the order of its frames around (channels stay in order inside a frame) and
// leaves the reader at the chunk's first byte. Backward chunks hold whole
// frames: 4096 samples rounded down to a multiple of the channel count, and
// the reader's position is first brought down to a frame boundary (the file
// of a run with padded writes may end in a partial frame). Otherwise, for 3,
// 5, 6 or 7 channels or a partial last frame, the reversal would hand one
// channel's samples to another. For the same reason a turn from forward to
// backward without a seek drops the partial frame at the end of the queue
// (the queued whole frames still come first); forward reading is unchanged.
//
// Seeking lands on the frame nearest to x seconds: frame = floor(x * rate +
// 0.5), so 1.5 s at 44100 Hz is frame 66150 and a position the engine took
// from its own block stamps (a frame count / rate, give or take rounding)
// comes back to that very frame. Rounding through whole milliseconds would
// move a seek by up to 47 frames at 48 kHz, and the end of a track that is
// no whole number of milliseconds would never be reached backward. The
// reader clamps the byte offset to the file.
#include "io/cache_stream.h"

#include <math.h>
#include <new>
#include <stdlib.h>
#include <string.h>

#include "fileio/file_reader.h"
#include "io/cache_format.h"
#include "io/cache_registry.h"
#include "prefs/preference_getters.h"

static const int chunk_sample_count = 4096;

// Relative tolerance of the position comparisons: one double epsilon.
static const double position_epsilon = 2.220446049250313e-16;

static int32_t bytes_per_sample(const CacheStream *stream) {
    return cache_format_bytes_per_sample(stream->sample_format);
}

// Channels counted as at least one, so that frame arithmetic never divides by 0.
static int32_t frame_sample_count(const CacheStream *stream) {
    return stream->channels > 0 ? stream->channels : 1;
}

static void cache_stream_free(CacheStream *stream) {
    utf8_string_destroy(&stream->cache_path);
    utf8_string_destroy(&stream->source_path);
    utf8_string_destroy(&stream->title);
    utf8_string_destroy(&stream->artist);
    free(stream->queue);
    free(stream->work_bytes);
    delete stream;
}

static void reader_delete(FileReader *reader) {
    if (!reader)
        return;
    file_reader_close(reader);
    delete reader;
}

CacheStream *cache_stream_construct(const char *cache_path, FileReader *reader, const char *source_path,
                                    int channel_count, double source_rate) {
    CacheStream *stream = new (std::nothrow) CacheStream();
    if (!stream) {
        reader_delete(reader);
        return nullptr;
    }
    utf8_string_construct(&stream->cache_path);
    utf8_string_construct(&stream->source_path);
    utf8_string_construct(&stream->title);
    utf8_string_construct(&stream->artist);
    stream->reader = reader;
    stream->sample_format = cache_format_checked(get_pref_antidote_bit_depth());
    stream->rate = get_pref_audio_device_samplerate();
    loudness_info_construct(&stream->loudness);
    stream->channels = channel_count;
    stream->source_rate = source_rate;
    int32_t chunk_bytes = chunk_sample_count * bytes_per_sample(stream);
    stream->work_bytes = (unsigned char *)malloc((size_t)chunk_bytes);
    bool ok = stream->work_bytes && utf8_string_set(&stream->cache_path, cache_path ? cache_path : "") &&
              utf8_string_set(&stream->source_path, source_path ? source_path : "") &&
              cache_file_acquire(utf8_string_get(&stream->cache_path));
    if (!ok) {
        reader_delete(stream->reader);
        cache_stream_free(stream);
        return nullptr;
    }
    return stream;
}

void cache_stream_destroy(CacheStream *stream) {
    if (!stream)
        return;
    reader_delete(stream->reader);
    stream->reader = nullptr;
    cache_file_release(utf8_string_get(&stream->cache_path));
    cache_stream_free(stream);
}

double cache_stream_length(CacheStream *stream) {
    if (!stream->reader || !(stream->rate > 0.0) || stream->channels < 1)
        return 0.0;
    int64_t samples = file_reader_get_size(stream->reader) / bytes_per_sample(stream);
    return (double)samples / stream->rate / stream->channels;
}

static void queue_empty(CacheStream *stream) {
    stream->queue_bytes = 0;
    stream->queue_read_pos = 0;
}

void cache_stream_seek(CacheStream *stream, double x) {
    double length = cache_stream_length(stream);
    // Not a position: land on the first frame rather than let NaN or an
    // infinity into the position and the frame arithmetic.
    if (x != x || x == -INFINITY)
        x = 0.0;
    if (-x > fabs(x) * position_epsilon)
        stream->at_end = false;
    else
        stream->at_end = x == INFINITY || x - length > fmax(fabs(length), fabs(x)) * position_epsilon;
    queue_empty(stream);

    if (stream->reader) {
        int64_t offset;
        double frame = floor(x * stream->rate + 0.5);
        int64_t frame_bytes = (int64_t)frame_sample_count(stream) * bytes_per_sample(stream);
        int64_t size = file_reader_get_size(stream->reader);
        // Done in floating point up to the clamp, so that a far seek cannot
        // overflow the 64-bit offset; the reader clamps to the file anyway.
        if (!(frame > 0.0))
            offset = 0;
        else if (frame * (double)frame_bytes >= (double)size)
            offset = size;
        else
            offset = (int64_t)frame * frame_bytes;
        file_reader_set_position(stream->reader, offset);
    }
    stream->position_s = x == INFINITY ? length : x;
}

// Makes room for extra_bytes more bytes of doubles, in steps of 4096 bytes.
static bool queue_reserve(CacheStream *stream, int32_t extra_bytes) {
    int64_t needed = (int64_t)stream->queue_bytes + extra_bytes;
    if (needed <= stream->queue_capacity)
        return true;
    int64_t capacity = (needed + 4095) / 4096 * 4096;
    if (capacity > 0x7FFFF000)
        return false;
    double *queue = (double *)realloc(stream->queue, (size_t)capacity);
    if (!queue)
        return false;
    stream->queue = queue;
    stream->queue_capacity = (int32_t)capacity;
    return true;
}

// Turns the order of the frames of n samples around, keeping the order of the
// channels inside each frame.
static void reverse_frames(double *samples, int32_t n, int32_t channels) {
    for (int32_t c = 0; c < channels; c++) {
        for (int32_t i = c, j = n - channels + c; i < j; i += channels, j -= channels) {
            double t = samples[i];
            samples[i] = samples[j];
            samples[j] = t;
        }
    }
}

// The most samples one chunk can hold in the current direction: backward
// chunks are cut to whole frames.
static int32_t chunk_capacity(const CacheStream *stream) {
    if (!stream->reverse)
        return chunk_sample_count;
    int32_t channels = frame_sample_count(stream);
    return chunk_sample_count / channels * channels;
}

// Reads one chunk in the current direction and converts it into samples,
// which has room for chunk_capacity() doubles. Returns the samples converted;
// 0 when nothing more comes (start of the file backward, end forward, a
// failed read).
static int32_t read_one_chunk(CacheStream *stream, double *samples) {
    FileReader *reader = stream->reader;
    if (!reader)
        return 0;
    int32_t sample_bytes = bytes_per_sample(stream);
    int32_t channels = frame_sample_count(stream);
    int32_t bytes_read;
    int32_t sample_count;
    if (!stream->reverse) {
        bytes_read = file_reader_read(reader, stream->work_bytes, chunk_sample_count * sample_bytes);
        sample_count = bytes_read / sample_bytes;
        // Also after an empty read: a stream seeked exactly to its end is at the end.
        if (file_reader_get_position(reader) == file_reader_get_size(reader))
            stream->at_end = true;
    } else {
        int64_t frame_bytes = (int64_t)channels * sample_bytes;
        int64_t p = file_reader_get_position(reader);
        p -= p % frame_bytes;
        int64_t chunk = (int64_t)chunk_capacity(stream) * sample_bytes;
        if (chunk > p)
            chunk = p;
        if (chunk <= 0 || !file_reader_set_position(reader, p - chunk))
            return 0;
        bytes_read = file_reader_read(reader, stream->work_bytes, (int)chunk);
        file_reader_set_position(reader, file_reader_get_position(reader) - bytes_read);
        sample_count = (int32_t)(bytes_read / frame_bytes) * channels;
    }
    if (bytes_read <= 0)
        return 0;
    cache_format_decode(stream->sample_format, stream->work_bytes, sample_count, samples);
    if (stream->reverse)
        reverse_frames(samples, sample_count, channels);
    return sample_count;
}

// After a turn to backward the queue may end in the partial frame that the
// last forward chunk stopped in (4096 samples are no whole frames for 3, 5, 6
// or 7 channels): the queue ends where the reader stands, and backward
// reading goes on from the frame boundary below it. Those few samples are
// dropped, so that the queued frames and the backward frames keep every
// channel in its place. Queues ending in backward chunks already end on a
// frame boundary.
static void queue_drop_partial_frame(CacheStream *stream) {
    int64_t p = stream->reader ? file_reader_get_position(stream->reader) : -1;
    if (p <= 0)
        return;
    int64_t frame_bytes = (int64_t)frame_sample_count(stream) * bytes_per_sample(stream);
    int32_t partial_bytes = (int32_t)(p % frame_bytes / bytes_per_sample(stream)) * (int32_t)sizeof(double);
    int32_t queued_bytes = stream->queue_bytes - stream->queue_read_pos;
    stream->queue_bytes -= partial_bytes < queued_bytes ? partial_bytes : queued_bytes;
}

// Reads one chunk onto the end of the queue. False when nothing more comes
// or memory ran out.
static bool queue_fill_one_chunk(CacheStream *stream) {
    if (stream->reverse)
        queue_drop_partial_frame(stream);
    if (stream->queue_read_pos >= stream->queue_bytes)
        queue_empty(stream);
    if (!queue_reserve(stream, chunk_capacity(stream) * (int32_t)sizeof(double)))
        return false;
    int32_t n = read_one_chunk(stream, (double *)((unsigned char *)stream->queue + stream->queue_bytes));
    stream->queue_bytes += n * (int32_t)sizeof(double);
    return n > 0;
}

int32_t cache_stream_read(CacheStream *stream, double *dst, int32_t count) {
    if (count < 0)
        count = 0;
    // While the queue is empty, whole chunks that the caller takes entirely
    // are converted straight into dst: the same samples in the same order as
    // through the queue, without copying them twice.
    int32_t direct = 0;
    bool fill_ended = false;
    if (stream->queue_read_pos >= stream->queue_bytes) {
        queue_empty(stream);
        while (!stream->at_end && count - direct >= chunk_capacity(stream)) {
            int32_t n = read_one_chunk(stream, dst + direct);
            if (n <= 0) {
                fill_ended = true;
                break;
            }
            direct += n;
        }
    }
    // Whatever is left to deliver goes through the queue.
    int64_t wanted_bytes = (int64_t)(count - direct) * (int64_t)sizeof(double);
    while (!fill_ended && stream->queue_bytes - stream->queue_read_pos < wanted_bytes && !stream->at_end)
        fill_ended = !queue_fill_one_chunk(stream);

    int32_t queued_bytes = stream->queue_bytes - stream->queue_read_pos;
    const unsigned char *first = (const unsigned char *)stream->queue + stream->queue_read_pos;
    int32_t delivered = direct;
    if (queued_bytes > wanted_bytes) {
        delivered += count - direct;
        memcpy(dst + direct, first, (size_t)wanted_bytes);
        stream->queue_read_pos += (int32_t)wanted_bytes;
        if (stream->queue_read_pos >= stream->queue_bytes / 2) {
            int32_t rest = stream->queue_bytes - stream->queue_read_pos;
            memmove(stream->queue, (unsigned char *)stream->queue + stream->queue_read_pos, (size_t)rest);
            stream->queue_bytes = rest;
            stream->queue_read_pos = 0;
        }
    } else {
        delivered += queued_bytes / (int32_t)sizeof(double);
        if (queued_bytes > 0)
            memcpy(dst + direct, first, (size_t)queued_bytes);
        queue_empty(stream);
    }

    if (stream->at_end && stream->queue_bytes - stream->queue_read_pos < (int32_t)sizeof(double)) {
        stream->position_s = cache_stream_length(stream);
        stream->reverse = false;
        return delivered;
    }
    if (stream->rate > 0.0 && stream->channels > 0) {
        double seconds = delivered / stream->rate / stream->channels;
        stream->position_s += stream->reverse ? -seconds : seconds;
    }
    return delivered;
}
