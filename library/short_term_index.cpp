// The short-term index answers the searches the trigram index cannot: texts
// whose runs between wildcards are one or two characters long. Without it
// such a search reads the whole table (a missing two-letter text costs over
// 100 ms on 100,000 rows); with it, it reads one posting per run.
//
// Table metadata_grams holds one row per piece: its key and the row ids of
// metadata that hold it, ascending, as variable-length deltas (7 bits a byte,
// high bit set on every byte but the last). A piece is one character c (key
// c) or two characters c1 c2 (key c1 << 32 | c2, never below 2^32 since no
// character is 0). Characters are read as the search's LIKE reads them
// (text_match_next: SQLite's UTF-8 decoding, malformed sequences as U+FFFD,
// letters folded by case_fold). The posting of a piece is therefore exactly
// the rows where LIKE finds it, and the search's LIKE still decides.
//
// metadata_grams_state holds one row while the index matches the table, its
// value the folding the keys were made with (kShortTermIndexFormat); triggers
// on metadata empty it at any change, so an index that a later write made
// stale, or one made with an older folding, is never read. The scan rebuilds
// it before its COMMIT, and the library thread once at start when it is not
// current.
#include "library/short_term_index.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>

#include "library/debug_log.h"
#include "library/text_match.h"

// The value of metadata_grams_state.current for keys folded by case_fold;
// an index of 1 was folded for ASCII letters only, one of 2 by a table that
// left some capitals (and final sigma) unfolded, and either is rebuilt.
#define SHORT_TERM_INDEX_FORMAT "3"

const char kShortTermIndexCreateSql[] =
    "CREATE TABLE IF NOT EXISTS metadata_grams (gram INTEGER PRIMARY KEY, rowids BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS metadata_grams_state (current INTEGER);"
    "CREATE TRIGGER IF NOT EXISTS metadata_grams_stale_insert AFTER INSERT ON metadata BEGIN "
    "DELETE FROM metadata_grams_state; END;"
    "CREATE TRIGGER IF NOT EXISTS metadata_grams_stale_delete AFTER DELETE ON metadata BEGIN "
    "DELETE FROM metadata_grams_state; END;"
    "CREATE TRIGGER IF NOT EXISTS metadata_grams_stale_update AFTER UPDATE ON metadata BEGIN "
    "DELETE FROM metadata_grams_state; END;"
    // An empty table's index is complete as made; one over rows starts stale.
    "INSERT INTO metadata_grams_state (current) SELECT " SHORT_TERM_INDEX_FORMAT " WHERE NOT EXISTS "
    "(SELECT 1 FROM metadata) AND NOT EXISTS (SELECT 1 FROM metadata_grams_state);";

const char kShortTermIndexDropSql[] = "DROP TABLE IF EXISTS metadata_grams;"
                                      "DROP TABLE IF EXISTS metadata_grams_state;";

static uint64_t gram_key(uint32_t first, uint32_t second) {
    return second ? ((uint64_t)first << 32) | second : first;
}

// --- building --------------------------------------------------------------

struct Posting {
    uint64_t key;
    int64_t last_row_id; // 0: the slot is free
    unsigned char *bytes;
    int byte_count;
    int capacity;
};

// Open addressing, linear probing; capacity a power of two.
struct PostingTable {
    Posting *slots;
    int capacity;
    int count;
    bool failed; // memory ran out
};

static uint32_t posting_hash(uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return (uint32_t)key;
}

static bool posting_table_grow(PostingTable *table) {
    int capacity = table->capacity ? table->capacity * 2 : 4096;
    Posting *slots = (Posting *)calloc((size_t)capacity, sizeof(Posting));
    if (!slots)
        return false;
    for (int i = 0; i < table->capacity; i++) {
        Posting *old = &table->slots[i];
        if (!old->last_row_id)
            continue;
        uint32_t at = posting_hash(old->key) & (capacity - 1);
        while (slots[at].last_row_id)
            at = (at + 1) & (capacity - 1);
        slots[at] = *old;
    }
    free(table->slots);
    table->slots = slots;
    table->capacity = capacity;
    return true;
}

