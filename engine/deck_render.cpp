#include "engine/deck_render.h"

#include <math.h>
#include <string.h>

#include "engine/deck.h"
#include "engine/engine_checks.h"
#include "io/cache_stream.h"
#include "io/peak_store.h"
#include "pluginhost/service_lookup.h"
#include "plugin_api/pitch_shifter.h"

/*
** The render step reads DECK_RENDER_FRAME_COUNT frames into work_buffer,
** multiplies them by the track's normalisation gain, runs them through the
** pitch shifter (when the deck has one) and queues the result as one block.
**
** The read-ahead end. A read of nothing means the read-ahead reached the end
** in the current direction, while up to target_ms of the track is still
** queued and unheard. So the end is marked in the queue, not acted on at
** once. Where the read-ahead stands is one record (DeckEnd), and every
** change of it goes through deck_end_advance, with one of three events:
**
**   step   (before every read)  playback stopped at a mark -> what was read
**          beyond it goes and the track is stood by the end-of-track rule.
**          reading: a repeat lowered below the loop marks queued takes the
**          marks too many back with everything after them, and a stop mark
**          stands where the first of them stood. stop queued: a repeat that
**          now starts the track over takes the mark back -> loop.
**   met    (a read gave nothing) when the track starts over, the stream
**          starts the next pass and the shifter runs on into it: the pass's
**          loop point waits (DeckEnd.joins) until the output the pass is
**          owed is queued, and its loop mark goes in right there, splitting
**          the shifter's output, so that no mark ever stands in front of
**          audio of its own pass nor behind audio of the next. Without a
**          shifter that is at once. Else the shifter is drained with silence
**          and a stop mark queued -> stop queued.
**   turn   (the user turned the deck) the shifter gives out what it owes in
**          the old direction; reading goes on in the new one from the frame
**          reached, or, with a stop mark unheard, from the end that was met
**          (the mark is taken back). The stream's own end flag plays no part:
**          a turn right after the last block was read is a turn.
**
** Playback decides at each loop mark from repeat as it stands then (the
** count shown is the count that plays): it uses up a positive repeat, or at
** 0 stops the deck there and drops everything queued after the mark; it
** stops the deck at a stop mark, after the last queued frame. The feeder's
** withdrawal of marks is the early form of the same decision, taken while
** it can still drain the tail; it takes back only what was read after the
** mark: the passes it began. A track without frames queues one loop mark at
** a time.
**
** Only the render step sets a stream's position and direction: the
** transport asks for them (deck_seek with a direction, deck_turn). The
** shifter's direction is taken where track input is fed to it.
**
** Pitch shifter. At pitch and tempo 1.0 a block bypasses the shifter: it is
** the decoded track itself, with no delay. The ratios change only at a
** hold's start and release, and both seek, so nothing the shifter held is
** lost or heard twice when the path changes. A block whose ReadOutput gives
** nothing queues nothing: the shifter still gathers input and its output
** comes later. A seek, a turn and a stop clear the shifter, so that nothing
** from before is heard after; a loop point does not. The deck makes one
** shifter at its first attach and keeps it (an unload leaves it aside,
** cleared, for the next attach). Its tail is drained first where the audio
** goes on after a clear (a turn) or before a stop mark, by feeding it
** silence until it has given back the output it owes (input frames / tempo,
** plus its lag).
**
** The shifter's lag. Its filters delay its output by a fixed number of
** frames at a given setting; where pitch equals tempo (it then resamples)
** that is measured once per setting with a click on the cleared shifter,
** owed from the clear on and dropped as it comes, so that a hold's first
** frame heard and its release are the frames the stamps say. Where pitch and
** tempo differ its time-stretcher's wandering decides, and no lag is taken.
**
** Stamps. Every block carries the track positions of the audio it holds, so
** that what is shown is what is heard. Unshifted, that is the stream position
** before and after its read. A shifter's output comes from input read
** earlier: the input still held inside it (the output it owes x tempo, about
** 3 x 2048 frames for a time-stretcher) lies between the audio it gave and
** the read position, so the block ends that far behind the read position and
** began output frames x tempo before that. Output a waiting loop point is
** owed ends at that pass's end instead, which it reaches exactly at the mark.
**
** Everything here runs under the feeder lock of the deck's group: the stream
** and the pitch shifter are used by one thread at a time.
*/

