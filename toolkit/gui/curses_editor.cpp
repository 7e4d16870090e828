// The curses-style text editor.
//
// Layout of the window: every row but the last shows text from the view's
// top line and left column; the last row is the status line (the cursor's
// line and column, then the message or the find prompt), followed by what
// the derived pane's bottom-line hook adds. Drawing rewrites the cells of
// the whole view; the window repaints only the rows whose cells changed.
#include "toolkit/gui/curses_editor.h"

#include <stdio.h>
#include <string.h>

#include "toolkit/base/win32_utf8.h"

// Runs the shared teardown, which checks the constructed flag, so an explicit
// curses_editor_destroy earlier, or an editor that was never constructed, makes this a no-op.
CursesTextEditor::~CursesTextEditor() {
    curses_editor_destroy(this);
}

// The base handler only forwards to curses_editor_on_key; a derived pane that overrides OnChar can
// still call that function to get the default editing.
int CursesTextEditor::OnChar(int key) {
    return curses_editor_on_key(this, key);
}

void CursesTextEditor::DrawBottomLine() {}

// Setting window->editor is what lets the window's mouse, wheel and resize handlers reach this
// editor. The view leaves one row for the status line: 25 rows by 80 columns gives a 24 by 80
// view. A one-row window is not given a view here.
void curses_editor_construct(CursesTextEditor *editor, CursesWindow *window) {
    text_edit_construct(&editor->text);
    utf8_string_construct(&editor->file_path);
    editor->window = window;
    editor->key_modifiers = 0;
    editor->constructed = true;
    if (window) {
        window->editor = editor;
        if (window->rows > 1)
            text_edit_set_view(&editor->text, window->rows - 1, window->columns);
    }
}

// The flag is cleared before anything is freed. The window's back pointer is cleared only while it
// still names this editor, so a window already rebound to another editor keeps that editor.
void curses_editor_destroy(CursesTextEditor *editor) {
    if (!editor->constructed)
        return;
    editor->constructed = false;
    text_edit_destroy(&editor->text);
    utf8_string_destroy(&editor->file_path);
    if (editor->window && editor->window->editor == editor)
        editor->window->editor = nullptr;
    editor->window = nullptr;
}

// Every key except 12 goes to the TextEdit with the modifiers captured when the key was queued.
// Returning 0 lets the pump go on to the next key.
int curses_editor_on_key(CursesTextEditor *editor, int key) {
    // Ctrl+L only asks for a redraw, which every handled key gets.
    if (key != 12)
        text_edit_on_key(&editor->text, key, editor->key_modifiers);
    return 0;
}

bool curses_editor_ctrl_down(const CursesTextEditor *editor) {
    return (editor->key_modifiers & kTextEditCtrl) != 0;
}

// key_modifiers is set only around the OnChar call, so curses_editor_ctrl_down means something
// only inside the handler. The whole batch gets one redraw at the end. Example: with 20 keys
// queued, 16 are handled now and 4 wait for the next call.
int curses_editor_run_keys(CursesTextEditor *editor) {
    if (!editor->window)
        return 0;
    int handled = 0;
    CursesKey key;
    while (handled < kCursesKeysPerRun && curses_pop_key(editor->window, &key)) {
        handled++;
        // The message shows until the next key.
        if (!editor->text.prompt_open)
            text_edit_set_message(&editor->text, "");
        // These are the Shift and Ctrl states from when the key arrived, not the keyboard's
        // current state.
        editor->key_modifiers = key.modifiers;
        int result = editor->OnChar(key.key);
        editor->key_modifiers = 0;
        // The keys not yet handled stay queued for the next call.
        if (result)
            break;
    }
    if (handled)
        curses_editor_draw(editor);
    return handled;
}

// Walks one UTF-8 character per cell from the view's left column and stops at the window's right
// edge. The selection is half-open, from start up to but not including end, so the character at
// the end column is drawn unselected.
static void draw_line(CursesWindow *w, const TextEdit *text, int line, TextEditPos start, TextEditPos end,
                      bool has_selection) {
    const char *bytes = text_edit_line(text, line);
    int offset = utf8_byte_offset_of_column(bytes, text->left_column);
    int column = text->left_column;
    while (bytes[offset] && w->draw_column < w->columns) {
        int n;
        unsigned character = utf8_decode_one(bytes + offset, &n);
        offset += n;
        TextEditPos here = {line, column};
        bool selected = has_selection &&
                        (here.line > start.line || (here.line == start.line && here.column >= start.column)) &&
                        (here.line < end.line || (here.line == end.line && here.column < end.column));
        curses_set_pair(w, selected ? kCursesPairSelection : kCursesPairText);
        char one[5] = {0};
        memcpy(one, bytes + offset - n, (size_t)n);
        // A tab takes one cell as a space, so each character fills exactly one column.
        curses_add_text(w, character == '\t' ? " " : one);
        column++;
    }
    // The pair is reset so the rest of the row is cleared in text colors, not selection colors.
    curses_set_pair(w, kCursesPairText);
    curses_clear_to_end_of_row(w);
}

