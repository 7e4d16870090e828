// The curses-style text editor: a TextEdit shown on a CursesWindow, with a
// status line, the key pump that feeds queued keys to its key handler, mouse
// selection and scrolling, and web links opened by double-click. Derived
// panes override the key handler and the bottom-line hook. User-interface
// thread.
#pragma once
#include "toolkit/gui/curses_window.h"
#include "toolkit/gui/text_edit.h"
#include "toolkit/base/utf8_string.h"

// At most this many queued keys are handled per curses_editor_run_keys call.
constexpr int kCursesKeysPerRun = 16;

class CursesTextEditor {
public:
    // Slot order: destructor, key handler, bottom-line hook.
    virtual ~CursesTextEditor();
    // A nonzero result ends the key pump for this call. The base edits.
    virtual int OnChar(int key);
    // Called after the status line is drawn, at the drawing position after
    // it; the base draws nothing.
    virtual void DrawBottomLine();

    CursesTextEditor() : window(nullptr), key_modifiers(0), constructed(false) {}

    CursesWindow *window; // null until constructed on one
    TextEdit text;
    Utf8String file_path;   // the file loaded, saved back to
    unsigned key_modifiers; // modifiers of the key being handled
    bool constructed;
};

// Builds the editor on a curses window state (and makes it the state's
// mouse target): empty text, no file.
void curses_editor_construct(CursesTextEditor *editor, CursesWindow *window);
// Frees the text; safe twice and on an editor never constructed.
void curses_editor_destroy(CursesTextEditor *editor);
// The base key handler: edits the text with the key's modifiers; returns 0.
int curses_editor_on_key(CursesTextEditor *editor, int key);
// Whether Ctrl was down when the key being handled was pressed.
bool curses_editor_ctrl_down(const CursesTextEditor *editor);
// Feeds at most kCursesKeysPerRun queued keys to OnChar (stopping at a
// nonzero result), then redraws when any key came. Returns the keys handled.
int curses_editor_run_keys(CursesTextEditor *editor);
// Draws the visible text, the status line and the cursor into the cells
// and sends the changes to the window.
void curses_editor_draw(CursesTextEditor *editor);
// Moves the view to the cursor.
void curses_editor_scroll_to_cursor(CursesTextEditor *editor);
// One line of text in the status line until the next key.
void curses_editor_show_message(CursesTextEditor *editor, const char *message);
// Replaces the text (see text_edit_set_text) and remembers the path.
bool curses_editor_set_text(CursesTextEditor *editor, const char *path, const char *bytes, int byte_count);

// Mouse, in cell coordinates of the window (the window calls these).
void curses_editor_on_mouse_down(CursesTextEditor *editor, int row, int column, bool extend);
void curses_editor_on_mouse_drag(CursesTextEditor *editor, int row, int column);
void curses_editor_on_double_click(CursesTextEditor *editor, int row, int column);
void curses_editor_on_wheel(CursesTextEditor *editor, int line_delta);
// The window's size changed: the view follows (rows less the status line).
void curses_editor_on_resize(CursesTextEditor *editor);

// The link under a text position: the run of non-blank characters around it
// with trailing punctuation (. , ; : ! ? ) ] } > " ') and leading
// opening marks (( [ { < " ') trimmed. Empty when the position is blank.
void curses_editor_word_at(const TextEdit *text, int line, int column, Utf8String *out);
// True only for an http:// or https:// address (either case) with a host,
// holding no blank, control character, quote or angle bracket: the only
// texts a double-click hands to the shell.
bool web_link_is_openable(const char *text);