static void posting_append(Posting *posting, int64_t delta, bool *failed) {
    if (posting->capacity - posting->byte_count < 10) {
        int capacity = posting->capacity ? posting->capacity * 2 : 16;
        unsigned char *bytes = (unsigned char *)realloc(posting->bytes, (size_t)capacity);
        if (!bytes) {
            *failed = true;
            return;
        }
        posting->bytes = bytes;
        posting->capacity = capacity;
    }
    uint64_t value = (uint64_t)delta;
    while (value >= 0x80) {
        posting->bytes[posting->byte_count++] = (unsigned char)(value | 0x80);
        value >>= 7;
    }
    posting->bytes[posting->byte_count++] = (unsigned char)value;
}

// Adds row_id to key's posting once; rows arrive in ascending order.
static void posting_table_add(PostingTable *table, uint64_t key, int64_t row_id) {
    if (table->failed)
        return;
    if ((table->count + 1) * 10 > table->capacity * 7 && !posting_table_grow(table)) {
        table->failed = true;
        return;
    }
    uint32_t at = posting_hash(key) & (table->capacity - 1);
    while (table->slots[at].last_row_id && table->slots[at].key != key)
        at = (at + 1) & (table->capacity - 1);
    Posting *posting = &table->slots[at];
    if (!posting->last_row_id) {
        posting->key = key;
        table->count++;
    } else if (posting->last_row_id == row_id) {
        return;
    }
    posting_append(posting, row_id - posting->last_row_id, &table->failed);
    posting->last_row_id = row_id;
}

static void posting_table_add_text(PostingTable *table, const unsigned char *text, int64_t row_id) {
    if (!text)
        return;
    uint32_t previous = 0;
    for (uint32_t c; (c = text_match_next(&text)) != 0; previous = c) {
        posting_table_add(table, gram_key(c, 0), row_id);
        if (previous)
            posting_table_add(table, gram_key(previous, c), row_id);
    }
}

static void posting_table_destroy(PostingTable *table) {
    for (int i = 0; i < table->capacity; i++)
        free(table->slots[i].bytes);
    free(table->slots);
}

static bool short_term_index_exec(sqlite3 *db, const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    debug_log("cannot execute sql command (%s)\n", error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    return false;
}

static bool short_term_index_write(sqlite3 *db, const PostingTable *table) {
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO metadata_grams (gram, rowids) VALUES (?1, ?2);", -1, &insert, nullptr) !=
        SQLITE_OK) {
        debug_log("cannot prepare statement %s\n", sqlite3_errmsg(db));
        return false;
    }
    bool written = true;
    for (int i = 0; i < table->capacity && written; i++) {
        const Posting *posting = &table->slots[i];
        if (!posting->last_row_id)
            continue;
        sqlite3_bind_int64(insert, 1, (sqlite3_int64)posting->key);
        sqlite3_bind_blob(insert, 2, posting->bytes, posting->byte_count, SQLITE_STATIC);
        written = sqlite3_step(insert) == SQLITE_DONE;
        if (!written)
            debug_log("cannot insert statement %s\n", sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    return written;
}

bool short_term_index_build(sqlite3 *db) {
    if (!short_term_index_exec(db, kShortTermIndexCreateSql) ||
        !short_term_index_exec(db, "DELETE FROM metadata_grams_state; DELETE FROM metadata_grams;"))
        return false;
    sqlite3_stmt *rows = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rowid, title, artist, album FROM metadata ORDER BY rowid;", -1, &rows,
                           nullptr) != SQLITE_OK) {
        debug_log("cannot prepare statement %s\n", sqlite3_errmsg(db));
        return false;
    }
    PostingTable table = {nullptr, 0, 0, false};
    int rc;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW && !table.failed) {
        int64_t row_id = sqlite3_column_int64(rows, 0);
        for (int column = 1; column <= 3; column++)
            posting_table_add_text(&table, sqlite3_column_text(rows, column), row_id);
    }
    sqlite3_finalize(rows);
    bool built =
        (rc == SQLITE_DONE || rc == SQLITE_ROW) && !table.failed && short_term_index_write(db, &table) &&
        short_term_index_exec(db, "INSERT INTO metadata_grams_state (current) VALUES (" SHORT_TERM_INDEX_FORMAT ");");
    if (!built)
        debug_log("cannot build the short-term index\n");
    posting_table_destroy(&table);
    return built;
}

