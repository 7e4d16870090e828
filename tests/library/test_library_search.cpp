// Library search over a real vorn.db: which rows a text finds, the row limit
// from the preferences, and what a missing or broken database leaves behind.
#include <windows.h>
#include <sqlite3.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cjson/cJSON.h"
#include "library/debug_log.h"
#include "library/library_search.h"
#include "library/short_term_index.h"
#include "library/text_match.h"
#include "toolkit/base/case_fold.h"
#include "prefs/app_folders.h"
#include "prefs/preference_store.h"

namespace {

// The table as the library creates it; spelled out here so the fixture does
// not depend on the scan code.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS metadata (type TEXT NOT NULL,title TEXT NOT NULL,artist TEXT NOT NULL,"
    "album TEXT NOT NULL,length REAL DEFAULT 0.0,genre TEXT NOT NULL,samplerate REAL DEFAULT 44100.0,"
    "file_name TEXT NOT NULL,file_path TEXT NOT NULL,file_ext TEXT NOT NULL,file_size INTEGER DEFAULT 0,"
    "comment TEXT NOT NULL);";

struct Row {
    const char *title;
    const char *artist;
    const char *album;
};

// Each row's title is unique, so a query's answer is its set of titles.
const Row kRows[] = {
    {"Abba Song", "Band X", "First"},
    {u8"Café Noir", u8"Zoë", u8"Été"},
    {"100% Pure", "Under_score", "Quote's \"Best\""},
    {"Drop; --table", "Semi", "Colon"},
    {"Plain", "Nobody", "Nothing"},
    {u8"Θάλασσα μου", u8"SØREN", u8"Ветер"},
    {u8"Οδυσσεας", u8"Ơn Ưng", u8"Əla Straße Ӏ"},
};
const int kRowCount = sizeof kRows / sizeof kRows[0];

std::wstring to_wide(const std::string &text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], n);
    wide.resize(n - 1);
    return wide;
}

std::vector<std::string> log_lines;
void record_log(const char *text) {
    log_lines.push_back(text);
}

int count_log(const char *prefix) {
    int n = 0;
    for (const std::string &line : log_lines)
        n += line.compare(0, strlen(prefix), prefix) == 0;
    return n;
}

void set_preferences(const char *json) {
    if (!g_preferences) {
        g_preferences = new PreferenceStore;
        preference_store_construct(g_preferences);
    }
    cJSON_Delete(g_preferences->root);
    g_preferences->root = json ? cJSON_Parse(json) : nullptr;
    ASSERT_TRUE(!json || g_preferences->root) << json;
}

void clear_preferences() {
    if (!g_preferences)
        return;
    preference_store_destroy(g_preferences);
    delete g_preferences;
    g_preferences = nullptr;
}

class LibrarySearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        char temp[MAX_PATH + 1];
        GetTempPathA(MAX_PATH, temp);
        // A multibyte folder name: the database path goes to SQLite as UTF-8.
        folder_ = std::string(temp) + u8"vorn_search_ü_" + std::to_string(GetCurrentProcessId()) + "_" +
                  std::to_string(++serial) + "\\";
        ASSERT_TRUE(CreateDirectoryW(to_wide(folder_).c_str(), nullptr));
        utf8_string_set(&g_data_folder, folder_.c_str());
        set_preferences(nullptr);
        log_lines.clear();
        g_debug_log_hook = record_log;
    }

    void TearDown() override {
        close_search();
        g_debug_log_hook = nullptr;
        clear_preferences();
        for (const char *name : {"vorn.db", "vorn.db-journal", "vorn.db-wal", "vorn.db-shm"})
            DeleteFileW(to_wide(folder_ + name).c_str());
        EXPECT_TRUE(RemoveDirectoryW(to_wide(folder_).c_str())) << "left files in " << folder_;
    }

    std::string db_path() const {
        return folder_ + "vorn.db";
    }

    // A connection of the test's own, as the scan would have one.
    sqlite3 *open_db() {
        sqlite3 *db = nullptr;
        EXPECT_EQ(SQLITE_OK,
                  sqlite3_open_v2(db_path().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
        return db;
    }

    void exec(sqlite3 *db, const char *sql) {
        char *error = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql, nullptr, nullptr, &error)) << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }

    void insert(sqlite3 *db, const char *title, const char *artist, const char *album, double length = 1.0,
                int64_t file_size = 1) {
        sqlite3_stmt *stmt = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db,
                                                "INSERT INTO metadata VALUES ('MP3', ?1, ?2, ?3, ?4, 'Pop', 48000.0,"
                                                " 'a.mp3', 'C:\\Music\\a.mp3', '.mp3', ?5, 'note');",
                                                -1, &stmt, nullptr));
        sqlite3_bind_text(stmt, 1, title, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, artist, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, album, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(stmt, 4, length);
        sqlite3_bind_int64(stmt, 5, file_size);
        EXPECT_EQ(SQLITE_DONE, sqlite3_step(stmt));
        sqlite3_finalize(stmt);
    }

    void make_library(int extra_rows = 0) {
        sqlite3 *db = open_db();
        exec(db, kSchema);
        exec(db, "BEGIN;");
        for (const Row &row : kRows)
            insert(db, row.title, row.artist, row.album);
        for (int i = 0; i < extra_rows; i++)
            insert(db, ("Extra " + std::to_string(i)).c_str(), "Filler", "Bulk");
        exec(db, "COMMIT;");
        sqlite3_close(db);
    }

    // Constructs (reading the current preferences) and opens g_library_search.
    bool open_search() {
        close_search();
        g_library_search = library_search_construct(new LibrarySearch);
        return library_search_open();
    }

    void close_search() {
        if (!g_library_search)
            return;
        library_search_destroy(g_library_search);
        delete g_library_search;
        g_library_search = nullptr;
    }

    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        const SearchResultList &list = g_library_search->results;
        for (int i = 0; i < list.count; i++)
            out.push_back(list.items[i]->title);
        return out;
    }

    // Every text of a fixed table against the plain LIKE query run on db, at
    // three limits.
    void compare_with_plain_query(sqlite3 *db, const char *phase);

    std::string folder_;
};

