// The MP3 frame index: how many frames a file holds and where the first one
// begins, shared by every source of one file through a process-wide registry
// with reference counts. Built by a walk over the whole file (or the CBR
// shortcut of an Info header) or read back from the index cache file.
// Any thread; acquire and release run entirely under g_frame_index_lock.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "fileio/file_reader.h"

// Frame offsets kept in memory when no cache file could be written: uint32
// values appended in file order; storage grows in steps of 4096 bytes.
struct FrameOffsetQueue {
    unsigned char *data;
    int32_t size_bytes;
    int32_t capacity_bytes;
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
    FrameOffsetQueue offsets; // in-memory offsets when no cache file was written
    int32_t encoder_delay;    // samples, from the first frame
    int32_t end_padding;      // samples, from the first frame
    int32_t vbr_kind;         // -1 none determined, 0 VBR, 1 ABR, 2 CBR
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
// The walk over the whole file (or the CBR shortcut). Writes the cache file
// when it walks; without one the offsets stay in memory. Nothing when the
// reader is null or has no open file.
void frame_index_build(FrameIndex *index, FileReader *reader);
// Registry order: case-insensitive ASCII comparison of file_name (null as "").
int frame_index_compare_names(const FrameIndex *a, const FrameIndex *b);
// Indexes in the registry now (tests).
int frame_index_registry_count();