PitchShifter *(*g_deck_create_pitch_shifter)() = create_pitch_shifter;

// ln(10) / 20: exp(gain_db x this) = 10^(gain_db / 20).
static const double DB_TO_LOG_FACTOR = 0.11512925464970228;
static const double EPSILON = 2.220446049250313e-16; // 2^-52

// Nothing the shifter holds is heard after this: its input and output are
// dropped, and so are the loop points that waited for its output (the caller
// has queued their marks, or flushed what they belonged to).
static void deck_clear_shifter(Deck *deck) {
    if (deck->pitch_shifter)
        deck->pitch_shifter->Clear();
    deck->end.shifter_owed_frames = 0.0;
    deck->end.prime_pending = true;
    deck->end.discard_frames = 0.0;
    deck->end.join_count = 0;
}

// True when this block goes through the shifter: there is one, the stream
// has channels, and pitch or tempo is not 1.0.
static bool deck_shifts(const Deck *deck) {
    return deck->pitch_shifter && deck->stream->channels > 0 &&
           !(deck->shift_ratio.load() == 1.0 && deck->tempo_ratio.load() == 1.0);
}

void deck_attach_stream(Deck *deck, CacheStream *stream, bool is_deck, int index) {
    DEBUG_CHECK(deck_feeder_lock_held(deck));
    deck->stream = stream;
    if (deck->pitch_shifter)
        deck->pitch_shifter->Destroy(1);
    // The spare is clear since its unload.
    deck->pitch_shifter = deck->spare_shifter;
    deck->spare_shifter = nullptr;
    if (!deck->pitch_shifter) {
        // A new shifter is measured again; the spare's lag still holds.
        deck->shifter_lag = DeckShifterLag{};
        if (g_deck_create_pitch_shifter)
            deck->pitch_shifter = g_deck_create_pitch_shifter();
    }
    deck->end = DeckEnd{}; // a fresh shifter holds nothing
    deck->end.prime_pending = true;
    deck->is_deck = is_deck;
    deck->index = index;
    deck->channels = stream ? stream->channels : 0;
    deck->length_s = cache_stream_length(stream);
    EnterCriticalSection(&deck->queue.deck_queue_lock);
    deck->time_text[0] = '\0';
    LeaveCriticalSection(&deck->queue.deck_queue_lock);
    deck->shown_position_s.store(0.0);
    deck->halted.store(false);
}

double deck_gain_factor(const CacheStream *stream) {
    const LoudnessInfo *loudness = &stream->loudness;
    if (!loudness->normalise)
        return 1.0;
    double gain_db = loudness->gain_db;
    if (loudness->downward_only && !(-gain_db > fabs(gain_db) * EPSILON))
        return 1.0;
    return exp(gain_db * DB_TO_LOG_FACTOR);
}

// Hands the shifter this block's settings, as before every block.
static void deck_shifter_settings(Deck *deck) {
    PitchShifter *shifter = deck->pitch_shifter;
    CacheStream *stream = deck->stream;
    shifter->SetSampleRate(stream->rate);
    shifter->SetChannelCount(stream->channels);
    shifter->SetShift(deck->shift_ratio.load());
    shifter->SetTempo(deck->tempo_ratio.load());
}

// The output frames the shifter may give for frames input frames: frames x
// (1 / tempo) truncated, or 0 for a tempo that gives no sane block size.
static int32_t deck_shifter_max_frames(int32_t frames, double tempo, int32_t channels) {
    double max_frames = (double)frames * (1.0 / tempo);
    if (!(max_frames >= 1.0) || max_frames > (double)(INT32_MAX / 8 / channels))
        return 0;
    return (int32_t)max_frames;
}

// The output frames a drain still waits for: what the shifter owes, or the
// last loop point's share when rounding put that beyond it.
static double deck_shifter_due_frames(const Deck *deck) {
    double due = deck->end.shifter_owed_frames;
    if (deck->end.join_count > 0)
        due = fmax(due, deck->end.joins[deck->end.join_count - 1].owed_frames);
    return due;
}