TEST_F(LibrarySearchTest, TextMatchesTitleArtistOrAlbum) {
    make_library();
    ASSERT_TRUE(open_search());
    struct Case {
        const char *name;
        const char *text;
        std::vector<std::string> titles;
    } cases[] = {
        {"title", "Song", {"Abba Song"}},
        {"artist", "Nobody", {"Plain"}},
        {"album", "Colon", {"Drop; --table"}},
        {"any of the three", "in", {"Plain"}}, // title Plain, album Nothing: one row
        {"ascii case folds", "aBBA", {"Abba Song"}},
        {"ascii case folds in artist", "band x", {"Abba Song"}},
        {"non-ascii same case", u8"Zoë", {u8"Café Noir"}},
        {"latin accent other case", u8"CAFÉ", {u8"Café Noir"}},
        {"ascii letters fold beside non-ascii", u8"cAFé", {u8"Café Noir"}},
        {"capital accent only", u8"été", {u8"Café Noir"}},
        {"accents are not removed", u8"ete", {}},
        {"greek small", u8"θάλασσα", {u8"Θάλασσα μου"}},
        {"greek capital", u8"Θάλασσα", {u8"Θάλασσα μου"}},
        {"greek accented capital", u8"ΘΆΛΑΣΣΑ", {u8"Θάλασσα μου"}},
        {"greek short", u8"θά", {u8"Θάλασσα μου"}},
        {"greek one letter", u8"Μ", {u8"Θάλασσα μου"}},
        {"latin o with stroke", u8"søren", {u8"Θάλασσα μου"}},
        {"latin o with stroke capital", u8"SØREN", {u8"Θάλασσα μου"}},
        {"latin o with stroke alone", u8"ø", {u8"Θάλασσα μου"}},
        {"cyrillic small", u8"ветер", {u8"Θάλασσα μου"}},
        {"cyrillic capital", u8"ВЕТЕР", {u8"Θάλασσα μου"}},
        {"cyrillic two letters", u8"вЕ", {u8"Θάλασσα μου"}},
        {"greek capitals find final sigma", u8"ΟΔΥΣΣΕΑΣ", {u8"Οδυσσεας"}},
        {"sigma finds final sigma", u8"οδυσσεασ", {u8"Οδυσσεας"}},
        {"final sigma short", u8"ΕΑΣ", {u8"Οδυσσεας"}},
        {"vietnamese o and u with horn", u8"ơn ưNG", {u8"Οδυσσεας"}},
        {"vietnamese capital alone", u8"Ư", {u8"Οδυσσεας"}},
        {"azerbaijani schwa", u8"əLA", {u8"Οδυσσεας"}},
        {"capital sharp s", u8"STRAẞE", {u8"Οδυσσεας"}},
        {"cyrillic palochka", u8"e ӏ", {u8"Οδυσσεας"}},
        {"empty text lists all",
         "",
         {"Abba Song", u8"Café Noir", "100% Pure", "Drop; --table", "Plain", u8"Θάλασσα μου", u8"Οδυσσεας"}},
        {"percent is a wildcard",
         "%",
         {"Abba Song", u8"Café Noir", "100% Pure", "Drop; --table", "Plain", u8"Θάλασσα μου", u8"Οδυσσεας"}},
        {"percent inside text", "A%ng", {"Abba Song"}},
        {"underscore is one character", "Pl_in", {"Plain"}},
        {"underscore needs a character", "Plai_n", {}},
        {"single quote", "'", {"100% Pure"}},
        {"double quote", "\"", {"100% Pure"}},
        {"semicolon", ";", {"Drop; --table"}},
        {"comment dashes", "--", {"Drop; --table"}},
        {"quote breaking out", "' OR 1=1 --", {}},
        {"statement breaking out", "'; DROP TABLE metadata; --", {}},
        {"no match", "zzz", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool found = library_search_query(c.text);
        EXPECT_EQ(!c.titles.empty(), found);
        EXPECT_EQ(c.titles, titles());
    }
    // The hostile texts changed nothing: the table is whole.
    EXPECT_TRUE(library_search_query("%"));
    EXPECT_EQ(kRowCount, g_library_search->results.count);
    EXPECT_TRUE(log_lines.empty());
}

// UTF-8 of one code point (of any plane).
std::string utf8_of(uint32_t c) {
    std::string bytes;
    if (c < 0x80) {
        bytes += (char)c;
    } else if (c < 0x800) {
        bytes += (char)(0xC0 | (c >> 6));
        bytes += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes += (char)(0xE0 | (c >> 12));
        bytes += (char)(0x80 | ((c >> 6) & 0x3F));
        bytes += (char)(0x80 | (c & 0x3F));
    } else {
        bytes += (char)(0xF0 | (c >> 18));
        bytes += (char)(0x80 | ((c >> 12) & 0x3F));
        bytes += (char)(0x80 | ((c >> 6) & 0x3F));
        bytes += (char)(0x80 | (c & 0x3F));
    }
    return bytes;
}

// The code points of the first two planes (every one that has a case),
// without the surrogates and the two that SQLite reads as U+FFFD.
std::vector<uint32_t> code_points_with_case_room() {
    std::vector<uint32_t> points;
    for (uint32_t c = 1; c < 0x20000; c++)
        if ((c & 0xFFFFF800) != 0xD800 && (c & 0xFFFFFFFE) != 0xFFFE)
            points.push_back(c);
    return points;
}

// The trigram index and case_fold fold the same capitals the same way. A row
// of each capital, three times over, is offered for a text of its small
// letter, so the index never hides a row the final match would keep; and
// every letter the index folds (read back from its one trigram per row of a
// letter three times over) case_fold folds to the same letter, but for the
// small letters that the index folds by Unicode's case folding and that have
// no lower case of their own. Final sigma is folded with sigma by both.
TEST_F(LibrarySearchTest, TrigramIndexFoldsEveryLetterTheMatchFolds) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db));
    exec(db, "CREATE VIRTUAL TABLE t USING fts5(x, tokenize='trigram');");
    std::vector<uint32_t> points = code_points_with_case_room();
    std::vector<uint32_t> folded;
    for (uint32_t c : points)
        if (case_fold(c) != c)
            folded.push_back(c);
    ASSERT_GT(folded.size(), 1000u);
    EXPECT_EQ(0x03C3u, case_fold(0x03C2)) << "final sigma";
    sqlite3_stmt *insert = nullptr, *match = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "INSERT INTO t (rowid, x) VALUES (?1, ?2);", -1, &insert, nullptr));
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT rowid FROM t(?1);", -1, &match, nullptr));
    // A row of each letter three times over, its row id the code point.
    auto insert_thrice = [&](sqlite3_stmt *statement, const std::vector<uint32_t> &letters) {
        exec(db, "BEGIN;");
        for (uint32_t c : letters) {
            std::string letter = utf8_of(c);
            sqlite3_bind_int64(statement, 1, c);
            sqlite3_bind_text(statement, 2, (letter + letter + letter).c_str(), -1, SQLITE_TRANSIENT);
            EXPECT_EQ(SQLITE_DONE, sqlite3_step(statement));
            sqlite3_reset(statement);
        }
        exec(db, "COMMIT;");
    };
    insert_thrice(insert, folded);
    int missed = 0;
    for (uint32_t c : folded) {
        std::string small = utf8_of(case_fold(c));
        sqlite3_bind_text(match, 1, ("\"" + small + small + small + "\"").c_str(), -1, SQLITE_TRANSIENT);
        bool found = false;
        while (sqlite3_step(match) == SQLITE_ROW)
            found = found || sqlite3_column_int64(match, 0) == c;
        sqlite3_reset(match);
        if (!found && ++missed <= 10)
            ADD_FAILURE() << "U+" << std::hex << c << " folds to U+" << case_fold(c) << " but the index does not";
    }
    EXPECT_EQ(0, missed);

    // What the index makes of every code point.
    exec(db, "CREATE VIRTUAL TABLE every USING fts5(x, tokenize='trigram');"
             "CREATE VIRTUAL TABLE every_terms USING fts5vocab(every, 'instance');");
    sqlite3_stmt *insert_every = nullptr, *terms = nullptr;
    ASSERT_EQ(SQLITE_OK,
              sqlite3_prepare_v2(db, "INSERT INTO every (rowid, x) VALUES (?1, ?2);", -1, &insert_every, nullptr));
    insert_thrice(insert_every, points);
    // micro sign, long s, combining ypogegrammeni, the Greek symbol forms of
    // beta, theta, phi, pi, kappa, rho and lunate epsilon, long s with dot,
    // prosgegrammeni.
    const uint32_t index_only[] = {0x00B5, 0x017F, 0x0345, 0x03D0, 0x03D1, 0x03D5,
                                   0x03D6, 0x03F0, 0x03F1, 0x03F5, 0x1E9B, 0x1FBE};
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT term, doc FROM every_terms;", -1, &terms, nullptr));
    int index_folds = 0, unfolded = 0, rows = 0;
    while (sqlite3_step(terms) == SQLITE_ROW) {
        rows++;
        uint32_t c = (uint32_t)sqlite3_column_int64(terms, 1);
        std::string term = (const char *)sqlite3_column_text(terms, 0);
        std::string letter = utf8_of(case_fold(c));
        bool index_folds_it = term != utf8_of(c) + utf8_of(c) + utf8_of(c);
        index_folds += index_folds_it;
        bool listed = std::find(std::begin(index_only), std::end(index_only), c) != std::end(index_only);
        if (index_folds_it && !listed && term != letter + letter + letter && ++unfolded <= 10)
            ADD_FAILURE() << "the index folds U+" << std::hex << c << " but case_fold makes it U+" << case_fold(c);
    }
    EXPECT_EQ((int)points.size(), rows) << "one trigram per row";
    EXPECT_EQ(0, unfolded);
    EXPECT_EQ((int)folded.size() + (int)(sizeof index_only / sizeof index_only[0]), index_folds);
    sqlite3_finalize(terms);
    sqlite3_finalize(insert_every);
    sqlite3_finalize(insert);
    sqlite3_finalize(match);
    sqlite3_close(db);
}

