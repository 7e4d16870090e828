// "Used" is the cache file's last-write time: the walk writes it, and every
// load that finds it older than a day sets it again. Last-access times are
// not kept by every file system, so they cannot serve.
#include "plugins/mp3/frame_index_cache_folder.h"

#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugins/mp3/frame_index_cache.h"
#include "toolkit/base/utf8.h"

// The first call of frame_index_cache_folder_note_write prunes, because the counter starts at 0
// and `0-- > 0` fails. The prune then resets it to 255, so the next 255 calls return early and the
// 256th prunes again.
static const int kWritesBetweenPrunes = 256;
static const int64_t kTouchInterval = 24ll * 3600 * 10000000; // a day in 100 ns units

static int s_writes_until_prune = 0;

// Joins the two 32-bit halves of a FILETIME into one count of 100 ns units, so times can be
// subtracted and compared as plain integers.
static int64_t file_time_value(const FILETIME &time) {
    return (int64_t)(((uint64_t)time.dwHighDateTime << 32) | time.dwLowDateTime);
}

static int64_t now_value() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return file_time_value(now);
}

void frame_index_cache_folder_note_write() {
    if (s_writes_until_prune-- > 0)
        return;
    s_writes_until_prune = kWritesBetweenPrunes - 1;
    frame_index_cache_folder_prune(kCacheFileUnusedLimit, kCacheFileCountLimit);
}

// One cache file that survived the age pass: its last-write time for sorting and its full wide
// path for deleting.
struct CacheFileEntry {
    int64_t written;
    std::wstring name;
};

int frame_index_cache_folder_prune(int64_t unused_limit, int count_limit) {
    char *folder_utf8 = frame_index_cache_folder_alloc();
    wchar_t *folder = folder_utf8 ? utf8_to_wide_alloc(folder_utf8) : nullptr;
    free(folder_utf8);
    if (!folder)
        return 0;
    std::wstring base = folder;
    free(folder);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((base + L"*.vidx").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    // Any file last written before this moment is expired.
    int64_t oldest_kept = now_value() - unused_limit;
    int deleted = 0;
    std::vector<CacheFileEntry> kept;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        std::wstring path = base + data.cFileName;
        int64_t written = file_time_value(data.ftLastWriteTime);
        // A file whose delete fails, for instance because it is still open, is kept and counts
        // toward count_limit.
        if (written < oldest_kept && DeleteFileW(path.c_str()))
            deleted++;
        else
            kept.push_back({written, path});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    if ((int)kept.size() > count_limit) {
        std::sort(kept.begin(), kept.end(),
                  [](const CacheFileEntry &a, const CacheFileEntry &b) { return a.written < b.written; });
        // The oldest files go until a quarter of the limit is free. With count_limit 4096 and 5000
        // kept, the target is 4096 * 3 / 4 = 3072, so the 1928 oldest are deleted; failures here
        // are not retried.
        size_t excess = kept.size() - (size_t)(count_limit * 3 / 4);
        for (size_t i = 0; i < excess; i++)
            if (DeleteFileW(kept[i].name.c_str()))
                deleted++;
    }
    return deleted;
}

void frame_index_cache_folder_touch(const char *cache_path, void *cache_handle) {
    FILETIME created, accessed, written;
    // The write time comes from the handle the loader already holds, so a file is reopened only
    // when it actually needs a new stamp.
    if (!cache_path || !GetFileTime((HANDLE)cache_handle, &created, &accessed, &written))
        return;
    int64_t now = now_value();
    // Also returns when the clock reads earlier than the stored write time, because the difference
    // is then negative.
    if (now - file_time_value(written) < kTouchInterval)
        return;
    wchar_t *wide = utf8_to_wide_alloc(cache_path);
    if (!wide)
        return;
    HANDLE file = CreateFileW(wide, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    free(wide);
    if (file == INVALID_HANDLE_VALUE)
        return;
    FILETIME stamp;
    stamp.dwLowDateTime = (DWORD)(uint64_t)now;
    stamp.dwHighDateTime = (DWORD)((uint64_t)now >> 32);
    // Null creation and access pointers leave those two times unchanged; only the last-write time,
    // which the prune sorts on, moves.
    SetFileTime(file, nullptr, nullptr, &stamp);
    CloseHandle(file);
}
