// libmpg123 is driven one frame at a time: the caller has found and checked the
// frame, so mpg123's own look-ahead (it would hold a frame back until the next
// header confirms it), resynchronisation, Info-frame parsing, ID3 handling and
// gapless trimming are all switched off. A Xing/Info frame is not fed at all:
// it gives a frame of silence, so the output holds exactly frame count x
// samples per frame, and the frame after it starts with an empty bit reservoir
// as in a gapless decoder, which never decodes it. After any frame that gave no
// samples, bytes left in mpg123's input buffer would be glued to the next
// frame, so the stream is reopened (losing only the bit reservoir).
#include "plugins/mp3/mpeg_decoder.h"

#include <mpg123.h>
#include <string.h>
#include <windows.h>

static const long kDecoderFlags = MPG123_QUIET | MPG123_NO_RESYNC | MPG123_SKIP_ID3V2 | MPG123_IGNORE_INFOFRAME |
                                  MPG123_IGNORE_STREAMLENGTH | MPG123_NO_PEEK_END | MPG123_NO_READAHEAD;

void mpeg_decoder_construct(MpegDecoder *decoder) {
    decoder->handle = nullptr;
    decoder->first_layer = 0;
}

// Handles of destroyed decoders, kept for the next ones: a new handle
// computes its decode tables (a library scan opens a decoder per file), and
// mpg123_open_feed resets a kept one as the decode of a new file needs it.
// Guarded by s_kept_lock; what is left is freed when the plug-in unloads.
static const int kKeptHandleCount = 4;
static SRWLOCK s_kept_lock = SRWLOCK_INIT;
static mpg123_handle *s_kept_handles[kKeptHandleCount];
static int s_kept_count = 0;

struct KeptHandlesLifetime {
    ~KeptHandlesLifetime() {
        while (s_kept_count > 0)
            mpg123_delete(s_kept_handles[--s_kept_count]);
    }
};
static KeptHandlesLifetime s_kept_lifetime;

static mpg123_handle *take_kept_handle() {
    AcquireSRWLockExclusive(&s_kept_lock);
    mpg123_handle *handle = s_kept_count > 0 ? s_kept_handles[--s_kept_count] : nullptr;
    ReleaseSRWLockExclusive(&s_kept_lock);
    return handle;
}

// Keeps the handle for a later decoder, or deletes it when enough are kept.
static void keep_handle(mpg123_handle *handle) {
    AcquireSRWLockExclusive(&s_kept_lock);
    bool kept = s_kept_count < kKeptHandleCount;
    if (kept)
        s_kept_handles[s_kept_count++] = handle;
    ReleaseSRWLockExclusive(&s_kept_lock);
    if (!kept)
        mpg123_delete(handle);
}

static mpg123_handle *mpeg_decoder_new_handle() {
    if (mpg123_handle *kept = take_kept_handle())
        return kept;
    // A no-op since libmpg123 1.27; older versions need it once.
    mpg123_init();
    int error = MPG123_OK;
    mpg123_handle *handle = mpg123_new(nullptr, &error);
    if (!handle)
        return nullptr;
    bool ok = mpg123_param(handle, MPG123_FLAGS, kDecoderFlags, 0.0) == MPG123_OK &&
              mpg123_param(handle, MPG123_DOWN_SAMPLE, 0, 0.0) == MPG123_OK && mpg123_format_none(handle) == MPG123_OK;
    for (int i = 0; ok && i < 9; i++)
        ok = mpg123_format(handle, g_mpeg_sample_rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) ==
             MPG123_OK;
    if (!ok) {
        mpg123_delete(handle);
        return nullptr;
    }
    return handle;
}

bool mpeg_decoder_init(MpegDecoder *decoder) {
    decoder->first_layer = 0;
    if (!decoder->handle)
        decoder->handle = mpeg_decoder_new_handle();
    if (!decoder->handle)
        return false;
    if (mpg123_open_feed(decoder->handle) != MPG123_OK) {
        mpg123_delete(decoder->handle);
        decoder->handle = nullptr;
        return false;
    }
    return true;
}

void mpeg_decoder_destroy(MpegDecoder *decoder) {
    if (decoder->handle)
        keep_handle(decoder->handle);
    mpeg_decoder_construct(decoder);
}