void curses_editor_draw(CursesTextEditor *editor) {
    CursesWindow *w = editor->window;
    if (!w || !w->cells)
        return;
    TextEdit *text = &editor->text;
    // A one-row window shows only text and gets no status line.
    int text_rows = w->rows > 1 ? w->rows - 1 : 1;
    TextEditPos start, end;
    text_edit_selection(text, &start, &end);
    bool has_selection = text_edit_has_selection(text);
    for (int row = 0; row < text_rows && row < w->rows; row++) {
        curses_move(w, row, 0);
        int line = text->top_line + row;
        if (line < text->line_count) {
            draw_line(w, text, line, start, end, has_selection);
        } else {
            curses_set_pair(w, kCursesPairText);
            curses_clear_to_end_of_row(w);
        }
    }
    if (w->rows > 1) {
        int status_row = w->rows - 1;
        curses_move(w, status_row, 0);
        curses_set_pair(w, kCursesPairStatus);
        char position[64];
        int cursor_column = -1;
        // The prompt's cursor column is taken before the trailing space, so the cursor sits right
        // after the typed text.
        if (text->prompt_open) {
            curses_add_text(w, "Find: ");
            curses_add_text(w, utf8_string_get(&text->prompt_text));
            cursor_column = w->draw_column;
            curses_add_text(w, " ");
        } else {
            snprintf(position, sizeof(position), " Line %d/%d  Col %d ", text->cursor.line + 1, text->line_count,
                     text->cursor.column + 1);
            curses_add_text(w, position);
            if (text->message.length) {
                curses_add_text(w, " ");
                curses_add_text(w, utf8_string_get(&text->message));
                curses_add_text(w, " ");
            }
        }
        // The hook draws at the current position after the status text. The pair is set again
        // after it because the hook may change it.
        editor->DrawBottomLine();
        curses_set_pair(w, kCursesPairStatus);
        curses_clear_to_end_of_row(w);
        // A prompt wider than the window would put the cursor past the grid, so it is held at the
        // last column.
        if (text->prompt_open)
            curses_set_cursor(w, status_row, cursor_column < w->columns ? cursor_column : w->columns - 1);
        else
            curses_set_cursor(w, text->cursor.line - text->top_line, text->cursor.column - text->left_column);
    } else {
        curses_set_cursor(w, text->cursor.line - text->top_line, text->cursor.column - text->left_column);
    }
    // Only rows whose cells changed during this draw are invalidated.
    curses_window_flush(w);
}

void curses_editor_scroll_to_cursor(CursesTextEditor *editor) {
    text_edit_scroll_to_cursor(&editor->text);
    curses_editor_draw(editor);
}

void curses_editor_show_message(CursesTextEditor *editor, const char *message) {
    text_edit_set_message(&editor->text, message);
    curses_editor_draw(editor);
}

// A null path is stored as an empty string. The result is the one text_edit_set_text returns.
bool curses_editor_set_text(CursesTextEditor *editor, const char *path, const char *bytes, int byte_count) {
    utf8_string_set(&editor->file_path, path ? path : "");
    return text_edit_set_text(&editor->text, bytes, byte_count);
}

// Text position of a cell of the view; false for the status line.
static bool cell_to_position(const CursesTextEditor *editor, int row, int column, TextEditPos *out) {
    const CursesWindow *w = editor->window;
    // With no window, the view is treated as a single text row.
    int text_rows = w && w->rows > 1 ? w->rows - 1 : 1;
    if (row < 0 || row >= text_rows)
        return false;
    out->line = editor->text.top_line + row;
    // Columns left of the grid become the view's left column. Rows are checked above, columns only
    // here.
    out->column = editor->text.left_column + (column > 0 ? column : 0);
    return true;
}

// extend comes from Shift being held: the selection grows from its anchor instead of starting
// again.
void curses_editor_on_mouse_down(CursesTextEditor *editor, int row, int column, bool extend) {
    TextEditPos pos;
    if (!cell_to_position(editor, row, column, &pos))
        return;
    text_edit_set_cursor(&editor->text, pos.line, pos.column, extend);
    curses_editor_scroll_to_cursor(editor);
}

