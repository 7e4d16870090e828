// Tests of the toolkit's two small containers: the owned string list and the
// intrusive buffer list.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "toolkit/base/buffer_list.h"
#include "toolkit/base/string_list.h"

namespace {

// Copies each item into a std::string, so the lists compare by value.
std::vector<std::string> items_of(const StringList *list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->count; i++)
        items.push_back(list->items[i]);
    return items;
}

TEST(StringList, KeepsOwnCopiesInOrder) {
    StringList *list = string_list_create();
    ASSERT_NE(list, nullptr);
    char text[16];
    // Past the first growth, with a text the caller changes afterwards.
    std::vector<std::string> expected;
    for (int i = 0; i < 20; i++) {
        snprintf(text, sizeof text, "item %d", i);
        ASSERT_TRUE(string_list_append_copy(list, text));
        expected.push_back(text);
        // Overwriting the buffer after each append shows the list kept its own copy, because the
        // expected texts still match.
        strcpy(text, "changed");
    }
    EXPECT_EQ(items_of(list), expected);
    string_list_free(list);
    // A null list is accepted by the free call.
    string_list_free(nullptr);
}

TEST(StringList, InPlaceListEmptiesAndServesAgain) {
    StringList list;
    string_list_construct(&list);
    EXPECT_EQ(list.count, 0);
    ASSERT_TRUE(string_list_append_copy(&list, "a"));
    // An empty string is kept as an item of its own.
    ASSERT_TRUE(string_list_append_copy(&list, ""));
    EXPECT_EQ(items_of(&list), (std::vector<std::string>{"a", ""}));
    // Destroying the list resets the count and the storage pointer, so the same struct can take
    // appends again without being constructed anew.
    string_list_destroy(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.items, nullptr);
    ASSERT_TRUE(string_list_append_copy(&list, "b"));
    EXPECT_EQ(items_of(&list), (std::vector<std::string>{"b"}));
    string_list_destroy(&list);
}

// The links live inside the item; the list only points at the first and last items.
struct Item {
    int id;
    Item *prev;
    Item *next;
};

// The ids from first to last, checked against the walk from last to first.
std::vector<int> ids_of(const BufferList<Item> *list) {
    std::vector<int> forward, backward;
    for (Item *item = list->first; item; item = item->next)
        forward.push_back(item->id);
    for (Item *item = list->last; item; item = item->prev)
        backward.insert(backward.begin(), item->id);
    EXPECT_EQ(forward, backward) << "links disagree";
    EXPECT_EQ((int)forward.size(), list->count) << "count disagrees";
    return forward;
}

TEST(BufferList, StepsKeepLinksAndCount) {
    Item items[5] = {{0, nullptr, nullptr},
                     {1, nullptr, nullptr},
                     {2, nullptr, nullptr},
                     {3, nullptr, nullptr},
                     {4, nullptr, nullptr}};
    BufferList<Item> list;
    buffer_list_init(&list);
    // Removing the first item of an empty list returns null.
    EXPECT_EQ(buffer_list_remove_first(&list), nullptr);
    buffer_list_append(&list, &items[1]);
    buffer_list_append(&list, &items[2]);
    buffer_list_prepend(&list, &items[0]);
    buffer_list_append(&list, &items[3]);
    EXPECT_EQ(ids_of(&list), (std::vector<int>{0, 1, 2, 3}));

    // The removals hit each case of relinking in turn: a middle item, the tail, the head, and the
    // sole remaining item, which must empty first and last.
    struct Step {
        const char *name;
        int removed;
        std::vector<int> left;
    } steps[] = {
        {"middle", 2, {0, 1, 3}},
        {"last", 3, {0, 1}},
        {"first", 0, {1}},
        {"only", 1, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        buffer_list_remove(&list, &items[step.removed]);
        // A removed item has its own links cleared, which is what lets it be inserted again below.
        EXPECT_EQ(items[step.removed].prev, nullptr);
        EXPECT_EQ(items[step.removed].next, nullptr);
        EXPECT_EQ(ids_of(&list), step.left);
    }
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);

    // An item taken out goes back in anywhere; the oldest leaves first.
    buffer_list_prepend(&list, &items[4]);
    buffer_list_append(&list, &items[2]);
    // The prepended item is at the head, so it is the one taken first.
    EXPECT_EQ(buffer_list_remove_first(&list), &items[4]);
    EXPECT_EQ(ids_of(&list), (std::vector<int>{2}));
}

#ifndef NDEBUG
// This test only exists where debug checks are compiled in; the failed check ends the process with
// exit code 3.
TEST(BufferList, RemovingAnItemOfAnotherListFailsTheCheck) {
    // The threadsafe style runs the death test in a fresh run of the test program rather than a
    // copy of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Item mine = {1, nullptr, nullptr}, other = {2, nullptr, nullptr};
    BufferList<Item> list, other_list;
    buffer_list_init(&list);
    buffer_list_init(&other_list);
    buffer_list_append(&list, &mine);
    buffer_list_append(&other_list, &other);
    EXPECT_EXIT(buffer_list_remove(&list, &other), testing::ExitedWithCode(3), "check failed");
}
#endif

} // namespace
