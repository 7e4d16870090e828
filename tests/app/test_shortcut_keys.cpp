// The keyboard translator on a main-window record without a window or an
// engine: which messages are consumed, and what the selection rows, the
// auto-repeat and mouse-capture rules and the hold key-ups do. The real
// window and real key events are driven by program_driver.py.
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/program_entry.h"
#include "app/shortcut_keys.h"
#include "app/track_panel.h"

namespace {

// The handle the fake GetCapture reports; null means no window has the mouse captured.
HWND s_capture = nullptr;

HWND WINAPI fake_get_capture() {
    return s_capture;
}

// Each test gets a main-window record with 4 deck panels (indexes 0–3) and 8 sampler panels (0–7),
// but no real window and no engine.
struct ShortcutKeysTest : ::testing::Test {
    MainWindow window;

    void SetUp() override {
        main_window_construct(&window);
        for (int i = 0; i < 4; i++)
            add_panel(&window.deck_panels, true, i);
        for (int i = 0; i < 8; i++)
            add_panel(&window.sampler_panels, false, i);
        // TearDown puts the real call back through shortcut_calls_restore.
        g_shortcut_calls.get_capture = fake_get_capture;
        s_capture = nullptr;
    }
    void TearDown() override {
        main_window_destroy(&window);
        shortcut_calls_restore();
    }
    static void add_panel(TrackPanelList *list, bool is_deck, int index) {
        if (list->count == list->capacity) {
            // Capacity starts at 8 and then doubles; realloc of a null pointer acts as malloc.
            list->capacity = list->capacity ? list->capacity * 2 : 8;
            list->items = (TrackPanel **)realloc(list->items, sizeof(TrackPanel *) * (size_t)list->capacity);
        }
        list->items[list->count++] = track_panel_construct(is_deck, index);
    }
    // An lparam of 1 is a repeat count of 1 with bit 30 clear: a first press, not an auto-repeat.
    int press(UINT message, WPARAM key, int modifiers, LPARAM lparam = 1) {
        MSG msg = {};
        msg.message = message;
        msg.wParam = key;
        msg.lParam = lparam;
        return main_window_shortcut(&window, &msg, modifiers);
    }
};

// Bit 30 of a key message's lparam is the key's previous state; set means it was already down.
constexpr LPARAM kRepeat = (1 << 30) | 1; // key already down: an auto-repeat

struct Row {
    const char *name;
    UINT message;
    WPARAM key;
    int modifiers;
    LPARAM lparam;
    int consumed;
};

// consumed is the value main_window_shortcut must return: 1 means the message is swallowed, 0
// means it passes on.
TEST_F(ShortcutKeysTest, WhichMessagesAreConsumed) {
    const Row rows[] = {
        {"F1 selects", WM_KEYDOWN, VK_F1, 0, 1, 1},
        {"F10 arrives as a system key", WM_SYSKEYDOWN, VK_F10, 0, 1, 1},
        {"even repeat count", WM_KEYDOWN, VK_F3, 0, 2, 0},
        {"Alt+F4 matches no row", WM_SYSKEYDOWN, VK_F4, SHORTCUT_ALT, 1, 0},
        {"Esc never reaches the dialog", WM_KEYDOWN, VK_ESCAPE, 0, 1, 1},
        {"Shift+F10 loads", WM_SYSKEYDOWN, VK_F10, SHORTCUT_SHIFT, 1, 1},
        {"Ctrl+Shift+F1 matches no row", WM_KEYDOWN, VK_F1, SHORTCUT_CTRL | SHORTCUT_SHIFT, 1, 0},
        {"R without a sampler", WM_KEYDOWN, 'R', 0, 1, 1},
        {"Ctrl+Shift+R", WM_KEYDOWN, 'R', SHORTCUT_CTRL | SHORTCUT_SHIFT, 1, 1},
        {"Alt+R", WM_KEYDOWN, 'R', SHORTCUT_ALT, 1, 0},
        {"Space repeat is swallowed", WM_KEYDOWN, VK_SPACE, 0, kRepeat, 1},
        {"Ctrl+R repeat is swallowed", WM_KEYDOWN, 'R', SHORTCUT_CTRL, kRepeat, 1},
        {"X up", WM_KEYUP, 'X', 0, 1, 1},
        {"Shift+Z up", WM_KEYUP, 'Z', SHORTCUT_SHIFT, 1, 1},
        {"Ctrl+X up without a hold", WM_KEYUP, 'X', SHORTCUT_CTRL, 1, 0},
        {"Q up", WM_KEYUP, 'Q', 0, 1, 0},
        {"a character message", WM_CHAR, 'x', 0, 1, 0},
        {"plain A", WM_KEYDOWN, 'A', 0, 1, 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.consumed, press(row.message, row.key, row.modifiers, row.lparam)) << row.name;
}

TEST_F(ShortcutKeysTest, FunctionKeysSelectAndEscapeClears) {
    // F3 selects deck index 2, so F1 to F4 map to decks 0 to 3. F10 selects sampler index 5,
    // consistent with F5 being sampler index 0.
    press(WM_KEYDOWN, VK_F3, 0);
    EXPECT_EQ(1, window.selection_active);
    EXPECT_EQ(1, window.selected_is_deck);
    EXPECT_EQ(2, window.selected_index);
    press(WM_SYSKEYDOWN, VK_F10, 0);
    EXPECT_EQ(0, window.selected_is_deck);
    EXPECT_EQ(5, window.selected_index);
    press(WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(0, window.selection_active);
    EXPECT_EQ(5, window.selected_index); // the other fields keep their values
}

TEST_F(ShortcutKeysTest, MouseCaptureSwallowsEveryShortcut) {
    // Any non-null handle counts as a capture.
    s_capture = (HWND)(INT_PTR)1;
    // F2 is consumed yet the selection stays off, while a key that is no shortcut still passes
    // through.
    EXPECT_EQ(1, press(WM_KEYDOWN, VK_F2, 0));
    EXPECT_EQ(0, window.selection_active);
    EXPECT_EQ(0, press(WM_KEYDOWN, 'A', 0));
}

TEST_F(ShortcutKeysTest, HoldKeyUpReleasesTheHeldSlotWithAnyModifiers) {
    // A hold that the engine took on deck 2 with X.
    window.held = {1, 1, 1, 'X'};
    press(WM_KEYDOWN, VK_F5, 0); // the selection moves to sampler 1
    // Z is not the held key, so its key-up is consumed but the hold stays.
    EXPECT_EQ(1, press(WM_KEYUP, 'Z', 0));
    EXPECT_EQ(1, window.held.active) << "the other hold key released it";
    // The held key X releases the hold even with Ctrl down.
    EXPECT_EQ(1, press(WM_KEYUP, 'X', SHORTCUT_CTRL));
    EXPECT_EQ(0, window.held.active);
}

TEST_F(ShortcutKeysTest, LosingTheActivationEndsTheHold) {
    window.held = {1, 0, 3, 'Z'};
    // Deactivation clears the hold whatever key took it.
    main_on_deactivate(&window);
    EXPECT_EQ(0, window.held.active);
}

TEST(RepeatCount, IncrementFromAnyValue) {
    // Negative and zero counts both step to 1.
    EXPECT_EQ(1, repeat_after_increment(-1));
    EXPECT_EQ(1, repeat_after_increment(0));
    int repeat = 0;
    for (int i = 0; i < 120; i++)
        repeat = repeat_after_increment(repeat);
    // 120 increments from 0 end at 99, so the count stops at 99.
    EXPECT_EQ(99, repeat);
}

} // namespace