void curses_editor_on_mouse_drag(CursesTextEditor *editor, int row, int column) {
    // Dragging past the top or bottom edge scrolls by a line.
    const CursesWindow *w = editor->window;
    int text_rows = w && w->rows > 1 ? w->rows - 1 : 1;
    // Rows are clamped to one row beyond the view. Example: with 24 text rows, a drag at row 30
    // becomes row 24, which is the line just below the view, and scrolling to the cursor then
    // moves the view by one line.
    if (row < 0)
        row = -1;
    if (row >= text_rows)
        row = text_rows;
    text_edit_set_cursor(&editor->text, editor->text.top_line + row,
                         editor->text.left_column + (column > 0 ? column : 0), true);
    curses_editor_scroll_to_cursor(editor);
}

static bool is_blank(unsigned character) {
    return character == ' ' || character == '\t';
}

// Columns here are character indexes. The run grows left and right over non-blank characters, and
// from and to become byte offsets, with to just past the run. The trimming compares single bytes,
// so only ASCII marks are stripped. Example: (word). becomes word.
void curses_editor_word_at(const TextEdit *text, int line, int column, Utf8String *out) {
    utf8_string_set(out, "");
    const char *bytes = text_edit_line(text, line);
    int length = utf8_character_count(bytes);
    if (column < 0 || column >= length)
        return;
    int n;
    int at = utf8_byte_offset_of_column(bytes, column);
    if (is_blank(utf8_decode_one(bytes + at, &n)))
        return;
    int first = column, last = column;
    while (first > 0 && !is_blank(utf8_decode_one(bytes + utf8_byte_offset_of_column(bytes, first - 1), &n)))
        first--;
    while (last + 1 < length && !is_blank(utf8_decode_one(bytes + utf8_byte_offset_of_column(bytes, last + 1), &n)))
        last++;
    int from = utf8_byte_offset_of_column(bytes, first);
    int to = utf8_byte_offset_of_column(bytes, last + 1);
    static const char kOpening[] = "([{<\"'";
    static const char kClosing[] = ".,;:!?)]}>\"'";
    while (from < to && strchr(kOpening, bytes[from]))
        from++;
    while (to > from && strchr(kClosing, bytes[to - 1]))
        to--;
    utf8_string_set_bytes(out, bytes + from, to - from);
}

bool web_link_is_openable(const char *text) {
    const char *rest = nullptr;
    if (_strnicmp(text, "http://", 7) == 0)
        rest = text + 7;
    else if (_strnicmp(text, "https://", 8) == 0)
        rest = text + 8;
    if (!rest)
        return false;
    unsigned char first = (unsigned char)rest[0];
    bool host_start = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') ||
                      (first >= '0' && first <= '9') || first == '[' || first >= 0x80;
    if (!host_start)
        return false;
    for (const unsigned char *p = (const unsigned char *)rest; *p; p++) {
        if (*p <= ' ' || *p == 127 || strchr("\"<>\\`{}|^", *p))
            return false;
    }
    return true;
}

void curses_editor_on_double_click(CursesTextEditor *editor, int row, int column) {
    TextEditPos pos;
    if (!cell_to_position(editor, row, column, &pos))
        return;
    Utf8String word;
    utf8_string_construct(&word);
    curses_editor_word_at(&editor->text, pos.line, pos.column, &word);
    // Only a web address goes to the shell: any other text would be run as
    // a program or opened as a file.
    if (web_link_is_openable(utf8_string_get(&word))) {
        // The shell call is owned by the top-level window that holds the curses window, or by no
        // window when there is none.
        HWND owner = editor->window && editor->window->window ? GetAncestor(editor->window->window, GA_ROOT) : nullptr;
        shell_execute_utf8(owner, "open", utf8_string_get(&word), "", "", SW_SHOWNORMAL);
    }
    // The word is freed whether or not it was opened.
    utf8_string_destroy(&word);
}

void curses_editor_on_wheel(CursesTextEditor *editor, int line_delta) {
    text_edit_scroll(&editor->text, line_delta);
    curses_editor_draw(editor);
}

// Uses the same rows-less-one rule as construction, but a one-row window still gets a one-row
// view. curses_window_reset calls this after it has built a new grid.
void curses_editor_on_resize(CursesTextEditor *editor) {
    const CursesWindow *w = editor->window;
    if (!w)
        return;
    text_edit_set_view(&editor->text, w->rows > 1 ? w->rows - 1 : 1, w->columns);
    curses_editor_draw(editor);
}