// Whatever statement answers a text, the rows and their order are those of
// the plain LIKE query over the whole table, limit included: texts long and
// short, with wildcards, quotes and letters whose case only the index folds,
// over rows added before the search opened (the index is built then) and
// after (kept by the library's triggers), some deleted and changed since.
// The short texts are answered by the short-term index while it is current,
// by the table while rows changed after it was built, and by the index again
// once it is rebuilt.
TEST_F(LibrarySearchTest, EveryTextGivesThePlainQueryRows) {
    const char *words[] = {"Love",  "love",      "LOVE", "Été",  "été",     "Straße",  "STRASSE",  "音楽",
                           "Ωμέγα", "ωμέγα",     "a\"b", "it's", "100%",    "x_y",     "abc",      "abcd",
                           "Night", "nightfall", "de",   "e",    "Θάλασσα", "θάλασσα", "SØREN",    "søren",
                           "ВЕТЕР", "ветер",     "Ёлка", "ǅ",    "ς",       "Σ",       "ΟΔΥΣΣΕΑΣ", "οδυσσεας",
                           "Ơn",    "ƯA",        "Ə",    "ẞ"};
    const int word_count = sizeof(words) / sizeof(words[0]);
    // Characters LIKE reads in its own way: a four-byte emoji, a lone
    // continuation byte and an overlong 'A' (both read as U+FFFD).
    const char *odd[] = {"\xF0\x9F\x8E\xB5 tune", "bad \x80 byte", "over\xC1\x81long", "\xEF\xBF\xBD real"};
    sqlite3 *db = open_db();
    exec(db, kSchema);
    exec(db, "BEGIN;");
    for (int i = 0; i < 600; i++) {
        std::string title = std::string(words[i % word_count]) + " " + words[(i / 3) % word_count];
        std::string artist = words[(i * 7) % word_count];
        std::string album = std::string(words[(i * 11) % word_count]) + std::to_string(i % 10);
        insert(db, title.c_str(), artist.c_str(), album.c_str());
    }
    for (const char *text : odd)
        insert(db, text, "Odd", "Odd");
    exec(db, "COMMIT;");
    ASSERT_TRUE(open_search());
    auto build_short_term_index = [&] {
        exec(db, "BEGIN;");
        EXPECT_TRUE(short_term_index_build(db));
        exec(db, "COMMIT;");
        EXPECT_TRUE(short_term_index_is_current(db));
    };
    build_short_term_index();
    compare_with_plain_query(db, "index built");
    exec(db, "BEGIN;");
    for (int i = 0; i < 200; i++)
        insert(db, ("later " + std::string(words[i % word_count])).c_str(), words[(i * 3) % word_count], "Later");
    exec(db, "DELETE FROM metadata WHERE rowid % 17 = 0;");
    exec(db, "UPDATE metadata SET title = 'changed love' WHERE rowid % 13 = 0;");
    exec(db, "COMMIT;");
    EXPECT_FALSE(short_term_index_is_current(db));
    compare_with_plain_query(db, "index stale");
    build_short_term_index();
    compare_with_plain_query(db, "index rebuilt");
    sqlite3_close(db);
    EXPECT_TRUE(log_lines.empty()) << log_lines[0];
}

