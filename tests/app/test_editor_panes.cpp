/*
 * Tests the curses editor panes by feeding keys to OnChar. The preferences pane's Ctrl+S writes
 * the pane's text to disk only when it parses. The viewer pane drops every editing key but lets
 * movement, find, pane switching and closing through. The status line marks its command letters.
 * Switching is seen through a message-only owner window that counts kPaneSwitchMessage, closing
 * through an IDCANCEL WM_COMMAND left in that window's queue, and Ctrl+E through a recorder put in
 * g_shell_execute_function for that one key.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/fileio/fileio_test_files.h"
#include "app/editor_panes.h"
#include "toolkit/base/win32_utf8.h"

namespace {

// The modifier bit that makes a key a Ctrl chord; press takes it as its modifiers argument.
constexpr unsigned C = kTextEditCtrl;

// Reads the whole pane text as one string through a temporary Utf8String, destroyed before
// returning.
std::string joined(const CursesTextEditor &pane) {
    Utf8String out;
    utf8_string_construct(&out);
    text_edit_join(&pane.text, &out);
    std::string s = utf8_string_get(&out);
    utf8_string_destroy(&out);
    return s;
}

std::string read_text(const std::string &path) {
    std::vector<unsigned char> b = fileio_read_whole_file(path);
    return std::string(b.begin(), b.end());
}

// Modifiers are set only for this one OnChar call and reset to 0, so a later plain key is never
// taken as a chord.
void press(CursesTextEditor *pane, int key, unsigned modifiers) {
    pane->key_modifiers = modifiers;
    pane->OnChar(key);
    pane->key_modifiers = 0;
}

// message_start is checked as a prefix only, since a parse error message goes on with the text
// where parsing stopped.
struct SaveCase {
    const char *name;
    std::string pane_text;
    bool read_only;
    PreferencesSaveResult expected;
    const char *message_start;
};

TEST(PreferencesEditor, ChecksExactlyTheTextItSaves) {
    FileioTempFolder folder;
    std::string long_value(3000, 'v');
    const SaveCase cases[] = {
        {"trailing comma", "{\n  \"shift\": 2.0,\n}\n", false, PreferencesSaveResult::kParseError,
         "Parse error before: "},
        {"valid with comments", "{\n  // mine\n  \"shift\": 2.0 /* two */\n}\n", false, PreferencesSaveResult::kSaved,
         kSavedMessage},
        {"a line longer than 1024 bytes", "{\n  \"x\": \"" + long_value + "\",\n  \"shift\": 2.0\n}\n", false,
         PreferencesSaveResult::kSaved, kSavedMessage},
        {"only comments", "// nothing\n", false, PreferencesSaveResult::kParseError, "Parse error before: "},
        {"valid text onto a read-only file", "{}\n", true, PreferencesSaveResult::kSaveFailed, kSaveFailedMessage},
    };
    for (const SaveCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder.file("preferences.txt");
        // Clears the read-only attribute a previous case set before rewriting the same file;
        // writing over a read-only file would fail the setup.
        SetFileAttributesW(fileio_widen(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        std::string old_text = "{\n  // Add your personal preferences here.\n}\n";
        ASSERT_TRUE(fileio_write_whole_file(path, std::vector<unsigned char>(old_text.begin(), old_text.end())));
        if (c.read_only)
            SetFileAttributesW(fileio_widen(path).c_str(), FILE_ATTRIBUTE_READONLY);

        PreferencesEditor pane;
        curses_editor_construct(&pane, nullptr);
        curses_editor_load_file(&pane, path.c_str());
        EXPECT_EQ(joined(pane), old_text);
        // The pane's text is replaced after loading, so the save sees only this case's text and
        // not what is on disk.
        text_edit_set_text(&pane.text, c.pane_text.data(), (int)c.pane_text.size());
        press(&pane, 19, C); // Ctrl+S

        std::string message = utf8_string_get(&pane.text.message);
        EXPECT_EQ(message.compare(0, strlen(c.message_start), c.message_start), 0) << message;
        // Only kSaved changes the file; a parse error or a failed save leaves the old text as it
        // was.
        EXPECT_EQ(read_text(path), c.expected == PreferencesSaveResult::kSaved ? c.pane_text : old_text);
        EXPECT_EQ(preferences_editor_check_and_save(&pane), c.expected);
        // A size of -1 means the file is absent, so the save leaves no ".new" file behind in any
        // case.
        EXPECT_EQ(fileio_file_size(path + ".new"), -1);
        // The pane keeps what was typed whatever the outcome.
        EXPECT_EQ(joined(pane), c.pane_text);
        SetFileAttributesW(fileio_widen(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST(PreferencesEditor, MissingFileGivesAnEmptyPaneAndCreatesNothing) {
    FileioTempFolder folder;
    ViewerEditor pane;
    curses_editor_construct(&pane, nullptr);
    curses_editor_load_file(&pane, folder.file("absent.txt").c_str());
    // With no file to read, the pane holds one empty line, and loading creates no file.
    EXPECT_EQ(joined(pane), "\n");
    EXPECT_EQ(fileio_file_size(folder.file("absent.txt")), -1);
}

// A window that counts what the panes send it.
int s_switch_count = 0;
// Which pane asked for the switch, taken from the last kPaneSwitchMessage.
WPARAM s_switch_wparam = 0;
LRESULT CALLBACK owner_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kPaneSwitchMessage) {
        s_switch_count++;
        s_switch_wparam = wparam;
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

struct Owner {
    HWND window;
    Owner() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = owner_proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "pane_owner_test";
        RegisterClassA(&wc);
        // HWND_MESSAGE gives a window that is never shown but still has a queue, so posted
        // commands can be peeked.
        window = CreateWindowA("pane_owner_test", "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        // The count is global, so each Owner resets it and every test counts from zero.
        s_switch_count = 0;
    }
    ~Owner() {
        DestroyWindow(window);
    }
    // True when an IDCANCEL is waiting in the queue (and takes it).
    bool took_cancel() {
        MSG msg;
        bool found = false;
        // Drains every queued WM_COMMAND, so a later call sees only commands posted after this
        // one.
        while (PeekMessageA(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            found = found || LOWORD(msg.wParam) == IDCANCEL;
        return found;
    }
};

TEST(ViewerEditor, KeysThatWouldEditAreDropped) {
    Owner owner;
    ViewerEditor pane;
    curses_editor_construct(&pane, nullptr);
    pane.owner_window = owner.window;
    const char *text = "line one\nline two\nthree\n";
    text_edit_set_text(&pane.text, text, (int)strlen(text));
    struct {
        int key;
        unsigned modifiers;
    } edits[] = {
        {'x', 0}, {8, 0},  {13, 0}, {kCursesKeyDelete, 0}, {kCursesKeyInsert, 0}, {22, C}, {24, C}, {26, C}, {9, 0},
        {1, C},   {19, C}, {5, C}};
    for (auto k : edits) {
        SCOPED_TRACE(k.key);
        // Moving right first gives Backspace, Delete and the other keys a character to act on, so
        // an unchanged text shows the key was dropped.
        press(&pane, kCursesKeyRight, 0);
        press(&pane, k.key, k.modifiers);
        EXPECT_EQ(joined(pane), text);
    }
    // Movement goes through.
    press(&pane, kCursesKeyHome, C);
    press(&pane, kCursesKeyDown, 0);
    EXPECT_EQ(pane.text.cursor.line, 1);
    // Ctrl+F opens the find prompt and what is typed goes into it.
    press(&pane, 6, 0); // without Ctrl: ignored
    EXPECT_FALSE(pane.text.prompt_open);
    press(&pane, 6, C);
    ASSERT_TRUE(pane.text.prompt_open);
    for (const char *p = "three"; *p; p++)
        press(&pane, *p, 0);
    press(&pane, 13, 0);
    EXPECT_FALSE(pane.text.prompt_open);
    EXPECT_EQ(pane.text.cursor.line, 2);
    EXPECT_EQ(joined(pane), text);
    // Ctrl+Tab asks the owner to switch panes; plain Tab does nothing.
    press(&pane, 9, 0);
    EXPECT_EQ(s_switch_count, 0);
    press(&pane, 9, C);
    EXPECT_EQ(s_switch_count, 1);
    EXPECT_EQ(s_switch_wparam, kPaneSwitchFromViewer);
    // Ctrl+W closes the owner later, through its queue.
    EXPECT_FALSE(owner.took_cancel());
    // 23 is Ctrl+W. took_cancel was false just before, so this press posted the IDCANCEL rather
    // than acting at once.
    press(&pane, 23, C);
    EXPECT_TRUE(owner.took_cancel());
}

std::vector<std::string> s_shell_calls;
HINSTANCE recording_shell(HWND, const char *verb, const char *file, const char *parameters, const char *, int) {
    s_shell_calls.push_back(std::string(verb) + "|" + file + "|" + parameters);
    return (HINSTANCE)42;
}

TEST(PreferencesEditor, PaneKeysSwitchCloseAndOpenNotepad) {
    Owner owner;
    FileioTempFolder folder;
    std::string path = folder.file("preferences.txt");
    ASSERT_TRUE(fileio_write_whole_file(path, {'{', '}', '\n'}));
    PreferencesEditor pane;
    curses_editor_construct(&pane, nullptr);
    pane.owner_window = owner.window;
    curses_editor_load_file(&pane, path.c_str());
    // Plain Tab edits; Ctrl+Tab switches.
    press(&pane, 9, 0);
    // In the editor pane, plain Tab inserts two spaces before "{}".
    EXPECT_EQ(joined(pane), "  {}\n");
    press(&pane, 9, C);
    EXPECT_EQ(s_switch_count, 1);
    EXPECT_EQ(s_switch_wparam, kPaneSwitchFromEditor);
    EXPECT_EQ(joined(pane), "  {}\n");
    // Ctrl+E: Notepad on the pane's file, and the pane stays.
    s_shell_calls.clear();
    // The recorder stands in only around the Ctrl+E press and the real function is restored at
    // once, so no real program starts.
    g_shell_execute_function = recording_shell;
    press(&pane, 5, C);
    g_shell_execute_function = shell_execute_utf8_real;
    ASSERT_EQ(s_shell_calls.size(), 1u);
    // Notepad is run with the pane's file path as its parameter.
    EXPECT_EQ(s_shell_calls[0], "|notepad.exe|" + path);
    press(&pane, 23, C);
    EXPECT_TRUE(owner.took_cancel());
}

TEST(PreferencesEditor, StatusLineEndsWithSaveExternal) {
    CursesWindow state;
    curses_window_construct(&state);
    state.rows = 3;
    state.columns = 60;
    // A 3-row, 60-column grid, zeroed so every cell starts blank.
    state.cells = (CursesCell *)calloc(3 * 60, sizeof(CursesCell));
    state.dirty_rows = (uint8_t *)calloc(3, 1);
    PreferencesEditor pane;
    curses_editor_construct(&pane, &state);
    // The text view gets rows 0 and 1, leaving row 2 for the status line.
    text_edit_set_view(&pane.text, 2, 60);
    curses_editor_draw(&pane);
    char row[256];
    curses_row_text(&state, 2, row, sizeof(row));
    std::string status = row;
    size_t at = status.find("Save External");
    ASSERT_NE(at, std::string::npos) << status;
    // Cell index is row * columns + column. S and E are highlighted, matching the Ctrl+S and
    // Ctrl+E keys, and the letters after them are not.
    EXPECT_EQ(state.cells[2 * 60 + (int)at].pair, kCursesPairHighlight);     // S
    EXPECT_EQ(state.cells[2 * 60 + (int)at + 1].pair, kCursesPairStatus);    // a
    EXPECT_EQ(state.cells[2 * 60 + (int)at + 5].pair, kCursesPairHighlight); // E
    EXPECT_EQ(state.cells[2 * 60 + (int)at + 6].pair, kCursesPairStatus);    // x
    curses_editor_destroy(&pane);
    curses_window_destroy(&state);
}

} // namespace
