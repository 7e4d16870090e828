// The MP3 frame index: how many frames a file holds and where the first one
// begins, shared by every source of one file through a process-wide registry
// with reference counts. Built by a walk over the whole file (or the CBR
// shortcut of an Info header) or read back from the index cache file.
// Any thread; acquire and release run entirely under g_frame_index_lock.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "fileio/file_reader.h"
#include "plugins/mp3/mpeg_frame_header.h"
#include "toolkit/base/byte_queue.h"

// The bitrate kind the first frame's Xing/Info header or LAME extension names.
enum VbrKind {
    kVbrKindUnknown = -1,
    kVbrKindVbr = 0,
    kVbrKindAbr = 1,
    kVbrKindCbr = 2,
};

struct FrameIndex {
    int32_t ref_count;           // sources holding the index; changed only under g_frame_index_lock
    CRITICAL_SECTION index_lock; // serialises frame_index_first_frame_offset (it moves cache_reader)
    char *file_name;             // UTF-8 path of the MP3 file; the registry key
    int32_t frame_count;
    int32_t table_offset;     // offset of the offset table in the open cache file (16); 0 when none
    int32_t cbr_first_offset; // first frame, when the CBR shortcut described the file
    int32_t cbr_frame_length; // bytes of the first frame, header included, by the CBR shortcut; else 0
    FileReader *cache_reader; // over the cache file while the index uses it; else null
    ByteQueue offsets;        // in-memory uint32 offsets, in file order, when no cache file was written
    // Samples a gapless decode drops from the start and the end of what the
    // decoder gives (Info frame, encoder delay and padding, the decoder's own
    // delay); both 0 when the first frame carries no Xing/Info header.
    int32_t encoder_delay;
    int32_t end_padding; // 0 when the stream ends before the last frame its header counts
    VbrKind vbr_kind;
    // Frames the first frame's Xing/Info header counts, itself included; 0
    // when it gives no count. Set by the first frame's examination.
    int32_t noted_frames;
};

// Created when the plug-in is loaded, deleted when it is unloaded. Guards the
// registry and every ref_count. Never nests with the host's locks.
extern CRITICAL_SECTION g_frame_index_lock;

// The shared index of the file, with one more reference; never null unless
// memory ran out. When no index of this name (in any letter case) exists,
// one is loaded from the cache file or, failing that, built by scanning
// through `reader` (the caller's, open on the same file; may be null). The
// caller sets the reader's position again afterwards. Blocks while another
// thread loads or builds any index.
FrameIndex *frame_index_acquire(const char *path, FileReader *reader);
// Drops one reference; the last one removes the index and frees it. Null is ignored.
void frame_index_release(FrameIndex *index);

// Frame count above 0 and the first frame known: CBR description, open cache
// file, or exactly frame_count offsets in memory.
bool frame_index_usable(const FrameIndex *index);
// Byte offset of the first frame; 0 when the index does not know it.
uint32_t frame_index_first_frame_offset(FrameIndex *index);

// Pieces of acquire, exposed for tests.
// path copied; vbr_kind -1, everything else zero; index_lock initialised.
// False (nothing to destroy) when memory ran out.
bool frame_index_init(FrameIndex *index, const char *path);
// Frees what the index holds (cache reader, offsets, name, lock); not the record.
void frame_index_destroy(FrameIndex *index);
// The first frame's Xing/Info header and LAME extension: fills vbr_kind,
// encoder_delay and end_padding, and answers true when the CBR shortcut
// describes the file (frame_count, cbr_first_offset and cbr_frame_length
// then set). frame holds L bytes (header included) found at offset O.
bool frame_index_examine_first_frame(FrameIndex *index, const unsigned char *frame, int L, const MpegFrameHeader *h,
                                     int64_t O, int64_t file_size);
// The padding a gapless decode takes off the end of a stream of
// frame_count frames whose first frame was examined: it belongs to the last
// frame the Xing/Info header counts, so a stream cut short of that frame
// (a truncated file, a frame lost to damage) keeps every sample it has.
int32_t frame_index_kept_padding(const FrameIndex *examined, int64_t frame_count);
// The walk over the whole file (or the CBR shortcut). Writes the cache file
// when it walks; without one the offsets stay in memory. Nothing when the
// reader is null or has no open file.
void frame_index_build(FrameIndex *index, FileReader *reader);
// Registry order: case-insensitive ASCII comparison of file_name (null as "").
int frame_index_compare_names(const FrameIndex *a, const FrameIndex *b);
// Indexes in the registry now (tests).
int frame_index_registry_count();
