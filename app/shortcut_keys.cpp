// The rows are tried in a fixed order, the first match ends the translation
// and every match consumes the message. Two mends to the plain row table:
// the toggles (Space, Ctrl+R) act on the first key-down of a press only, not
// on auto-repeats, and a Z/X hold is released on its slot, the one it began
// on, when its own key comes up whatever modifiers are down, or when the main
// window loses the activation.
#include "app/shortcut_keys.h"

#include "app/main_window.h"
#include "engine/render_system.h"
#include "engine/transport.h"
#include "app/search_window.h"
#include "resources/resource_ids.h"

// The real Win32 calls. g_shortcut_calls starts as a copy of them, and shortcut_calls_restore
// copies them back after a test has replaced entries.
static const ShortcutCalls kRealShortcutCalls = {GetKeyState, GetCapture};
ShortcutCalls g_shortcut_calls = kRealShortcutCalls;

void shortcut_calls_restore() {
    g_shortcut_calls = kRealShortcutCalls;
}

// Bit 0x8000 of GetKeyState's result means the key is down; VK_MENU is Alt. Each modifier adds its
// own bit, so Ctrl and Shift together give 3, which is the value the table's Ctrl+Shift row
// compares against.
int shortcut_modifiers() {
    int modifiers = 0;
    if (g_shortcut_calls.get_key_state(VK_CONTROL) & 0x8000)
        modifiers |= SHORTCUT_CTRL;
    if (g_shortcut_calls.get_key_state(VK_SHIFT) & 0x8000)
        modifiers |= SHORTCUT_SHIFT;
    if (g_shortcut_calls.get_key_state(VK_MENU) & 0x8000)
        modifiers |= SHORTCUT_ALT;
    return modifiers;
}

// Worked values: 5 gives 6, -1 (the forever setting) gives 1, 0 gives 1, and 99 would become 100
// and is capped back to 99.
int repeat_after_increment(int repeat) {
    if (repeat < 0)
        repeat = 0;
    repeat++;
    return repeat > 99 ? 99 : repeat;
}

static bool is_key_down(UINT message) {
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}

static bool is_key_up(UINT message) {
    return message == WM_KEYUP || message == WM_SYSKEYUP;
}

// Bit 0 of lParam: the repeat count is odd (a single press has 1).
static bool odd_count(LPARAM lparam) {
    return (lparam & 1) != 0;
}

// Bit 30 of lParam: the key was already down (an auto-repeat).
static bool first_press(LPARAM lparam) {
    return (lparam & (1 << 30)) == 0;
}

// A main window record without a handle makes these commands do nothing instead of sending to a
// null window.
static void send_command(HWND window, int id) {
    if (window)
        SendMessageA(window, WM_COMMAND, (WPARAM)id, 0);
}

// Only a sampler selection counts. The result is null when nothing is selected, when a deck is
// selected, when there is no render system, or when the index falls outside samplers.count.
static Deck *selected_sampler(MainWindow *window) {
    if (!window->selection_active || window->selected_is_deck || !g_render_system)
        return nullptr;
    int index = window->selected_index;
    if (index < 0 || index >= g_render_system->samplers.count)
        return nullptr;
    return g_render_system->samplers.items[index];
}

// What a matching row does; the table below names one per row.
enum ShortcutAction {
    ACTION_ABOUT,
    ACTION_CHANGELOG,
    ACTION_VERSION,
    ACTION_SELECT_DECK,
    ACTION_SELECT_SAMPLER,
    ACTION_CLEAR_SELECTION,
    ACTION_UNLOAD,
    ACTION_LOAD,
    ACTION_WAVEFORM_KEY,
    ACTION_REPEAT_FOREVER,
    ACTION_REPEAT_MORE,
    ACTION_REPEAT_NONE,
    ACTION_TOGGLE_DIRECTION,
    ACTION_SEARCH,
    ACTION_TOGGLE_PLAY,
    ACTION_HOLD_REVERSE,
    ACTION_HOLD_FORWARD,
    ACTION_HOLD_ALT_REVERSE,
    ACTION_HOLD_ALT_FORWARD,
    ACTION_TO_START,
    ACTION_TO_END,
    ACTION_PREFERENCES,
    ACTION_EXIT,
};

// ROW_DOWN_ODD is tested while a row is searched, so a failing key-down falls through to later
// rows and can end up unmatched. ROW_DOWN_FIRST is tested after the row is chosen, so an
// auto-repeat is still consumed.
enum RowMessage {
    ROW_DOWN_ODD,   // key-down with an odd repeat count
    ROW_DOWN,       // any key-down
    ROW_DOWN_FIRST, // the first key-down of a press (auto-repeats consumed, skipped)
};