// Feeds frames of input (interleaved, from input, or silence when input is
// null) to the shifter and reads back at most max_frames, not more than it
// owes when draining, into work_buffer. Input from the track sets the
// shifter's direction: it is the stream's as the frames were read. Returns
// the doubles now there, 0 when it gave nothing (or memory ran out).
static int32_t deck_shifter_step(Deck *deck, const double *input, int32_t frames, bool draining) {
    PitchShifter *shifter = deck->pitch_shifter;
    int32_t channels = deck->stream->channels;
    double tempo = deck->tempo_ratio.load();
    deck_shifter_settings(deck);
    double *room = shifter->GetInputBuffer(frames);
    if (room) {
        if (input)
            memcpy(room, input, (size_t)frames * (size_t)channels * sizeof(double));
        else
            memset(room, 0, (size_t)frames * (size_t)channels * sizeof(double));
    }
    shifter->CommitInput(frames);
    if (input)
        deck->end.shifter_reverse = deck->stream->reverse;
    if (!draining && tempo > 0.0)
        deck->end.shifter_owed_frames += (double)frames / tempo;
    int32_t max_frames = deck_shifter_max_frames(frames, tempo, channels);
    double due = deck_shifter_due_frames(deck);
    if (draining && (double)max_frames > due)
        max_frames = (int32_t)due;
    if (max_frames <= 0 || !growable_buffer_resize(&deck->work_buffer, max_frames * channels * (int32_t)sizeof(double)))
        return 0;
    double *out = (double *)deck->work_buffer.data;
    int r = shifter->ReadOutput(max_frames, out);
    if (r <= 0)
        return 0;
    if (r > max_frames)
        r = max_frames;
    deck->end.shifter_owed_frames -= r;
    // The output of the priming frames is not heard.
    int32_t dropped = deck->end.discard_frames >= (double)r ? r : (int32_t)deck->end.discard_frames;
    if (dropped > 0) {
        deck->end.discard_frames -= dropped;
        r -= dropped;
        memmove(out, out + (size_t)dropped * channels, (size_t)r * channels * sizeof(double));
    }
    return r * channels;
}

// The shifter's own fixed lag at the current settings, in output frames:
// how much later than input frames / tempo the output of a frame comes.
// Measured once per setting on the cleared shifter (and cleared again) with
// one click in silence, since the lag is the plug-in's own (its filters).
// Only where pitch equals tempo: the shifter then resamples, and the click
// comes out once, in one place; where they differ its time-stretcher
// repeats or drops stretches of the input and its wandering decides (0).
static double deck_shifter_lag(Deck *deck) {
    CacheStream *stream = deck->stream;
    DeckShifterLag *lag = &deck->shifter_lag;
    double shift = deck->shift_ratio.load();
    double tempo = deck->tempo_ratio.load();
    if (lag->measured && lag->shift == shift && lag->tempo == tempo && lag->rate == stream->rate &&
        lag->channels == stream->channels)
        return lag->frames;
    *lag = DeckShifterLag{true, shift, tempo, stream->rate, stream->channels, 0.0};
    if (shift != tempo || !(tempo >= 0.25 && tempo <= 4.0))
        return 0.0;
    // The click at input frame 1024, then silence to 8192 input frames: its
    // output stands at 1024 / tempo plus the lag, well inside what comes out.
    const int32_t kClickFrame = 1024, kChunks = 4;
    PitchShifter *shifter = deck->pitch_shifter;
    int32_t channels = stream->channels;
    double peak = 0.0;
    int64_t peak_at = -1, out_at = 0;
    deck_shifter_settings(deck);
    for (int32_t chunk = 0; chunk < kChunks; chunk++) {
        double *room = shifter->GetInputBuffer(DECK_RENDER_FRAME_COUNT);
        if (!room)
            break;
        memset(room, 0, (size_t)DECK_RENDER_FRAME_COUNT * (size_t)channels * sizeof(double));
        if (chunk == 0)
            for (int32_t c = 0; c < channels; c++)
                room[(size_t)kClickFrame * channels + c] = 1.0;
        shifter->CommitInput(DECK_RENDER_FRAME_COUNT);
        int32_t max_frames = deck_shifter_max_frames(DECK_RENDER_FRAME_COUNT, tempo, channels);
        if (max_frames <= 0 ||
            !growable_buffer_resize(&deck->work_buffer, max_frames * channels * (int32_t)sizeof(double)))
            break;
        const double *out = (const double *)deck->work_buffer.data;
        int r = shifter->ReadOutput(max_frames, (double *)out);
        for (int i = 0; i < r && i < max_frames; i++, out_at++) {
            if (fabs(out[(size_t)i * channels]) > peak) {
                peak = fabs(out[(size_t)i * channels]);
                peak_at = out_at;
            }
        }
    }
    shifter->Clear();
    // A click that came out faint, or nowhere near, is no measure.
    double frames = (double)peak_at - (double)kClickFrame / tempo;
    if (peak >= 0.25 && frames >= 0.0 && frames <= 1024.0)
        lag->frames = frames;
    return lag->frames;
}

