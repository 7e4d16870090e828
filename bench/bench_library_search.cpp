// Library search over 100,000 rows: vorn.db filled through the library's own
// insert statement in one transaction (so its trigram index is filled as a
// scan fills it) and its short-term index built, then each text searched 20 times through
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
#include "bench/library_bench_rows.h"
#include "library/library_search.h"
#include "library/media_library.h"
#include "library/short_term_index.h"
#include "prefs/app_folders.h"

static const int kRounds = 20;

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
    std::string data = library_bench_data_folder("vorn-bench-search-");
    std::string path = data + "vorn.db";

    LibrarySearch search;
    library_search_construct(&search);
    g_library_search = &search;
    if (!library_search_open()) {
        fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    double fill_seconds = 0;
    if (!library_bench_fill(search.db, &fill_seconds)) {
        fprintf(stderr, "cannot fill the table: %s\n", sqlite3_errmsg(search.db));
        return 1;
    }
    printf("%d rows through the library's insert, one transaction, index by trigger: %.2f s\n", kLibraryBenchRowCount,
           fill_seconds);
    // The scan builds the short-term index before its COMMIT, as here.
    double build_start = bench_wall_seconds();
    sqlite3_exec(search.db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    bool built = short_term_index_build(search.db);
    sqlite3_exec(search.db, "COMMIT;", nullptr, nullptr, nullptr);
    printf("short-term index build: %.2f s (%s)\n", bench_wall_seconds() - build_start, built ? "current" : "FAILED");
    printf("median of %d, limit %d           indexed search      plain LIKE (before)\n", kRounds, search.row_limit);
    const char *texts[] = {"love", "night 4", "Quixotic", "zebrafish", "absent term", "音楽", "ετ",
                           "a",    "zq",      "%",        "q",         "Qu",          "xz",   "j",
                           "é",    "_q",      "7",        "99",        "Z%q",         "ξ",    "音"};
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
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        DeleteFileA((path + suffix).c_str());
    RemoveDirectoryA(data.c_str());
    return 0;
}