// Modifiers must equal the pressed set exactly, so Ctrl+Shift+R never matches the Ctrl+R row.
struct ShortcutRow {
    UINT first_key, last_key; // a key range, inclusive
    int modifiers;
    RowMessage message;
    ShortcutAction action;
};

// Because modifiers match exactly, no two rows share a key and modifier set. For example, plain F3
// selects deck 3 (index 2) while Ctrl+F3 sends IDM_VERSION.
static const ShortcutRow kMainRows[] = {
    {VK_F1, VK_F1, SHORTCUT_CTRL, ROW_DOWN_ODD, ACTION_ABOUT},
    {VK_F2, VK_F2, SHORTCUT_CTRL, ROW_DOWN_ODD, ACTION_CHANGELOG},
    {VK_F3, VK_F3, SHORTCUT_CTRL, ROW_DOWN_ODD, ACTION_VERSION},
    {VK_F1, VK_F4, 0, ROW_DOWN_ODD, ACTION_SELECT_DECK},
    {VK_F5, VK_F12, 0, ROW_DOWN_ODD, ACTION_SELECT_SAMPLER},
    {VK_ESCAPE, VK_ESCAPE, 0, ROW_DOWN_ODD, ACTION_CLEAR_SELECTION},
    {VK_DELETE, VK_DELETE, 0, ROW_DOWN_ODD, ACTION_UNLOAD},
    {VK_F1, VK_F12, SHORTCUT_SHIFT, ROW_DOWN_ODD, ACTION_LOAD},
    {VK_HOME, VK_HOME, 0, ROW_DOWN_ODD, ACTION_WAVEFORM_KEY},
    {VK_END, VK_END, 0, ROW_DOWN_ODD, ACTION_WAVEFORM_KEY},
    {VK_PRIOR, VK_PRIOR, 0, ROW_DOWN_ODD, ACTION_WAVEFORM_KEY},
    {VK_NEXT, VK_NEXT, 0, ROW_DOWN_ODD, ACTION_WAVEFORM_KEY},
    {VK_UP, VK_UP, 0, ROW_DOWN_ODD, ACTION_WAVEFORM_KEY},
    {VK_DOWN, VK_DOWN, 0, ROW_DOWN_ODD, ACTION_WAVEFORM_KEY},
    {'R', 'R', SHORTCUT_CTRL | SHORTCUT_SHIFT, ROW_DOWN, ACTION_REPEAT_FOREVER},
    {'R', 'R', 0, ROW_DOWN, ACTION_REPEAT_MORE},
    {'R', 'R', SHORTCUT_SHIFT, ROW_DOWN, ACTION_REPEAT_NONE},
    {'R', 'R', SHORTCUT_CTRL, ROW_DOWN_FIRST, ACTION_TOGGLE_DIRECTION},
    {'F', 'F', SHORTCUT_CTRL, ROW_DOWN, ACTION_SEARCH},
    {VK_SPACE, VK_SPACE, 0, ROW_DOWN_FIRST, ACTION_TOGGLE_PLAY},
    {'Z', 'Z', 0, ROW_DOWN, ACTION_HOLD_REVERSE},
    {'X', 'X', 0, ROW_DOWN, ACTION_HOLD_FORWARD},
    {'Z', 'Z', SHORTCUT_SHIFT, ROW_DOWN, ACTION_HOLD_ALT_REVERSE},
    {'X', 'X', SHORTCUT_SHIFT, ROW_DOWN, ACTION_HOLD_ALT_FORWARD},
    {'Z', 'Z', SHORTCUT_CTRL, ROW_DOWN, ACTION_TO_START},
    {'X', 'X', SHORTCUT_CTRL, ROW_DOWN, ACTION_TO_END},
    {'P', 'P', SHORTCUT_CTRL, ROW_DOWN, ACTION_PREFERENCES},
    {'Q', 'Q', SHORTCUT_CTRL, ROW_DOWN, ACTION_EXIT},
};

// Returns the first row whose range holds wParam and whose modifiers match, or null. For example,
// an F2 key-down whose repeat count is 2 passes the key and modifier test but fails the odd test,
// so no row matches and the message goes on.
static const ShortcutRow *find_main_row(const MSG *msg, int modifiers) {
    UINT key = (UINT)msg->wParam;
    for (const ShortcutRow &row : kMainRows) {
        if (key < row.first_key || key > row.last_key || modifiers != row.modifiers)
            continue;
        if (row.message == ROW_DOWN_ODD && !odd_count(msg->lParam))
            continue;
        return &row;
    }
    return nullptr;
}