// Frames of the track fed to a cleared shifter before the read position:
// 4096 frames = 85 ms at 48 kHz, more than the time-stretcher's window and
// its pitch filter need to settle.
static const int32_t kPrimeFrames = 4096;

// Sets the cleared shifter up for the read position: its own lag is owed
// from the start and dropped as it comes; then it is fed the frames that
// lead up to the position in its direction (as many of kPrimeFrames as the
// track has), with the track's gain, and the stream is stood where it was.
// Their output is dropped too (discard_frames), so the first output heard is
// that of the frame at the position, with the shifter already settled.
static void deck_prime_shifter(Deck *deck) {
    CacheStream *stream = deck->stream;
    int32_t channels = stream->channels;
    double tempo = deck->tempo_ratio.load();
    double lag = deck_shifter_lag(deck);
    deck->end.shifter_owed_frames = lag;
    deck->end.discard_frames = lag;
    double position_s = stream->position_s;
    int64_t frame = (int64_t)floor(position_s * stream->rate + 0.5);
    int64_t total = (int64_t)floor(cache_stream_length(stream) * stream->rate + 0.5);
    int64_t available = stream->reverse ? total - frame : frame;
    int32_t frames = available < kPrimeFrames ? (int32_t)(available > 0 ? available : 0) : kPrimeFrames;
    if (frames <= 0 || !(tempo > 0.0) ||
        !growable_buffer_resize(&deck->work_buffer, frames * channels * (int32_t)sizeof(double)))
        return;
    double *samples = (double *)deck->work_buffer.data;
    double offset_s = (double)frames / stream->rate;
    cache_stream_seek(stream, stream->reverse ? position_s + offset_s : position_s - offset_s);
    int32_t n = cache_stream_read(stream, samples, frames * channels);
    n -= n % channels;
    cache_stream_seek(stream, position_s);
    if (n <= 0)
        return;
    double factor = deck_gain_factor(stream);
    if (factor != 1.0)
        for (int32_t i = 0; i < n; i++)
            samples[i] *= factor;
    // All the output these frames stand for is dropped, what comes at once
    // and what comes with later blocks.
    deck->end.discard_frames += (double)(n / channels) / tempo;
    deck_shifter_step(deck, samples, n / channels, false);
}

// No sample that is not finite (a damaged cache file, a shifter's fault)
// goes on towards the output: it becomes silence. A finite one beyond
// 10^12 (240 dB above full scale, never music) is held there, so that the
// mixer's sum of twelve slots cannot overflow to infinity either.
static void deck_make_samples_safe(double *samples, int32_t count) {
    const double kLargest = 1e12;
    for (int32_t i = 0; i < count; i++) {
        double v = samples[i];
        if (!(v - v == 0.0))
            v = 0.0;
        samples[i] = v > kLargest ? kLargest : (v < -kLargest ? -kLargest : v);
    }
}

// Queues count doubles of work_buffer from the double at offset on, holding
// the track from start_s to end_s. False when memory ran out.
static bool deck_queue_work(Deck *deck, int32_t offset, int32_t count, double start_s, double end_s) {
    // Whole frames in every block: the mixer splits blocks by frames.
    DEBUG_CHECK(deck->channels <= 0 || count % deck->channels == 0);
    double *samples = (double *)deck->work_buffer.data + offset;
    deck_make_samples_safe(samples, count);
    return block_queue_add(deck, samples, count, start_s, end_s) > 0;
}