// Drops whatever mpg123 holds of a frame it did not finish.
static void mpeg_decoder_restart_stream(MpegDecoder *decoder) {
    if (mpg123_open_feed(decoder->handle) != MPG123_OK) {
        mpg123_delete(decoder->handle);
        decoder->handle = nullptr;
    }
}

bool mpeg_decoder_resync(MpegDecoder *decoder) {
    if (decoder->handle)
        mpeg_decoder_restart_stream(decoder);
    return decoder->handle != nullptr;
}

// A Layer III frame that carries a Xing/Info header instead of audio: its
// side information zero (the first two bytes aside) and the tag right after
// it, as a gapless decoder recognises it.
static bool is_info_frame(const MpegFrameHeader *h, const unsigned char *payload, int payload_bytes) {
    if (h->layer != 3)
        return false;
    int side_info_bytes = h->lsf ? (h->channels == 1 ? 9 : 17) : (h->channels == 1 ? 17 : 32);
    if (payload_bytes < side_info_bytes + 8)
        return false;
    for (int i = 2; i < side_info_bytes; i++)
        if (payload[i] != 0)
            return false;
    const unsigned char *tag = payload + side_info_bytes;
    return memcmp(tag, "Xing", 4) == 0 || memcmp(tag, "Info", 4) == 0;
}

int mpeg_decode_frame(MpegDecoder *decoder, uint32_t word, const MpegFrameHeader *h, const unsigned char *payload,
                      int payload_bytes, double *out) {
    if (!decoder->handle || !h || payload_bytes < 0 || (payload_bytes > 0 && !payload))
        return -1;
    if (decoder->first_layer != 0 && h->layer != decoder->first_layer)
        return -1;
    // One feed per frame: header and payload side by side.
    if (payload_bytes > kMaxFrameBytes - 4)
        return -1;
    // The Info frame is no audio, and its bytes are no bit reservoir of the
    // frame after it: fed to the decoder, a damaged one turns that frame into
    // a burst far above full scale. It becomes a frame of silence, and the
    // next frame starts with an empty reservoir.
    if (is_info_frame(h, payload, payload_bytes)) {
        mpeg_decoder_restart_stream(decoder);
        return 1;
    }
    unsigned char *frame = decoder->frame;
    frame[0] = (unsigned char)(word >> 24);
    frame[1] = (unsigned char)(word >> 16);
    frame[2] = (unsigned char)(word >> 8);
    frame[3] = (unsigned char)word;
    if (payload_bytes > 0)
        memcpy(frame + 4, payload, (size_t)payload_bytes);
    if (mpg123_feed(decoder->handle, frame, (size_t)payload_bytes + 4) != MPG123_OK) {
        mpeg_decoder_restart_stream(decoder);
        return -1;
    }

    unsigned char *audio = nullptr;
    size_t audio_bytes = 0;
    off_t frame_number = 0;
    int result = MPG123_NEED_MORE;
    // A new output format is announced once, before the frame is decoded.
    for (int attempt = 0; attempt < 4; attempt++) {
        result = mpg123_decode_frame(decoder->handle, &frame_number, &audio, &audio_bytes);
        if (result != MPG123_NEW_FORMAT)
            break;
    }
    if (result == MPG123_OK && audio && audio_bytes > 0) {
        if (decoder->first_layer == 0)
            decoder->first_layer = h->layer;
        int sample_count = mpeg_samples_per_frame(h) * h->channels;
        int decoded_count = (int)(audio_bytes / sizeof(float));
        const float *samples = (const float *)audio;
        int copied = decoded_count < sample_count ? decoded_count : sample_count;
        for (int i = 0; i < copied; i++)
            out[i] = samples[i];
        // mpg123 pads a short frame itself; this only guards the count.
        for (int i = copied; i < sample_count; i++)
            out[i] = 0.0;
        return 0;
    }
    if (result == MPG123_NEED_MORE || result == MPG123_OK) {
        long fill = 0;
        double unused = 0.0;
        if (mpg123_getstate(decoder->handle, MPG123_BUFFERFILL, &fill, &unused) != MPG123_OK || fill > 0)
            mpeg_decoder_restart_stream(decoder);
        return 1;
    }
    mpeg_decoder_restart_stream(decoder);
    return -1;
}
