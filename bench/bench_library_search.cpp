// Library search over 100,000 rows (or the count given as the first
// argument; the second sets the rounds, 20 by default):
// vorn.db filled through the library's own insert statement in one
// transaction (so its trigram index is filled as a scan fills it) and its
// short-term index built, then each text searched 20 times through
// library_search_query, beside the plain LIKE statement over the same table
// in the same run. Prints the fill time and, per text, the median query time
// and the rows found; then the slowest text of each kind (one character, two,
// three or more, wildcards only).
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

static const int kDefaultRounds = 20;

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

int main(int argc, char **argv) {
    int row_count = argc > 1 ? atoi(argv[1]) : kLibraryBenchRowCount;
    if (row_count <= 0)
        row_count = kLibraryBenchRowCount;
    int rounds = argc > 2 ? atoi(argv[2]) : kDefaultRounds;
    if (rounds <= 0)
        rounds = kDefaultRounds;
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
    if (!library_bench_fill(search.db, &fill_seconds, row_count)) {
        fprintf(stderr, "cannot fill the table: %s\n", sqlite3_errmsg(search.db));
        return 1;
    }
    printf("%d rows through the library's insert, one transaction, index by trigger: %.2f s\n", row_count,
           fill_seconds);
    // The scan builds the short-term index before its COMMIT, as here.
    double build_start = bench_wall_seconds();
    sqlite3_exec(search.db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    bool built = short_term_index_build(search.db);
    sqlite3_exec(search.db, "COMMIT;", nullptr, nullptr, nullptr);
    printf("short-term index build: %.2f s (%s)\n", bench_wall_seconds() - build_start, built ? "current" : "FAILED");
    printf("median of %d, limit %d           indexed search      plain LIKE (before)\n", rounds, search.row_limit);
    const char *texts[] = {
        "love", "night 4",      "Quixotic",    "zebrafish", "absent term", "音楽", "ετ", "a",     "zq",    "%",
        "q",    "Qu",           "xz",          "j",         "é",           "_q",   "7",  "99",    "Z%q",   "ξ",
        "音",   "Artist 29999", "Artist 2999", "Artist",    "rtist 1",     "t 2",  "e",  "ΩΜΈΓΑ", "ВЕТЕР", "θ",
        "Ω",    "ве",           "Ст",          "__",        "%%"};
    // The slowest text of each kind: 1, 2, 3 or more characters between the
    // wildcards (the longest run decides), wildcards only.
    const char *kinds[] = {"wildcards only", "1 character", "2 characters", "3 or more characters"};
    double worst_ms[4] = {0, 0, 0, 0};
    const char *worst_text[4] = {"", "", "", ""};
    for (const char *text : texts) {
        std::vector<double> indexed, plain;
        int indexed_rows = 0, plain_rows = 0;
        for (int round = 0; round < rounds; round++) {
            double start = bench_wall_seconds();
            library_search_query(text);
            indexed.push_back(bench_wall_seconds() - start);
            indexed_rows = search.results.count;
            // BENCH_NO_PLAIN leaves the plain statement out (a long run over
            // a million rows).
            start = bench_wall_seconds();
            plain_rows = getenv("BENCH_NO_PLAIN") ? 0 : plain_query(search.db, text, search.row_limit);
            plain.push_back(bench_wall_seconds() - start);
        }
        printf("  %-14s %9.2f ms %4d rows   %9.2f ms %4d rows\n", text, median(indexed) * 1000, indexed_rows,
               median(plain) * 1000, plain_rows);
        int longest = 0, run = 0;
        for (const unsigned char *p = (const unsigned char *)text;; p++) {
            if (*p == 0 || *p == '%' || *p == '_') {
                longest = run > longest ? run : longest;
                run = 0;
                if (*p == 0)
                    break;
            } else if ((*p & 0xC0) != 0x80) {
                run++;
            }
        }
        int kind = longest > 3 ? 3 : longest;
        if (median(indexed) * 1000 > worst_ms[kind]) {
            worst_ms[kind] = median(indexed) * 1000;
            worst_text[kind] = text;
        }
    }
    printf("slowest of each kind over %d rows:\n", row_count);
    for (int kind = 0; kind < 4; kind++)
        printf("  %-22s %9.2f ms  \"%s\"\n", kinds[kind], worst_ms[kind], worst_text[kind]);
    library_search_destroy(&search);
    g_library_search = nullptr;
    DeleteFileA(path.c_str());
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        DeleteFileA((path + suffix).c_str());
    RemoveDirectoryA(data.c_str());
    return 0;
}