// The loop mark of the oldest loop point waiting for it goes into the queue.
// False when memory ran out (the point still waits).
static bool deck_queue_join_mark(Deck *deck) {
    DeckEnd *end = &deck->end;
    if (!block_queue_add_mark(deck, kBlockLoopMark, end->joins[0].end_s, end->joins[0].reverse))
        return false;
    end->join_count--;
    memmove(end->joins, end->joins + 1, (size_t)end->join_count * sizeof end->joins[0]);
    return true;
}

// Queues the shifter's output of count doubles now in work_buffer (see
// Stamps at the top). Its first frames finish the passes whose loop points
// wait: each is stamped back from its pass's end, and its loop mark goes in
// right after its last frame, splitting the output there. The rest belongs
// to the pass being read: it ends the input still held inside the shifter
// behind the read position. False when memory ran out.
static bool deck_queue_shifted(Deck *deck, int32_t count) {
    const CacheStream *stream = deck->stream;
    DeckEnd *end = &deck->end;
    double tempo = deck->tempo_ratio.load();
    if (!(tempo > 0.0) || !(stream->rate > 0.0) || stream->channels <= 0)
        return deck_queue_work(deck, 0, count, stream->position_s, stream->position_s);
    int32_t channels = stream->channels;
    int32_t frames = count / channels;
    double frame_s = tempo / stream->rate; // the track time of one output frame
    int32_t done = 0;
    while (end->join_count > 0) {
        DeckJoin *join = &end->joins[0];
        int32_t part = frames - done < join->owed_frames ? frames - done : (int32_t)join->owed_frames;
        if (part > 0) {
            double direction = join->reverse ? -1.0 : 1.0;
            double end_s = join->end_s - direction * (join->owed_frames - part) * frame_s;
            bool queued =
                deck_queue_work(deck, done * channels, part * channels, end_s - direction * part * frame_s, end_s);
            done += part;
            // Counted also when memory ran out: the part is lost, and the
            // next output is the next pass's, which must not finish this one.
            for (int32_t j = 0; j < end->join_count; j++)
                end->joins[j].owed_frames -= part;
            if (!queued)
                return false;
        }
        if (join->owed_frames > 0.0)
            break; // the point waits for output still to come
        // Nothing of the next pass goes in ahead of a mark still waiting.
        if (!deck_queue_join_mark(deck))
            return false;
    }
    if (done == frames)
        return true;
    // The shifter's direction: a tail drained at a turn was read before it.
    double direction = end->shifter_reverse ? -1.0 : 1.0;
    double held_s = end->shifter_owed_frames * frame_s;
    double block_s = (double)(frames - done) * frame_s;
    double end_s = stream->position_s - direction * held_s;
    return deck_queue_work(deck, done * channels, (frames - done) * channels, end_s - direction * block_s, end_s);
}

// The shifter gives out the output it owes for the input it took (silence
// in, at most kDrainSteps blocks of it: a shifter that never answers gives up
// its tail rather than hold the feeder), the marks of the loop points that
// waited for it are queued, and it is cleared.
static void deck_drain_shifter(Deck *deck) {
    const int kDrainSteps = 8;
    if (deck->pitch_shifter && deck->stream->channels > 0) {
        for (int step = 0; step < kDrainSteps && deck_shifter_due_frames(deck) >= 1.0; step++) {
            int32_t n = deck_shifter_step(deck, nullptr, DECK_RENDER_FRAME_COUNT, true);
            if (n > 0 && !deck_queue_shifted(deck, n))
                break;
        }
    }
    while (deck->end.join_count > 0 && deck_queue_join_mark(deck)) {
    }
    deck_clear_shifter(deck);
}

// True when the end of a pass starts the track over: repeat without end, or
// a positive repeat the loop points already read (queued or waiting for the
// shifter) have not used up. Playback decides again at each mark.
static bool deck_starts_over(Deck *deck) {
    int32_t repeat = deck->repeat.load();
    return repeat < 0 || repeat - deck->queue.loop_marks.load() - deck->end.join_count > 0;
}

// The events of deck_end_advance (see the notes at the top).
enum DeckEndEvent {
    kEndStep,
    kEndMet,
    kEndTurn
};

// Reading stops: a stop mark for the pass read in direction reverse, at end_s.
static void deck_queue_stop_mark(Deck *deck, bool reverse, double end_s) {
    if (!block_queue_add_mark(deck, kBlockStopMark, end_s, reverse))
        return; // memory: the next step meets the end again
    deck->end.phase = kDeckEndStopQueued;
    deck->end.stop_reverse = reverse;
    deck->end.stop_s = end_s;
}

