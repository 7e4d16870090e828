// The editing model of the curses text editor: lines of UTF-8 text, a cursor
// and a selection counted in characters, an undo history, the scrolled view,
// the find prompt and the status message. Plain functions of the record,
// testable without a window; the editor window (curses_editor) feeds it keys
// and draws it. One thread at a time (the user-interface thread).
#pragma once
#include "toolkit/base/utf8.h"
#include "toolkit/base/utf8_string.h"

// Key codes as the curses key translation delivers them: Ctrl+letter gives
// 1..26, 8 Backspace, 9 Tab, 13 Enter, 27 Escape, printable characters as
// their code point; the named keys below. A typed character whose code
// point lies in the named keys' range arrives with kCursesKeyCharFlag set.
constexpr int kCursesKeyDown = 4096;
constexpr int kCursesKeyUp = 4097;
constexpr int kCursesKeyPageUp = 4098;
constexpr int kCursesKeyPageDown = 4099;
constexpr int kCursesKeyRight = 4100;
constexpr int kCursesKeyLeft = 4101;
constexpr int kCursesKeyHome = 4102;
constexpr int kCursesKeyEnd = 4103;
constexpr int kCursesKeyInsert = 4104;
constexpr int kCursesKeyDelete = 4105;
constexpr int kCursesKeyF1 = 4106; // F1..F12: 4106..4117
constexpr int kCursesKeyF12 = 4117;
constexpr int kCursesKeyCharFlag = 0x40000000;

// Modifier bits handed with each key: the state when the key was pressed.
constexpr unsigned kTextEditShift = 1;
constexpr unsigned kTextEditCtrl = 2;

struct TextEditPos {
    int line;
    int column; // characters (code points) from the start of the line
};

// One undo step: lines [first_line, first_line + new_line_count) replaced
// what old_lines held; undoing puts those back and the cursor where it was.
struct TextEditUndoStep {
    int first_line;
    int new_line_count;
    Utf8String *old_lines;
    int old_line_count;
    TextEditPos cursor_before;
    bool typing; // a run of typed characters on one line is one step
};

struct TextEdit {
    Utf8String *lines; // line_count >= 1 once constructed; no line holds '\n'
    int line_count;
    int line_capacity;
    TextEditPos cursor;
    TextEditPos anchor; // the selection runs from anchor to cursor while selecting
    bool selecting;
    int top_line;    // first line shown
    int left_column; // first column shown
    int view_rows;   // text rows of the view (the status line excluded)
    int view_columns;
    TextEditUndoStep *undo_steps; // oldest first
    int undo_count;
    int undo_capacity;
    bool prompt_open;       // the find prompt takes the keys
    Utf8String prompt_text; // what is typed into it
    Utf8String find_text;   // the last text searched for
    Utf8String message;     // one line for the status line; empty: none
};

// An empty text of one empty line, the view 24 x 80.
void text_edit_construct(TextEdit *edit);
void text_edit_destroy(TextEdit *edit);

// Drops every line and the undo history; one empty line, cursor at 0,0.
void text_edit_clear(TextEdit *edit);
// Replaces the whole text with bytes (split at "\n"; a "\r" before it is
// dropped), cursor at 0,0, no selection, empty undo history. False when
// memory ran out (the text is then empty).
bool text_edit_set_text(TextEdit *edit, const char *bytes, int byte_count);
// The whole text: every line followed by "\n" (the last one too, so a loaded
// file saves back as it was read when it ended with a newline).
bool text_edit_join(const TextEdit *edit, Utf8String *out);
const char *text_edit_line(const TextEdit *edit, int line);
// Characters (code points) in a line.
int text_edit_line_length(const TextEdit *edit, int line);

// Handles one key with the modifiers held when it was pressed: movement
// (Shift extends the selection, Ctrl+Up/Down scroll the view by a line,
// Ctrl+Home/End go to the first or last line), editing, Ctrl+A select all,
// Ctrl+C copy, Ctrl+X cut, Ctrl+V paste (through g_text_clipboard), Ctrl+Z
// undo, Ctrl+F the find prompt, Ctrl+G find again, Escape. Keeps the cursor
// in view afterwards. Returns true when the key did something.
bool text_edit_on_key(TextEdit *edit, int key, unsigned modifiers);

// Replaces the selection (if any) with text at the cursor; text may hold
// "\n", "\r\n" or "\r" line ends. One undo step. False when memory ran out.
bool text_edit_insert_text(TextEdit *edit, const char *text);
// The selected text, lines joined with "\n"; empty when nothing is selected.
bool text_edit_selected_text(const TextEdit *edit, Utf8String *out);
bool text_edit_has_selection(const TextEdit *edit);
// Selection bounds in text order (start <= end); both the cursor when none.
void text_edit_selection(const TextEdit *edit, TextEditPos *start, TextEditPos *end);
// Undoes the last step; false when there is none.
bool text_edit_undo(TextEdit *edit);
// Searches find_text (ASCII letters compared without case) forward from the
// cursor, wrapping once; selects the match, else sets the message
// "Not found". False when not found.
bool text_edit_find_next(TextEdit *edit);
// Sets the view size (at least 1 x 1) and keeps the cursor in it.
void text_edit_set_view(TextEdit *edit, int rows, int columns);
// Scrolls the view by line_delta lines (clamped), leaving the cursor.
void text_edit_scroll(TextEdit *edit, int line_delta);
// Moves the view so the cursor is inside it.
void text_edit_scroll_to_cursor(TextEdit *edit);
// Puts the cursor at a position (clamped to the text); extend keeps the
// selection anchor and selects up to it.
void text_edit_set_cursor(TextEdit *edit, int line, int column, bool extend);
bool text_edit_set_message(TextEdit *edit, const char *message);

// The clipboard the editor copies to and pastes from: UTF-8 text. The
// defaults are the Windows clipboard (CF_UNICODETEXT); tests replace them and
// call text_clipboard_restore().
struct TextClipboard {
    bool (*set_text)(const char *text);
    bool (*get_text)(Utf8String *out);
};
extern TextClipboard g_text_clipboard;
void text_clipboard_restore();
