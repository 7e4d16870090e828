// The two editor panes of the preferences window, over the toolkit's curses
// editor: the read-only ViewerEditor (also the changelog window's viewer) and
// the editable PreferencesEditor with its JSON check and save and its
// Notepad key. Loading a text file into a pane lives here too. User-interface
// thread.
#pragma once
#include <windows.h>
#include "toolkit/gui/curses_editor.h"

// The pane-switch message a pane sends its owner on Ctrl+Tab: wParam
// kPaneSwitchFromViewer or kPaneSwitchFromEditor, lParam 0.
constexpr UINT kPaneSwitchMessage = WM_USER + 200;
constexpr WPARAM kPaneSwitchFromEditor = 1;
constexpr WPARAM kPaneSwitchFromViewer = 2;

// Status-line texts of the check and save.
constexpr char kSavedMessage[] = "Parsed and saved successfully";
constexpr char kSaveFailedMessage[] = "Save failed; the file is unchanged";

class ViewerEditor : public CursesTextEditor {
public:
    ~ViewerEditor() override;
    int OnChar(int key) override;
    HWND owner_window = nullptr; // the window its keys act on
};

class PreferencesEditor : public CursesTextEditor {
public:
    ~PreferencesEditor() override;
    int OnChar(int key) override;
    void DrawBottomLine() override;
    HWND owner_window = nullptr;
};

// The read-only pane's keys: movement, find, copy, function keys and
// Escape go to the base editor; Ctrl+Tab switches panes, Ctrl+W closes the
// owner; everything that would edit is dropped. Returns the base's result,
// or 0.
int viewer_on_char(ViewerEditor *editor, int key);
// The editable pane's keys: Ctrl+Tab, Ctrl+W, Ctrl+S (check and save),
// Ctrl+E (Notepad); every other key edits through the base.
int preferences_editor_on_char(PreferencesEditor *editor, int key);
// Adds "Save External" to the status line, S and E highlighted.
void preferences_editor_draw_bottom_line(PreferencesEditor *editor);

// What a check and save did.
enum class PreferencesSaveResult {
    kSaved,      // parsed, and the file now holds exactly the text checked
    kParseError, // not written; the status line shows where parsing stopped
    kSaveFailed, // parsed, but the file could not be replaced; it is as it was
};
// Joins the pane's lines, checks that text as JSON (comments allowed) and,
// only when it parses, replaces the pane's file with that same text. Shows
// the outcome in the status line. The running program's preferences are
// not touched.
PreferencesSaveResult preferences_editor_check_and_save(PreferencesEditor *editor);
// Opens the pane's file in Notepad through the shell; the result is ignored.
void preferences_editor_open_in_notepad(PreferencesEditor *editor);

// Cursor to 0,0, every line freed, undo history emptied.
void editor_clear(CursesTextEditor *editor);
// Loads a UTF-8 text file into the pane and remembers its path; a missing
// or unreadable file gives an empty pane and creates nothing.
void curses_editor_load_file(CursesTextEditor *editor, const char *utf8_path);
// Posts IDCANCEL to the owner, so it closes through its own close path
// after the key pump has returned (the panes live in the record it frees).
void pane_close_owner(HWND owner_window);