void LibrarySearchTest::compare_with_plain_query(sqlite3 *db, const char *phase) {
    SCOPED_TRACE(phase);
    const char *texts[] = {"love",
                           "LOVE",
                           "ove",
                           "lov",
                           "lo",
                           "l",
                           "Été",
                           "ÉTÉ",
                           "été",
                           "straße",
                           "STRASSE",
                           "strasse",
                           "音楽",
                           "楽",
                           "ωμέγα",
                           "ΩΜΈΓΑ",
                           "μέγ",
                           "a\"b",
                           "\"",
                           "it's",
                           "'s ",
                           "100%",
                           "100",
                           "0%",
                           "x_y",
                           "x_",
                           "_y",
                           "abc",
                           "bcd",
                           "abcd",
                           "abc%cd",
                           "lov%ght",
                           "%",
                           "%%",
                           "_",
                           "___",
                           "love_",
                           "night",
                           "NIGHTF",
                           "ghtfa",
                           "de",
                           "later",
                           "later love",
                           "changed",
                           "hanged lo",
                           "e Été",
                           "zzz",
                           "Love Love",
                           "ove l",
                           "ght%all",
                           "Late_ L",
                           "o",
                           "O",
                           "ß",
                           "é",
                           "É",
                           "楽",
                           "音",
                           "Ω",
                           "ω",
                           "\xF0\x9F\x8E\xB5",
                           "\xEF\xBF\xBD",
                           "a",
                           "ng",
                           "NG",
                           "n%t",
                           "t_n",
                           "1",
                           "0",
                           "d_",
                           "q",
                           "qq",
                           "'",
                           "_\"",
                           "%e%",
                           "e_e",
                           "l%l%e",
                           "θάλασσα",
                           "Θάλασσα",
                           "ΘΆΛΑΣΣΑ",
                           "θα",
                           "Θ",
                           "SØREN",
                           "søren",
                           "Ø",
                           "ø",
                           "sø",
                           "ветер",
                           "ВЕТЕР",
                           "Ве",
                           "ё",
                           "ЁЛКА",
                           "σ",
                           "ς",
                           "ǆ",
                           "ǅ",
                           "ΣΕΑΣ",
                           "σεας",
                           "ΑΣ",
                           "ơ",
                           "ƯA",
                           "ə",
                           "ß",
                           "ẞ"};
    // The final match on its own: the library's LIKE over the whole table.
    ASSERT_TRUE(text_match_register(db));
    sqlite3_stmt *plain = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db,
                                            "SELECT title FROM metadata WHERE title LIKE ?1 OR artist LIKE ?1 OR "
                                            "album LIKE ?1 LIMIT ?2;",
                                            -1, &plain, nullptr));
    for (int limit : {300, 7, -1}) {
        g_library_search->row_limit = limit;
        for (const char *text : texts) {
            SCOPED_TRACE(std::string(text) + " limit " + std::to_string(limit));
            std::string pattern = std::string("%") + text + "%";
            sqlite3_reset(plain);
            sqlite3_bind_text(plain, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(plain, 2, limit);
            std::vector<std::string> expected;
            while (sqlite3_step(plain) == SQLITE_ROW)
                expected.push_back((const char *)sqlite3_column_text(plain, 0));
            EXPECT_EQ(!expected.empty(), library_search_query(text));
            EXPECT_EQ(expected, titles());
        }
    }
    sqlite3_finalize(plain);
}

