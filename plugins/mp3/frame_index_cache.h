// The MP3 frame index cache file ("VIDX"): the offsets of a walked file kept
// on disk beside its size and modification time, read back instead of a new
// walk while both still match. Called with g_frame_index_lock held.
#pragma once
#include <stdint.h>

#include "fileio/file_writer.h"
#include "plugins/mp3/frame_index.h"

// Cache files live in this folder (UTF-8, ending with a backslash); null
// means "<the user's temporary folder>vorn-mp3-index\". Tests point it
// elsewhere; set it only while no index is being built or loaded.
extern const char *g_frame_index_cache_folder;

// The cache file of an MP3 path: the folder above plus the SHA-1 of the path
// with ASCII letters lowered (so every spelling of one name shares the file)
// and ".vidx". False when the folder cannot be named or memory ran out.
bool frame_index_cache_path(const char *mp3_path, char **cache_path);
// The cache folder as a heap copy ending with a backslash (the caller
// frees it); null when it cannot be named or memory ran out.
char *frame_index_cache_folder_alloc();
// Creates the cache folder when it is missing (failure shows when the
// cache file will not open).
void frame_index_cache_prepare_folder();

// Size and modification time (seconds since 1970) of the MP3 file, both as
// their low 32 bits, from the C runtime's stat. False when it fails.
bool frame_index_file_status(const char *path, uint32_t *mtime_low, uint32_t *size_low);

// True when the cache file was accepted: its header matches the MP3 file's
// size and time, and its table describes the file (checked against the MP3
// bytes through mp3_reader, or through a reader of its own when that is null).
// frame_count, table_offset, vbr_kind, encoder_delay and end_padding then
// come from it and cache_reader stays open. False otherwise, with nothing
// kept open. Moves mp3_reader.
bool frame_index_load_cache(FrameIndex *index, FileReader *mp3_reader);

// Closes and frees the index's cache_reader and sets it null; nothing when
// there is none.
void frame_index_close_cache_reader(FrameIndex *index);

// Writes value as 4 little-endian bytes; 0 when the writer has no open file.
int frame_index_write_int32(int32_t value, FileWriter *writer);