bool short_term_index_is_current(sqlite3 *db) {
    sqlite3_stmt *stmt = nullptr;
    bool current =
        sqlite3_prepare_v2(db, "SELECT 1 FROM metadata_grams_state WHERE current = " SHORT_TERM_INDEX_FORMAT ";", -1,
                           &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    return current;
}

// --- searching -------------------------------------------------------------

void row_id_list_destroy(RowIdList *list) {
    free(list->items);
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
}

static bool row_id_list_push(RowIdList *list, int64_t row_id) {
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 256;
        int64_t *items = (int64_t *)realloc(list->items, sizeof(int64_t) * (size_t)capacity);
        if (!items)
            return false;
        list->items = items;
        list->capacity = capacity;
    }
    list->items[list->count++] = row_id;
    return true;
}

// The keys of text's runs: false when a run is longer than two characters,
// there is none, or there are more than fit.
static bool short_term_runs(const char *text, uint64_t *keys, int *key_count, int capacity) {
    const unsigned char *p = (const unsigned char *)text;
    uint32_t run[3];
    int length = 0;
    *key_count = 0;
    for (;;) {
        uint32_t c = text_match_next(&p);
        if (c != 0 && c != '%' && c != '_') {
            if (length == 2)
                return false;
            run[length++] = c;
            continue;
        }
        if (length > 0) {
            if (*key_count == capacity)
                return false;
            keys[(*key_count)++] = gram_key(run[0], length == 2 ? run[1] : 0);
            length = 0;
        }
        if (c == 0)
            return *key_count > 0;
    }
}

// Replaces out with the rows of key's posting that are also in out (all of
// them when first). False when memory ran out.
static bool short_term_intersect(sqlite3_stmt *lookup, uint64_t key, bool first, RowIdList *out) {
    sqlite3_bind_int64(lookup, 1, (sqlite3_int64)key);
    RowIdList kept = {nullptr, 0, 0};
    bool ok = true;
    if (sqlite3_step(lookup) == SQLITE_ROW) {
        const unsigned char *bytes = (const unsigned char *)sqlite3_column_blob(lookup, 0);
        int byte_count = sqlite3_column_bytes(lookup, 0);
        int64_t row_id = 0;
        int other = 0;
        for (int i = 0; i < byte_count && ok;) {
            uint64_t delta = 0;
            for (int shift = 0; i < byte_count; shift += 7) {
                unsigned char b = bytes[i++];
                delta |= (uint64_t)(b & 0x7F) << shift;
                if (!(b & 0x80))
                    break;
            }
            row_id += (int64_t)delta;
            if (!first) {
                while (other < out->count && out->items[other] < row_id)
                    other++;
                if (other == out->count)
                    break;
                if (out->items[other] != row_id)
                    continue;
            }
            ok = row_id_list_push(&kept, row_id);
        }
    }
    sqlite3_reset(lookup);
    row_id_list_destroy(out);
    *out = kept;
    return ok;
}