// The stream starts the pass over in direction reverse: from the start, or
// from the end backward.
static void deck_start_pass(Deck *deck, bool reverse) {
    CacheStream *stream = deck->stream;
    stream->reverse = reverse;
    cache_stream_seek(stream, reverse ? cache_stream_length(stream) : 0.0);
}

// True for a track that no read gives a frame of: no channels, or no length.
static bool deck_track_is_empty(const Deck *deck) {
    return deck->channels <= 0 || !(cache_stream_length(deck->stream) * deck->stream->rate >= 0.5);
}

// A pass read in direction reverse ended at end_s. When the track starts
// over, the shifter runs on into the next pass and the loop mark waits for
// the output the pass is owed (true); without a shifter, or with too many
// points waiting, it is drained and the mark queued at once (true). Else the
// shifter is drained before a stop mark (false, also when nothing could be
// queued).
static bool deck_end_of_pass(Deck *deck, bool reverse, double end_s) {
    DeckEnd *end = &deck->end;
    if (!deck_starts_over(deck)) {
        deck_drain_shifter(deck);
        deck_queue_stop_mark(deck, reverse, end_s);
        return false;
    }
    // A track without frames does not queue a second loop mark: it would
    // loop without end. (Every pass of any other track reads some.)
    if (deck_track_is_empty(deck) && deck->queue.loop_marks.load() + end->join_count > 0)
        return false;
    double owed = floor(end->shifter_owed_frames - end->discard_frames + 0.5);
    if (deck_shifts(deck) && !end->prime_pending && owed >= 1.0 && end->join_count < DECK_MAX_JOINS) {
        end->joins[end->join_count++] = DeckJoin{owed, end_s, reverse};
    } else {
        deck_drain_shifter(deck);
        if (!block_queue_add_mark(deck, kBlockLoopMark, end_s, reverse))
            return false;
    }
    deck_start_pass(deck, reverse);
    return true;
}

// Playback stopped at a mark (the mixer has stopped the deck): what was read
// beyond it goes, and the end-of-track rule stands the track for its next
// start.
static void deck_stand_at_end(Deck *deck) {
    bool reverse = deck->queue.end_reverse.load();
    block_queue_flush(deck); // also clears end_reached and resets the end
    // Back at the start (any slot), or a sampler at its end: stand at 0,
    // forward. A deck at its end stands there turned backward: the next start
    // plays it back.
    deck_start_pass(deck, !reverse && deck->is_deck);
    deck_clear_shifter(deck);
}

// The one transition of the read-ahead end. True when the render step may
// read on (kEndStep) or a block or mark was queued and the pass goes on
// (kEndMet); kEndTurn always leaves the deck reading.
static bool deck_end_advance(Deck *deck, int event) {
    DeckEnd *end = &deck->end;
    CacheStream *stream = deck->stream;
    if (deck->queue.end_reached.load())
        deck_stand_at_end(deck); // playback got there first, whatever the event
    switch (event) {
    case kEndStep: {
        if (end->phase == kDeckEndStopQueued) {
            if (!deck_starts_over(deck) || !block_queue_withdraw_stop_mark(deck))
                return false; // waits for playback (or was played meanwhile: the next step)
            end->phase = kDeckEndReading;
            return deck_end_of_pass(deck, end->stop_reverse, end->stop_s);
        }
        double end_s;
        bool reverse;
        if (deck->queue.loop_marks.load() > 0 && block_queue_withdraw_loop_marks(deck, &end_s, &reverse)) {
            // What the shifter holds, and the loop points still waiting for
            // it, belong to the passes taken back; the output of the pass
            // the stop mark now ends was queued before the mark it replaces.
            deck_clear_shifter(deck);
            deck_queue_stop_mark(deck, reverse, end_s);
            return false;
        }
        return true;
    }
    case kEndMet:
        // A forward read that met the end has cleared the stream's reverse.
        return deck_end_of_pass(deck, stream->reverse, stream->position_s);
    case kEndTurn:
    default: {
        bool reverse;
        double from_s;
        if (end->phase == kDeckEndStopQueued && block_queue_withdraw_stop_mark(deck)) {
            // From the end that was met; the stream may stand elsewhere.
            reverse = !end->stop_reverse;
            from_s = end->stop_reverse ? 0.0 : cache_stream_length(stream);
            end->phase = kDeckEndReading;
        } else {
            reverse = !stream->reverse;
            from_s = stream->position_s;
            deck_drain_shifter(deck); // its tail belongs before the turn
        }
        // A seek to the frame reached, so that a stream that has flagged its
        // end (the last block read, its zero read not yet) reads backward too.
        cache_stream_seek(stream, from_s);
        stream->reverse = reverse;
        deck_clear_shifter(deck);
        return true;
    }
    }
}

