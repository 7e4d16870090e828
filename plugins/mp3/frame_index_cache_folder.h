// Keeps the MP3 frame-index cache folder bounded: every scanned MP3 writes a
// cache file, so without this a large library leaves one file per MP3 ever
// opened in the temporary folder. Called with g_frame_index_lock held.
#pragma once
#include <stdint.h>

// Cache files not loaded for this long are deleted (30 days in 100 ns units).
const int64_t kCacheFileUnusedLimit = 30ll * 24 * 3600 * 10000000;
// The most cache files the folder keeps; beyond it the least recently used
// go until three quarters of it are left.
const int kCacheFileCountLimit = 4096;

// Before a new cache file is written: prunes the folder on the first write
// of the process and after every 256 writes since (a folder scan costs a few
// milliseconds; 256 walks cost far more).
void frame_index_cache_folder_note_write();

// Deletes the folder's ".vidx" files last written more than unused_limit
// (100 ns units) before now, then, while more than count_limit remain, the
// least recently written down to three quarters of count_limit. Files in use
// (open without delete sharing) stay. Returns the number deleted.
int frame_index_cache_folder_prune(int64_t unused_limit, int count_limit);

// Marks a loaded cache file as used now (its last-write time), at most once a
// day per file, so the prune keeps the files a library still opens.
void frame_index_cache_folder_touch(const char *cache_path, void *cache_handle);