TEST_F(LibrarySearchTest, ResultHoldsEveryColumn) {
    sqlite3 *db = open_db();
    exec(db, kSchema);
    insert(db, u8"Título", "Artist", "Album", 215.25, INT64_C(5000000000));
    sqlite3_close(db);
    ASSERT_TRUE(open_search());
    ASSERT_TRUE(library_search_query(u8"í"));
    ASSERT_EQ(1, g_library_search->results.count);
    const SearchResult *r = g_library_search->results.items[0];
    EXPECT_STREQ("MP3", r->type);
    EXPECT_STREQ(u8"Título", r->title);
    EXPECT_STREQ("Artist", r->artist);
    EXPECT_STREQ("Album", r->album);
    EXPECT_DOUBLE_EQ(215.25, r->length);
    EXPECT_STREQ("Pop", r->genre);
    EXPECT_DOUBLE_EQ(48000.0, r->samplerate);
    EXPECT_STREQ("a.mp3", r->file_name);
    EXPECT_STREQ("C:\\Music\\a.mp3", r->file_path);
    EXPECT_STREQ(".mp3", r->file_ext);
    EXPECT_EQ(INT64_C(5000000000), r->file_size);
    EXPECT_STREQ("note", r->comment);
}

TEST_F(LibrarySearchTest, RowLimitFromPreferences) {
    const int total = kRowCount + 310;
    make_library(310);
    struct Case {
        const char *name;
        const char *json; // null: no preference tree at all
        int expected;
    } cases[] = {
        {"no preferences", nullptr, 300},
        {"key missing", "{\"other\": 5}", 300},
        {"set", "{\"database_search_query_limit\": 7}", 7},
        {"zero gives none", "{\"database_search_query_limit\": 0}", 0},
        {"negative gives all", "{\"database_search_query_limit\": -1}", total},
        {"fraction dropped", "{\"database_search_query_limit\": 12.9}", 12},
        {"string gives default", "{\"database_search_query_limit\": \"20\"}", 300},
        {"boolean gives default", "{\"database_search_query_limit\": true}", 300},
        {"first of two decides", "{\"database_search_query_limit\": 3, \"database_search_query_limit\": 9}", 3},
        {"huge saturates", "{\"database_search_query_limit\": 1e12}", total},
        {"root not an object", "[1, 2]", 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_preferences(c.json);
        ASSERT_TRUE(open_search());
        EXPECT_EQ(c.expected > 0, library_search_query("%"));
        EXPECT_EQ(c.expected, g_library_search->results.count);
    }
}

TEST_F(LibrarySearchTest, EachQueryReplacesTheLastResults) {
    make_library();
    ASSERT_TRUE(open_search());
    ASSERT_TRUE(library_search_query("%"));
    ASSERT_EQ(kRowCount, g_library_search->results.count);
    EXPECT_FALSE(library_search_query("zzz"));
    EXPECT_EQ(0, g_library_search->results.count);
    ASSERT_TRUE(library_search_query("Plain"));
    EXPECT_EQ(std::vector<std::string>{"Plain"}, titles());
    // The list keeps its storage for the next query; destroy frees it all.
    search_results_clear(&g_library_search->results);
    EXPECT_EQ(0, g_library_search->results.count);
    search_results_clear(&g_library_search->results);
    search_result_free(nullptr);
}

TEST_F(LibrarySearchTest, MissingDatabaseFileIsCreatedEmpty) {
    ASSERT_TRUE(open_search());
    EXPECT_EQ(1, g_library_search->open);
    EXPECT_EQ(db_path(), utf8_string_get(&g_library_search->db_path));
    EXPECT_FALSE(library_search_query(""));
    EXPECT_EQ(0, g_library_search->results.count);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(to_wide(db_path()).c_str()));
    // The table it made is the library's own: rows added through another
    // connection are found.
    sqlite3 *db = open_db();
    insert(db, "Later", "A", "B");
    sqlite3_close(db);
    EXPECT_TRUE(library_search_query("Later"));
}

