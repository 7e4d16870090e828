/*
 * Tests a sorted key/value array that is built with compare, key-copy, key-free and value-free
 * callbacks. Those callbacks are plain functions, so they record every allocation in the Ledger
 * reached through g_ledger. The fixture sets g_ledger before construction; TearDown destroys the
 * array and then requires that no key or value is left live and that nothing was freed twice or
 * freed without being handed out.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "toolkit/base/sorted_array.h"

namespace {

// Every heap block the callbacks hand out or take back, so that a test sees a
// leak (left over at the end) or a double free (freeing what is not live).
struct Ledger {
    std::set<void *> live_keys, live_values;
    int key_copies = 0, key_frees = 0, value_frees = 0, bad_frees = 0;
};
// This points at the running fixture's ledger and is null between tests.
Ledger *g_ledger;

void *counting_copy(const void *key) {
    void *copy = sorted_array_copy_string(key);
    g_ledger->live_keys.insert(copy);
    g_ledger->key_copies++;
    return copy;
}

void counting_free_key(void *key) {
    // erase returns 0 for a pointer that is not live, which counts as a bad free.
    if (!g_ledger->live_keys.erase(key))
        g_ledger->bad_frees++;
    g_ledger->key_frees++;
    sorted_array_free_string(key);
}

void counting_free_value(void *value) {
    if (!g_ledger->live_values.erase(value))
        g_ledger->bad_frees++;
    g_ledger->value_frees++;
    free(value);
}

void *new_value(int number) {
    int *value = (int *)malloc(sizeof(int));
    *value = number;
    g_ledger->live_values.insert(value);
    return value;
}

// -1 marks a missing key, since the tests store no negative numbers.
int value_of(const SortedArray &array, const char *key) {
    int *value = (int *)sorted_array_get(&array, key, nullptr);
    return value ? *value : -1;
}

class SortedArrayTest : public ::testing::Test {
protected:
    Ledger ledger;
    SortedArray array;
    void SetUp() override {
        g_ledger = &ledger;
        sorted_array_construct(&array, sorted_array_compare_strings, counting_copy, counting_free_key,
                               counting_free_value);
    }
    void TearDown() override {
        sorted_array_destroy(&array);
        EXPECT_TRUE(ledger.live_keys.empty()) << "leaked keys";
        EXPECT_TRUE(ledger.live_values.empty()) << "leaked values";
        EXPECT_EQ(ledger.bad_frees, 0);
        g_ledger = nullptr;
    }
    void expect_order(const std::vector<std::string> &keys) {
        ASSERT_EQ(array.count, (int)keys.size());
        for (int i = 0; i < array.count; i++) {
            SCOPED_TRACE(keys[i]);
            EXPECT_STREQ((const char *)array.pairs[i].key, keys[i].c_str());
        }
    }
};

// The expected order is plain byte order: the empty string first, a prefix before its extensions
// ("a" < "a.dll"), 'B' (0x42) before 'a' (0x61), and 0xC3 after all ASCII. The comparison is
// case-sensitive, so "A.dll" is absent.
TEST_F(SortedArrayTest, KeepsByteOrderWhateverTheInsertOrder) {
    // Byte order: upper case before lower case, UTF-8 lead bytes after ASCII.
    const char *keys[] = {"b.dll", "\xC3\xA9.dll", "a.dll", "B.dll", "ab", "a", ""};
    for (int i = 0; i < 7; i++)
        ASSERT_TRUE(sorted_array_insert(&array, keys[i], new_value(i)));
    expect_order({"", "B.dll", "a", "a.dll", "ab", "b.dll", "\xC3\xA9.dll"});
    EXPECT_EQ(ledger.key_copies, 7);
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(value_of(array, keys[i]), i);
        EXPECT_GE(sorted_array_find(&array, keys[i]), 0);
    }
    EXPECT_EQ(sorted_array_find(&array, "A.dll"), -1);
    int missing = 0;
    // For a missing key, get returns the default pointer passed as its third argument.
    EXPECT_EQ(sorted_array_get(&array, "c.dll", &missing), &missing);
}

TEST_F(SortedArrayTest, KeyIsCopiedNotBorrowed) {
    char key[] = "VORN_GetAudioSystem";
    ASSERT_TRUE(sorted_array_insert(&array, key, new_value(1)));
    key[0] = 'X';
    EXPECT_EQ(value_of(array, "VORN_GetAudioSystem"), 1);
    EXPECT_EQ(sorted_array_find(&array, key), -1);
}

// Replacing keeps the stored key, so there is one copy, and frees the old value through the
// callback. If the same pointer were freed, the array would keep a dangling value and TearDown
// would count a bad free.
TEST_F(SortedArrayTest, ReplaceFreesTheOldValueOnceAndKeepsTheKey) {
    ASSERT_TRUE(sorted_array_insert(&array, "name", new_value(1)));
    void *second = new_value(2);
    ASSERT_TRUE(sorted_array_insert(&array, "name", second));
    EXPECT_EQ(array.count, 1);
    EXPECT_EQ(ledger.key_copies, 1);
    EXPECT_EQ(ledger.value_frees, 1);
    EXPECT_EQ(value_of(array, "name"), 2);
    // The same pointer again: nothing is freed.
    ASSERT_TRUE(sorted_array_insert(&array, "name", second));
    EXPECT_EQ(ledger.value_frees, 1);
    EXPECT_EQ(value_of(array, "name"), 2);
}

TEST_F(SortedArrayTest, RemoveFreesKeyAndValue) {
    for (const char *key : {"a", "b", "c", "d"})
        ASSERT_TRUE(sorted_array_insert(&array, key, new_value(key[0])));
    EXPECT_TRUE(sorted_array_remove(&array, "b"));
    EXPECT_FALSE(sorted_array_remove(&array, "b"));
    EXPECT_FALSE(sorted_array_remove(&array, "zz"));
    expect_order({"a", "c", "d"});
    EXPECT_EQ(ledger.key_frees, 1);
    EXPECT_EQ(ledger.value_frees, 1);
    // remove_at(2) drops "d" from a, c, d, and indexes 5 and -1 lie outside 0..count-1.
    sorted_array_remove_at(&array, 2);
    sorted_array_remove_at(&array, 5); // out of range: ignored
    sorted_array_remove_at(&array, -1);
    expect_order({"a", "c"});
    EXPECT_EQ(ledger.key_frees, 2);
}

TEST_F(SortedArrayTest, ClearEmptiesAndTheArrayStaysUsable) {
    for (int i = 0; i < 100; i++)
        ASSERT_TRUE(sorted_array_insert(&array, std::to_string(i).c_str(), new_value(i)));
    // Clear frees each key and value but leaves the array ready for inserts; TearDown later
    // destroys it once more.
    sorted_array_clear(&array);
    EXPECT_EQ(array.count, 0);
    EXPECT_TRUE(ledger.live_keys.empty());
    EXPECT_TRUE(ledger.live_values.empty());
    EXPECT_EQ(sorted_array_find(&array, "5"), -1);
    sorted_array_clear(&array);
    ASSERT_TRUE(sorted_array_insert(&array, "again", new_value(9)));
    EXPECT_EQ(value_of(array, "again"), 9);
    // TearDown's destroy frees the rest; destroying twice is harmless.
    sorted_array_destroy(&array);
    sorted_array_destroy(&array);
}

// Random inserts, replacements and removals against std::map as the model.
TEST_F(SortedArrayTest, MatchesAModelUnderRandomOperations) {
    // A fixed seed makes the 5000 steps over 300 keys repeatable, with about a third of them
    // removals.
    std::mt19937 random(12345);
    std::map<std::string, int> model;
    for (int step = 0; step < 5000; step++) {
        std::string key = "k" + std::to_string(random() % 300);
        if (random() % 3 == 0) {
            EXPECT_EQ(sorted_array_remove(&array, key.c_str()), model.erase(key) == 1);
        } else {
            ASSERT_TRUE(sorted_array_insert(&array, key.c_str(), new_value(step)));
            model[key] = step;
        }
    }
    ASSERT_EQ(array.count, (int)model.size());
    int i = 0;
    for (const auto &entry : model) {
        SCOPED_TRACE(entry.first);
        EXPECT_STREQ((const char *)array.pairs[i].key, entry.first.c_str());
        EXPECT_EQ(*(int *)array.pairs[i].value, entry.second);
        i++;
    }
    // Replacements copy no key, so copies minus frees must equal the live entries.
    EXPECT_EQ(ledger.key_copies - ledger.key_frees, (int)model.size());
}

// With null callbacks, keys and values are stored as given and nothing is freed. The static array
// makes address order match index order, so after items[2] is removed, items[3] moves to index 2.
// Destroy leaves pairs null.
TEST(SortedArrayPointers, AddressOrderWithoutCopiesOrFrees) {
    SortedArray array;
    sorted_array_construct(&array, sorted_array_compare_pointers, nullptr, nullptr, nullptr);
    static char items[5];
    const int order[] = {3, 0, 4, 1, 2};
    for (int i : order)
        ASSERT_TRUE(sorted_array_insert(&array, &items[i], &items[i]));
    ASSERT_EQ(array.count, 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(array.pairs[i].key, &items[i]);
        EXPECT_EQ(sorted_array_get(&array, &items[i], nullptr), &items[i]);
    }
    EXPECT_TRUE(sorted_array_remove(&array, &items[2]));
    EXPECT_EQ(sorted_array_find(&array, &items[2]), -1);
    EXPECT_EQ(sorted_array_find(&array, &items[3]), 2);
    sorted_array_destroy(&array);
    EXPECT_EQ(array.pairs, nullptr);
}

} // namespace