bool short_term_index_candidates(sqlite3 *db, const char *text, RowIdList *out) {
    row_id_list_destroy(out);
    uint64_t keys[64];
    int key_count = 0;
    if (!db || !text || !short_term_runs(text, keys, &key_count, 64) || !short_term_index_is_current(db))
        return false;
    sqlite3_stmt *lookup = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rowids FROM metadata_grams WHERE gram = ?1;", -1, &lookup, nullptr) != SQLITE_OK)
        return false;
    bool ok = true;
    for (int i = 0; i < key_count && ok; i++) {
        ok = short_term_intersect(lookup, keys[i], i == 0, out);
        if (out->count == 0)
            break;
    }
    sqlite3_finalize(lookup);
    if (!ok)
        row_id_list_destroy(out);
    return ok;
}

// Bytes of key's posting, which grow with the rows that hold it; 0 when no
// row does.
static int64_t short_term_posting_bytes(sqlite3_stmt *lookup, uint64_t key) {
    sqlite3_bind_int64(lookup, 1, (sqlite3_int64)key);
    int64_t byte_count = sqlite3_step(lookup) == SQLITE_ROW ? sqlite3_column_int64(lookup, 0) : 0;
    sqlite3_reset(lookup);
    return byte_count;
}

int short_term_index_rarest_trigrams(sqlite3 *db, const char *run, int byte_count, TextPiece *pieces, int capacity) {
    // The first kMaxCharacters characters are enough: any of the run's
    // trigrams offers every row the run can match.
    enum {
        kMaxCharacters = 128
    };
    int starts[kMaxCharacters + 1];
    uint32_t characters[kMaxCharacters];
    int n = 0;
    const unsigned char *p = (const unsigned char *)run, *end = p + byte_count;
    while (p < end && n < kMaxCharacters) {
        starts[n] = (int)(p - (const unsigned char *)run);
        characters[n++] = text_match_next(&p);
    }
    starts[n] = (int)(p - (const unsigned char *)run);
    if (n < 3 || capacity <= 0 || !short_term_index_is_current(db))
        return 0;
    sqlite3_stmt *lookup = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT length(rowids) FROM metadata_grams WHERE gram = ?1;", -1, &lookup, nullptr) !=
        SQLITE_OK)
        return 0;
    int64_t pair_bytes[kMaxCharacters];
    for (int i = 0; i + 1 < n; i++)
        pair_bytes[i] = short_term_posting_bytes(lookup, gram_key(characters[i], characters[i + 1]));
    sqlite3_finalize(lookup);
    // A trigram is in no more rows than the rarer of its two pairs.
    int64_t estimate[kMaxCharacters];
    bool taken[kMaxCharacters] = {};
    for (int i = 0; i + 2 < n; i++)
        estimate[i] = pair_bytes[i] < pair_bytes[i + 1] ? pair_bytes[i] : pair_bytes[i + 1];
    // Rarest first; the others as long as they are no more than
    // kCommonFactor times as common as the rarest: such a trigram still
    // narrows the rows (two pairs can each be common where their trigram is
    // not), while a far commoner one costs a long list to read and narrows
    // little.
    const int64_t kCommonFactor = 4;
    int64_t rarest = 0;
    int count = 0;
    for (; count < capacity && count < n - 2; count++) {
        int best = -1;
        for (int i = 0; i + 2 < n; i++)
            if (!taken[i] && (best < 0 || estimate[i] < estimate[best]))
                best = i;
        if (count > 0 && estimate[best] > kCommonFactor * rarest)
            break;
        if (count == 0)
            rarest = estimate[best];
        taken[best] = true;
    }
    // Trigrams side by side become one piece, so that the index also checks
    // that they follow each other.
    int piece_count = 0;
    for (int i = 0; i + 2 < n; i++) {
        if (!taken[i])
            continue;
        int last = i;
        while (last + 3 < n && taken[last + 1])
            last++;
        pieces[piece_count].offset = starts[i];
        pieces[piece_count].byte_count = starts[last + 3] - starts[i];
        piece_count++;
        i = last;
    }
    return piece_count;
}