// Starts a hold on the selected slot and remembers the slot when the engine
// took it (no other hold was running).
static void start_hold(MainWindow *window, void (*hold)(bool, int), WPARAM key) {
    bool is_deck = window->selected_is_deck != 0;
    int index = window->selected_index;
    hold(is_deck, index);
    // The slot is recorded only while none is recorded. An auto-repeat of Z (ROW_DOWN rows act on
    // every key-down) or an X pressed during a Z hold calls the engine again but leaves the first
    // key and slot in place.
    if (!window->held.active && g_render_system && g_render_system->hold_active) {
        window->held.active = 1;
        window->held.is_deck = is_deck ? 1 : 0;
        window->held.index = index;
        window->held.key = key;
    }
}

static void run_main_action(MainWindow *window, const ShortcutRow *row, const MSG *msg) {
    bool selected = window->selection_active != 0;
    bool is_deck = window->selected_is_deck != 0;
    int index = window->selected_index;
    // For the range rows the key's offset picks the slot or command. F1..F4 give decks 0..3,
    // F5..F12 give samplers 0..7, and Shift+F1..F12 give IDM_LOAD_DECK_1 plus 0..11, which relies
    // on those twelve ids being consecutive.
    int key = (int)msg->wParam;
    switch (row->action) {
    case ACTION_ABOUT: send_command(window->window, IDM_ABOUT); break;
    case ACTION_CHANGELOG: send_command(window->window, IDM_CHANGELOG); break;
    case ACTION_VERSION: send_command(window->window, IDM_VERSION); break;
    case ACTION_SELECT_DECK: select_track_display(window, true, key - VK_F1); break;
    case ACTION_SELECT_SAMPLER: select_track_display(window, false, key - VK_F5); break;
    case ACTION_CLEAR_SELECTION: clear_track_selection(window); break;
    case ACTION_UNLOAD:
        if (selected)
            deck_unload_if_stopped(is_deck, index);
        break;
    case ACTION_LOAD: send_command(window->window, IDM_LOAD_DECK_1 + (key - VK_F1)); break;
    case ACTION_WAVEFORM_KEY: {
        // The original message is consumed, so the waveform gets a new WM_KEYDOWN with the same
        // key and lParam 0.
        HWND waveform = window->window ? GetDlgItem(window->window, IDC_WAVEFORM) : nullptr;
        if (waveform)
            SendMessageA(waveform, WM_KEYDOWN, (WPARAM)key, 0);
        break;
    }
    case ACTION_REPEAT_FOREVER:
    case ACTION_REPEAT_MORE:
    case ACTION_REPEAT_NONE: {
        // These rows act on auto-repeats too, so holding plain R keeps adding one until the count
        // sits at 99.
        Deck *sampler = selected_sampler(window);
        if (!sampler)
            break;
        if (row->action == ACTION_REPEAT_FOREVER)
            sampler->repeat.store(-1);
        else if (row->action == ACTION_REPEAT_NONE)
            sampler->repeat.store(0);
        else
            sampler->repeat.store(repeat_after_increment(sampler->repeat.load()));
        break;
    }
    case ACTION_TOGGLE_DIRECTION:
        if (selected)
            deck_toggle_direction(is_deck, index);
        break;
    case ACTION_SEARCH: open_search_window(window); break;
    case ACTION_TOGGLE_PLAY:
        if (selected)
            deck_toggle_play(is_deck, index);
        break;
    case ACTION_HOLD_REVERSE:
        // The plain and Shift variants record the same key, so either kind of hold is released by
        // that letter's key-up.
        if (selected)
            start_hold(window, deck_hold_reverse, 'Z');
        break;
    case ACTION_HOLD_FORWARD:
        if (selected)
            start_hold(window, deck_hold_forward, 'X');
        break;
    case ACTION_HOLD_ALT_REVERSE:
        if (selected)
            start_hold(window, deck_hold_alt_reverse, 'Z');
        break;
    case ACTION_HOLD_ALT_FORWARD:
        if (selected)
            start_hold(window, deck_hold_alt_forward, 'X');
        break;
    case ACTION_TO_START:
        if (selected)
            deck_to_start(is_deck, index);
        break;
    case ACTION_TO_END:
        if (selected)
            deck_to_end(is_deck, index);
        break;
    case ACTION_PREFERENCES: send_command(window->window, IDM_PREFERENCES); break;
    case ACTION_EXIT: send_command(window->window, IDM_EXIT); break;
    }
}

