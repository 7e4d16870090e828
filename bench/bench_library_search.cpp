// Library search over 100,000 rows: vorn.db filled through the library's own
// insert statement in one transaction (so its trigram index is filled as a
// scan fills it), then each text searched 20 times through
// library_search_query, beside the plain LIKE statement over the same table
// in the same run. Prints the fill time and, per text, the median query time
// and the rows found.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bench/bench_clock.h"
#include "library/library_search.h"
#include "library/media_library.h"
#include "prefs/app_folders.h"

static const int kRowCount = 100000;
static const int kRounds = 20;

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

static bool fill(sqlite3 *db, double *seconds) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, kMediaLibraryInsertSql, -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    double start = bench_wall_seconds();
    sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRowCount; i++) {
        char number[32];
        snprintf(number, sizeof(number), "%d", i);
        std::string title = words(1 + bench_random() % 3) + " " + number;
        std::string artist = "Artist " + std::to_string(bench_random() % 3000);
        std::string album = words(2);
        if (i == kRowCount / 2)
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

static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The statement every search ran before the index: the whole table with LIKE.
static int plain_query(sqlite3 *db, const char *text, int limit) {
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM metadata WHERE title LIKE ?1 OR artist LIKE ?2 OR album LIKE ?3 LIMIT ?4;",
                       -1, &stmt, nullptr);
    std::string pattern = std::string("%") + text + "%";
    for (int k = 1; k <= 3; k++)
        sqlite3_bind_text(stmt, k, pattern.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 4, limit);
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        rows++;
    sqlite3_finalize(stmt);
    return rows;
}

int main() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    char folder[MAX_PATH * 3];
    WideCharToMultiByte(CP_UTF8, 0, temp, -1, folder, sizeof(folder), nullptr, nullptr);
    std::string data = std::string(folder) + "vorn-bench-search-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(data.c_str(), nullptr);
    utf8_string_set(&g_data_folder, data.c_str());
    std::string path = data + "vorn.db";

    LibrarySearch search;
    library_search_construct(&search);
    g_library_search = &search;
    if (!library_search_open()) {
        fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    double fill_seconds = 0;
    if (!fill(search.db, &fill_seconds)) {
        fprintf(stderr, "cannot fill the table: %s\n", sqlite3_errmsg(search.db));
        return 1;
    }
    printf("%d rows through the library's insert, one transaction, index by trigger: %.2f s\n", kRowCount,
           fill_seconds);
    printf("median of %d, limit %d           indexed search      plain LIKE (before)\n", kRounds, search.row_limit);
    const char *texts[] = {"love", "night 4", "Quixotic", "zebrafish", "absent term", "音楽", "ετ", "a", "zq", "%"};
    for (const char *text : texts) {
        std::vector<double> indexed, plain;
        int indexed_rows = 0, plain_rows = 0;
        for (int round = 0; round < kRounds; round++) {
            double start = bench_wall_seconds();
            library_search_query(text);
            indexed.push_back(bench_wall_seconds() - start);
            indexed_rows = search.results.count;
            start = bench_wall_seconds();
            plain_rows = plain_query(search.db, text, search.row_limit);
            plain.push_back(bench_wall_seconds() - start);
        }
        printf("  %-14s %9.2f ms %4d rows   %9.2f ms %4d rows\n", text, median(indexed) * 1000, indexed_rows,
               median(plain) * 1000, plain_rows);
    }
    library_search_destroy(&search);
    g_library_search = nullptr;
    DeleteFileA(path.c_str());
    DeleteFileA((path + "-journal").c_str());
    RemoveDirectoryA(data.c_str());
    return 0;
}