TEST_F(LibrarySearchTest, MissingFolderFailsOpenAndQueriesStayEmpty) {
    utf8_string_set(&g_data_folder, (folder_ + "missing\\").c_str());
    EXPECT_FALSE(open_search());
    EXPECT_EQ(0, g_library_search->open);
    EXPECT_EQ(nullptr, g_library_search->db);
    EXPECT_FALSE(library_search_query("a"));
    EXPECT_EQ(0, g_library_search->results.count);
    EXPECT_EQ(nullptr, g_library_search->stmt);
    // Each of the four binds failed on the missing statement and said so.
    EXPECT_EQ(4, count_log("cannot bind value "));
}

TEST_F(LibrarySearchTest, FileThatIsNotADatabaseFailsOpen) {
    HANDLE file = CreateFileW(to_wide(db_path()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    std::string junk(4096, 'x');
    DWORD written = 0;
    WriteFile(file, junk.data(), (DWORD)junk.size(), &written, nullptr);
    CloseHandle(file);
    EXPECT_FALSE(open_search());
    EXPECT_EQ(nullptr, g_library_search->db);
    EXPECT_EQ(1, count_log("cannot execute SQL command ("));
    EXPECT_FALSE(library_search_query("x"));
    EXPECT_EQ(0, g_library_search->results.count);
}

TEST_F(LibrarySearchTest, TableDroppedAfterOpenGivesNoRows) {
    make_library();
    ASSERT_TRUE(open_search());
    ASSERT_TRUE(library_search_query("%"));
    sqlite3 *db = open_db();
    exec(db, "DROP TABLE metadata;");
    sqlite3_close(db);
    EXPECT_FALSE(library_search_query("%"));
    EXPECT_EQ(0, g_library_search->results.count);
    EXPECT_EQ(nullptr, g_library_search->stmt);
}

TEST_F(LibrarySearchTest, TableOfAnotherShapeGivesEmptyFields) {
    // An older or foreign table: fewer columns, NULL values. The query still
    // works; what the row lacks reads as empty text and zero.
    sqlite3 *db = open_db();
    exec(db, "CREATE TABLE metadata (title TEXT, artist TEXT, album TEXT);");
    exec(db, "INSERT INTO metadata VALUES ('Odd', NULL, NULL);");
    sqlite3_close(db);
    ASSERT_TRUE(open_search());
    ASSERT_TRUE(library_search_query("Odd"));
    ASSERT_EQ(1, g_library_search->results.count);
    const SearchResult *r = g_library_search->results.items[0];
    // Columns are taken by position, so the foreign title lands in type.
    EXPECT_STREQ("Odd", r->type);
    EXPECT_STREQ("", r->title);
    EXPECT_STREQ("", r->album);
    EXPECT_STREQ("", r->comment);
    EXPECT_DOUBLE_EQ(0.0, r->length);
    EXPECT_EQ(0, r->file_size);
}

TEST_F(LibrarySearchTest, WriterHoldingTheFileDoesNotStopTheSearch) {
    // Another connection in the middle of a write transaction (a scan before
    // its COMMIT): the search reads the committed rows without waiting.
    make_library();
    ASSERT_TRUE(open_search());
    sqlite3 *db = open_db();
    exec(db, "BEGIN EXCLUSIVE;");
    exec(db, "DELETE FROM metadata;");
    EXPECT_TRUE(library_search_query("%"));
    EXPECT_EQ(kRowCount, g_library_search->results.count);
    exec(db, "COMMIT;");
    sqlite3_close(db);
    EXPECT_FALSE(library_search_query("%"));
}

TEST(LibrarySearchLifetime, WithoutAnInstanceNothingHappens) {
    ASSERT_EQ(nullptr, g_library_search);
    EXPECT_FALSE(library_search_open());
    EXPECT_FALSE(library_search_query("a"));
    // Destroying a record that was never opened is safe.
    LibrarySearch s;
    library_search_construct(&s);
    library_search_destroy(&s);
}

} // namespace