// The key-up of Z or X. The hold's own key releases the held slot with any
// modifiers down; the other key-ups of the plain and Shift rows are consumed.
static int hold_key_up(MainWindow *window, const MSG *msg, int modifiers) {
    // Key-ups of other keys return 0. For example, Ctrl+Z coming up with no Z hold recorded is not
    // consumed, but a recorded Z hold is released even with Ctrl down. While the mouse is
    // captured, the key-up is consumed and the hold is left running.
    WPARAM key = msg->wParam;
    if (key != 'Z' && key != 'X')
        return 0;
    bool own_key = window->held.active && window->held.key == key;
    if (!own_key && modifiers != 0 && modifiers != SHORTCUT_SHIFT)
        return 0;
    if (g_shortcut_calls.get_capture())
        return 1;
    if (own_key) {
        window->held.active = 0;
        deck_hold_release(window->held.is_deck != 0, window->held.index);
    }
    return 1;
}

int main_window_shortcut(MainWindow *window, const MSG *msg, int modifiers) {
    // Key-ups skip the table, because only Z and X key-ups mean anything here. Messages that are
    // neither key-ups nor key-downs return 0.
    if (is_key_up(msg->message))
        return hold_key_up(window, msg, modifiers);
    if (!is_key_down(msg->message))
        return 0;
    const ShortcutRow *row = find_main_row(msg, modifiers);
    if (!row)
        return 0;
    // While the mouse drags (a scrollbar thumb), shortcuts are swallowed.
    if (g_shortcut_calls.get_capture())
        return 1;
    if (row->message == ROW_DOWN_FIRST && !first_press(msg->lParam))
        return 1;
    run_main_action(window, row, msg);
    return 1;
}

static void select_search_text(HWND search) {
    HWND edit = GetDlgItem(search, IDC_SEARCH_TEXT);
    if (!edit)
        return;
    // The range 0 to -1 selects all of the field's text before the field takes the focus.
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SetFocus(edit);
}

// The search window's rows; only for the search window and its controls.
static int search_window_shortcut(HWND search, const MSG *msg, int modifiers) {
    if (!is_key_down(msg->message))
        return 0;
    // Each row also depends on which control has the focus. With the focus on any other control of
    // the search window, every key passes through.
    HWND focus = GetFocus();
    bool on_text = focus && focus == GetDlgItem(search, IDC_SEARCH_TEXT);
    bool on_list = focus && focus == GetDlgItem(search, IDC_SEARCH_RESULTS);
    UINT key = (UINT)msg->wParam;
    int action = 0; // 1 query, 2 select text, 3 load
    // Alt+D selects the text from either the field or the list. Enter and Shift+F-keys act only on
    // an odd repeat count.
    if (key == VK_RETURN && modifiers == 0 && odd_count(msg->lParam) && on_text)
        action = 1;
    else if (key == 'D' && modifiers == SHORTCUT_ALT && on_text)
        action = 2;
    else if (key >= VK_F1 && key <= VK_F12 && modifiers == SHORTCUT_SHIFT && odd_count(msg->lParam) && on_list)
        action = 3;
    else if (key == 'D' && modifiers == SHORTCUT_ALT && on_list)
        action = 2;
    if (!action)
        return 0;
    if (g_shortcut_calls.get_capture())
        return 1;
    if (action == 1)
        search_window_run_query();
    else if (action == 2)
        select_search_text(search);
    else
        send_command(search, IDM_SEARCH_LOAD_FIRST + (int)(key - VK_F1));
    return 1;
}

int translate_shortcut_keys(const MSG *msg) {
    // Only key messages are translated; the modifier state is not even read for other messages.
    if (!is_key_down(msg->message) && !is_key_up(msg->message))
        return 0;
    int modifiers = shortcut_modifiers();
    HWND search = search_window_handle();
    // The search window is tried first. Its messages and its descendants' messages (IsChild covers
    // any depth) return whatever the search rows give, so they never reach the main window's rows,
    // even unmatched.
    if (search && (msg->hwnd == search || IsChild(search, msg->hwnd)))
        return search_window_shortcut(search, msg, modifiers);
    MainWindow *window = g_main_window;
    if (!window || !window->window)
        return 0;
    // Messages for windows outside the main window, such as the About dialog, return 0.
    if (msg->hwnd != window->window && !IsChild(window->window, msg->hwnd))
        return 0;
    return main_window_shortcut(window, msg, modifiers);
}
