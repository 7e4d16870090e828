// Rows for the library benchmarks: 100,000 tracks (or as many as asked) with
// titles, artists and albums from a small vocabulary (some of it non-ASCII),
// one artist for every 33 rows, one row with the rare artist "Quixotic
// Zebrafish", inserted as a scan inserts them.
#pragma once
#include <stdio.h>
#include <windows.h>

#include <string>

#include <sqlite3.h>

#include "bench/bench_clock.h"
#include "library/media_library.h"
#include "prefs/app_folders.h"

static const int kLibraryBenchRowCount = 100000;

// A new temp folder named after name and the process, made the user folder
// (g_data_folder); its path, ending with a backslash.
static std::string library_bench_data_folder(const char *name) {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    char folder[MAX_PATH * 3];
    WideCharToMultiByte(CP_UTF8, 0, temp, -1, folder, sizeof(folder), nullptr, nullptr);
    std::string data = std::string(folder) + name + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(data.c_str(), nullptr);
    utf8_string_set(&g_data_folder, data.c_str());
    return data;
}

static const char *const kWords[] = {
    "love",  "night", "dance", "heart", "fire", "dream", "summer", "rain",  "city",   "light", "blue", "gold",
    "river", "moon",  "star",  "road",  "home", "time",  "wild",   "cold",  "stone",  "sky",   "sea",  "song",
    "Liebe", "Nacht", "amour", "noche", "été",  "音楽",  "夜",     "Ωμέγα", "καρδιά", "ветер", "café", "Straße"};
static const int kWordCount = sizeof(kWords) / sizeof(kWords[0]);

static uint32_t s_seed = 12345;
static uint32_t bench_random() {
    s_seed = s_seed * 1664525u + 1013904223u;
    return s_seed >> 8;
}

static std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; i++) {
        if (i)
            text += ' ';
        text += kWords[bench_random() % kWordCount];
    }
    return text;
}

// Fills the metadata table of db with row_count rows through the library's
// insert statement in one transaction; false on a failed step.
static bool library_bench_fill(sqlite3 *db, double *seconds, int row_count = kLibraryBenchRowCount) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, kMediaLibraryInsertSql, -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    double start = bench_wall_seconds();
    sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    int artist_count = row_count / 33 > 0 ? row_count / 33 : 1;
    for (int i = 0; i < row_count; i++) {
        char number[32];
        snprintf(number, sizeof(number), "%d", i);
        std::string title = words(1 + bench_random() % 3) + " " + number;
        std::string artist = "Artist " + std::to_string(bench_random() % artist_count);
        std::string album = words(2);
        if (i == row_count / 2)
            artist = "Quixotic Zebrafish"; // the one rare row
        std::string name = title + ".mp3";
        std::string path = "D:\\Music\\" + artist + "\\" + album + "\\" + name;
        const char *texts[] = {"MP3", title.c_str(), artist.c_str(), album.c_str()};
        for (int k = 0; k < 4; k++)
            sqlite3_bind_text(stmt, k + 1, texts[k], -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(stmt, 5, 180.0 + i % 120);
        sqlite3_bind_text(stmt, 6, "Pop", -1, SQLITE_STATIC);
        sqlite3_bind_double(stmt, 7, 44100.0);
        sqlite3_bind_text(stmt, 8, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 9, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 10, ".mp3", -1, SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 11, 4000000 + i);
        sqlite3_bind_text(stmt, 12, "", -1, SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_DONE)
            return false;
        sqlite3_reset(stmt);
    }
    bool ok = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    *seconds = bench_wall_seconds() - start;
    sqlite3_finalize(stmt);
    return ok;
}