bool deck_render_block(Deck *deck) {
    CacheStream *stream = deck->stream;
    if (!stream || deck->halted.load())
        return false;
    DEBUG_CHECK(deck_feeder_lock_held(deck));
    if (!deck_end_advance(deck, kEndStep))
        return false;
    if (deck->end.prime_pending && deck_shifts(deck)) {
        deck->end.prime_pending = false;
        deck_prime_shifter(deck);
    }
    // No channels asks for nothing and meets the end of the track.
    int32_t channels = deck->channels > 0 ? deck->channels : 0;
    int32_t request = channels * DECK_RENDER_FRAME_COUNT;
    if (!growable_buffer_resize(&deck->work_buffer, request * (int32_t)sizeof(double)))
        return false;
    double *samples = (double *)deck->work_buffer.data;
    double start_s = stream->position_s;
    int32_t n = request > 0 ? cache_stream_read(stream, samples, request) : 0;
    // A file that ends in a partial frame (a padded write) gives its whole
    // frames only: every block holds whole frames.
    n -= channels > 0 ? n % channels : 0;
    if (n <= 0)
        return deck_end_advance(deck, kEndMet);
    deck->work_buffer.size = n * (int32_t)sizeof(double);

    double factor = deck_gain_factor(stream);
    if (factor != 1.0)
        for (int32_t i = 0; i < n; i++)
            samples[i] *= factor;

    if (!deck_shifts(deck))
        return deck_queue_work(deck, 0, n, start_s, stream->position_s);

    // The input is copied into the shifter before work_buffer is reused for
    // its output.
    int32_t frames = n / stream->channels;
    n = deck_shifter_step(deck, samples, frames, false);
    if (n == 0)
        return true; // taken in; its output comes with a later block
    return deck_queue_shifted(deck, n);
}

void deck_turn(Deck *deck) {
    if (!deck->stream)
        return;
    DEBUG_CHECK(deck_feeder_lock_held(deck));
    deck_end_advance(deck, kEndTurn);
}

void deck_unload(Deck *deck, bool clear_peaks) {
    DEBUG_CHECK(!debug_thread_is_realtime()); // the audio thread takes no feeder lock
    CRITICAL_SECTION *feeder_lock = deck->feeder_lock;
    if (feeder_lock)
        EnterCriticalSection(feeder_lock);
    deck->halted.store(true);
    cache_stream_destroy(deck->stream);
    deck->stream = nullptr;
    // The shifter is kept, cleared, for the deck's next attach.
    if (deck->pitch_shifter) {
        deck->pitch_shifter->Clear();
        if (deck->spare_shifter)
            deck->spare_shifter->Destroy(1);
        deck->spare_shifter = deck->pitch_shifter;
    }
    deck->pitch_shifter = nullptr;
    EnterCriticalSection(&deck->queue.deck_queue_lock);
    block_queue_flush(deck);
    deck->time_text[0] = '\0';
    LeaveCriticalSection(&deck->queue.deck_queue_lock);
    if (clear_peaks)
        peak_store_clear(g_peak_store, deck->is_deck, deck->index);
    if (feeder_lock)
        LeaveCriticalSection(feeder_lock);
}

void deck_seek(Deck *deck, double seconds, bool reverse) {
    if (!deck->stream)
        return;
    DEBUG_CHECK(deck_feeder_lock_held(deck));
    block_queue_flush(deck);
    deck->halted.store(false);
    deck->stream->reverse = reverse;
    cache_stream_seek(deck->stream, seconds);
    deck_clear_shifter(deck);
    // Shown at once: a hold that follows before the next callback starts here.
    deck->shown_position_s.store(deck->stream->position_s);
}
