// Editing model of the curses text editor.
//
// Every change of the text goes through one operation, replace_range: the
// text between two positions is replaced by a UTF-8 text that may hold line
// ends. It records an undo step holding copies of the lines it touched and
// the cursor before the change, so undo is the same operation backwards
// (lines put back, cursor restored). A run of typed characters on one line
// keeps extending the step that the first of them opened, so one undo takes
// back the whole word or line typed. The history keeps the last
// kUndoStepLimit steps.
//
// Columns count characters (code points), never bytes, so cursor movement
// and the selection never split a multibyte sequence.
#include "toolkit/gui/text_edit.h"

#include <stdlib.h>
#include <string.h>

// When the history holds this many steps, push_undo_step drops the oldest one before adding a new
// one.
static const int kUndoStepLimit = 500;
static const int kTabSpaceCount = 2;

// An out-of-range line reads as "", so callers may ask for any line without checking first.
const char *text_edit_line(const TextEdit *edit, int line) {
    if (line < 0 || line >= edit->line_count)
        return "";
    return utf8_string_get(&edit->lines[line]);
}

// Counts code points, the unit every column in this file uses.
int text_edit_line_length(const TextEdit *edit, int line) {
    return utf8_character_count(text_edit_line(edit, line));
}

static void free_lines(Utf8String *lines, int count) {
    for (int i = 0; i < count; i++)
        utf8_string_destroy(&lines[i]);
    free(lines);
}

static void free_undo_step(TextEditUndoStep *step) {
    free_lines(step->old_lines, step->old_line_count);
    step->old_lines = nullptr;
    step->old_line_count = 0;
}

static void clear_undo(TextEdit *edit) {
    for (int i = 0; i < edit->undo_count; i++)
        free_undo_step(&edit->undo_steps[i]);
    edit->undo_count = 0;
}

// Capacity starts at 16 and doubles until it fits: a request for 40 lines from an empty array
// gives 16, 32, then 64. On failure the existing lines are untouched.
static bool reserve_lines(TextEdit *edit, int count) {
    if (count <= edit->line_capacity)
        return true;
    int capacity = edit->line_capacity ? edit->line_capacity : 16;
    while (capacity < count)
        capacity *= 2;
    Utf8String *lines = (Utf8String *)realloc(edit->lines, (size_t)capacity * sizeof(Utf8String));
    if (!lines)
        return false;
    edit->lines = lines;
    edit->line_capacity = capacity;
    return true;
}

// Leaves exactly one empty line.
static void reset_lines(TextEdit *edit) {
    for (int i = 0; i < edit->line_count; i++)
        utf8_string_destroy(&edit->lines[i]);
    edit->line_count = 0;
    if (reserve_lines(edit, 1)) {
        utf8_string_construct(&edit->lines[0]);
        edit->line_count = 1;
    }
}

void text_edit_construct(TextEdit *edit) {
    // Zeroing first gives null arrays and zero counts, so the growth helpers start from nothing.
    memset(edit, 0, sizeof(*edit));
    utf8_string_construct(&edit->prompt_text);
    utf8_string_construct(&edit->find_text);
    utf8_string_construct(&edit->message);
    edit->view_rows = 24;
    edit->view_columns = 80;
    reset_lines(edit);
}

void text_edit_destroy(TextEdit *edit) {
    clear_undo(edit);
    free(edit->undo_steps);
    edit->undo_steps = nullptr;
    edit->undo_capacity = 0;
    free_lines(edit->lines, edit->line_count);
    edit->lines = nullptr;
    edit->line_count = edit->line_capacity = 0;
    utf8_string_destroy(&edit->prompt_text);
    utf8_string_destroy(&edit->find_text);
    utf8_string_destroy(&edit->message);
}

static void reset_position(TextEdit *edit) {
    edit->cursor = {0, 0};
    edit->anchor = {0, 0};
    edit->selecting = false;
    edit->top_line = 0;
    edit->left_column = 0;
}

// Undo history goes too, since its steps name line numbers of the old text.
void text_edit_clear(TextEdit *edit) {
    clear_undo(edit);
    reset_lines(edit);
    reset_position(edit);
    edit->prompt_open = false;
}

// Appends lines split from bytes at "\n" (a "\r" before it dropped) after the
// existing ones; the first piece is appended to the last existing line.
static bool append_split(TextEdit *edit, const char *bytes, int byte_count) {
    // A lone "\r" also ends a line, and "\r\n" counts as one line end. For "ab\r\ncd" the last
    // line gets "ab", one empty line is opened, the "\n" is skipped, and "cd" fills the new line
    // when the end is reached.
    int start = 0;
    for (int i = 0; i <= byte_count; i++) {
        bool end = i == byte_count;
        if (!end && bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        Utf8String *last = &edit->lines[edit->line_count - 1];
        if (!utf8_string_append_bytes(last, bytes + start, i - start))
            return false;
        if (end)
            break;
        if (bytes[i] == '\r' && i + 1 < byte_count && bytes[i + 1] == '\n')
            i++;
        if (!reserve_lines(edit, edit->line_count + 1))
            return false;
        utf8_string_construct(&edit->lines[edit->line_count++]);
        start = i + 1;
    }
    return true;
}

bool text_edit_set_text(TextEdit *edit, const char *bytes, int byte_count) {
    text_edit_clear(edit);
    if (!edit->line_count)
        return false;
    // A final line end closes the last line rather than opening another.
    if (byte_count > 0 && bytes[byte_count - 1] == '\n')
        byte_count--;
    if (byte_count > 0 && bytes[byte_count - 1] == '\r')
        byte_count--;
    // Even on failure the editor keeps its one-empty-line invariant.
    if (!append_split(edit, bytes, byte_count)) {
        reset_lines(edit);
        return false;
    }
    return true;
}

// Every line, the last included, is followed by "\n"; text_edit_set_text drops exactly one final
// line end, so joining and setting again gives the same lines. An empty document joins to "\n".
bool text_edit_join(const TextEdit *edit, Utf8String *out) {
    utf8_string_set(out, "");
    for (int i = 0; i < edit->line_count; i++) {
        const Utf8String *line = &edit->lines[i];
        if (!utf8_string_append_bytes(out, utf8_string_get(line), line->length) || !utf8_string_append(out, "\n"))
            return false;
    }
    return true;
}

static int compare_pos(TextEditPos a, TextEditPos b) {
    if (a.line != b.line)
        return a.line < b.line ? -1 : 1;
    return a.column < b.column ? -1 : (a.column > b.column ? 1 : 0);
}

// Line goes into 0 .. line_count - 1 and column into 0 .. that line's length, so a column past the
// end lands at the line end.
static TextEditPos clamp_pos(const TextEdit *edit, TextEditPos pos) {
    if (pos.line < 0)
        pos.line = 0;
    if (pos.line >= edit->line_count)
        pos.line = edit->line_count - 1;
    int length = text_edit_line_length(edit, pos.line);
    if (pos.column < 0)
        pos.column = 0;
    if (pos.column > length)
        pos.column = length;
    return pos;
}

bool text_edit_has_selection(const TextEdit *edit) {
    // An anchor equal to the cursor counts as no selection even while selecting is set.
    return edit->selecting && compare_pos(edit->anchor, edit->cursor) != 0;
}

// Start is never after end; without a selection both are the cursor, which lets callers treat
// insertion as replacing an empty range.
void text_edit_selection(const TextEdit *edit, TextEditPos *start, TextEditPos *end) {
    if (!text_edit_has_selection(edit)) {
        *start = *end = edit->cursor;
    } else if (compare_pos(edit->anchor, edit->cursor) < 0) {
        *start = edit->anchor, *end = edit->cursor;
    } else {
        *start = edit->cursor, *end = edit->anchor;
    }
}

// Columns are converted to byte offsets per line, and lines are joined with "\n" only between
// them, so no line end follows the last line.
bool text_edit_selected_text(const TextEdit *edit, Utf8String *out) {
    utf8_string_set(out, "");
    TextEditPos start, end;
    text_edit_selection(edit, &start, &end);
    for (int line = start.line; line <= end.line; line++) {
        const char *text = text_edit_line(edit, line);
        int from = line == start.line ? utf8_byte_offset_of_column(text, start.column) : 0;
        int to = line == end.line ? utf8_byte_offset_of_column(text, end.column) : (int)strlen(text);
        if (!utf8_string_append_bytes(out, text + from, to - from))
            return false;
        if (line < end.line && !utf8_string_append(out, "\n"))
            return false;
    }
    return true;
}

// The step is copied by value and its old_lines array then belongs to the history. At the limit
// the oldest step is freed and the rest shifted down one slot, so undo order is kept.
static bool push_undo_step(TextEdit *edit, const TextEditUndoStep *step) {
    if (edit->undo_count == kUndoStepLimit) {
        free_undo_step(&edit->undo_steps[0]);
        memmove(edit->undo_steps, edit->undo_steps + 1, (size_t)(edit->undo_count - 1) * sizeof(TextEditUndoStep));
        edit->undo_count--;
    }
    if (edit->undo_count == edit->undo_capacity) {
        int capacity = edit->undo_capacity ? edit->undo_capacity * 2 : 16;
        TextEditUndoStep *steps =
            (TextEditUndoStep *)realloc(edit->undo_steps, (size_t)capacity * sizeof(TextEditUndoStep));
        if (!steps)
            return false;
        edit->undo_steps = steps;
        edit->undo_capacity = capacity;
    }
    edit->undo_steps[edit->undo_count++] = *step;
    return true;
}

// Copies of lines [first, first + count) into a new array; null when memory ran out.
static Utf8String *copy_lines(const TextEdit *edit, int first, int count) {
    // At least one element is allocated so a count of 0 does not yield null, which callers read as
    // failure.
    Utf8String *copy = (Utf8String *)calloc((size_t)(count > 0 ? count : 1), sizeof(Utf8String));
    if (!copy)
        return nullptr;
    for (int i = 0; i < count; i++) {
        utf8_string_construct(&copy[i]);
        const Utf8String *line = &edit->lines[first + i];
        if (!utf8_string_set_bytes(&copy[i], utf8_string_get(line), line->length)) {
            // Entry i was constructed before its set failed, so i + 1 strings are destroyed.
            free_lines(copy, i + 1);
            return nullptr;
        }
    }
    return copy;
}

// Replaces lines [first, first + old_count) with `count` new lines taken
// over from `lines` (the array itself is freed).
static bool splice_lines(TextEdit *edit, int first, int old_count, Utf8String *lines, int count) {
    int new_total = edit->line_count - old_count + count;
    if (!reserve_lines(edit, new_total)) {
        free_lines(lines, count);
        return false;
    }
    for (int i = 0; i < old_count; i++)
        utf8_string_destroy(&edit->lines[first + i]);
    memmove(edit->lines + first + count, edit->lines + first + old_count,
            (size_t)(edit->line_count - first - old_count) * sizeof(Utf8String));
    memcpy(edit->lines + first, lines, (size_t)count * sizeof(Utf8String));
    free(lines);
    edit->line_count = new_total;
    return true;
}

// The core change: the text from `from` to `to` (from <= to) becomes `text`
// (UTF-8, any line ends); the cursor ends after the new text, no selection.
static bool replace_range(TextEdit *edit, TextEditPos from, TextEditPos to, const char *text, bool typing) {
    from = clamp_pos(edit, from);
    to = clamp_pos(edit, to);
    int old_count = to.line - from.line + 1;

    // The new lines: head of the first line + text + tail of the last line.
    const char *first_text = text_edit_line(edit, from.line);
    const char *last_text = text_edit_line(edit, to.line);
    int head_bytes = utf8_byte_offset_of_column(first_text, from.column);
    int tail_offset = utf8_byte_offset_of_column(last_text, to.column);

    // A scratch TextEdit lets reserve_lines and append_split build the new lines; only its line
    // array and counts are used.
    TextEdit built;
    memset(&built, 0, sizeof(built));
    if (!reserve_lines(&built, 1))
        return false;
    utf8_string_construct(&built.lines[0]);
    built.line_count = 1;
    // The first new line starts as the head of the first old line, and the first piece of text is
    // appended after it.
    bool ok = utf8_string_append_bytes(&built.lines[0], first_text, head_bytes) &&
              append_split(&built, text, (int)strlen(text));
    TextEditPos end_pos = {0, 0};
    if (ok) {
        // The end position is taken before the tail is appended, so the cursor lands after the
        // inserted text. Example: "hello" from column 1 to 3 with "X\nY" gives "hX" and "Ylo",
        // cursor on the second line at column 1.
        end_pos.line = from.line + built.line_count - 1;
        end_pos.column = utf8_character_count(utf8_string_get(&built.lines[built.line_count - 1]));
        ok = utf8_string_append(&built.lines[built.line_count - 1], last_text + tail_offset);
    }
    // Nothing in the edit has changed yet, so freeing the scratch lines undoes everything.
    if (!ok) {
        free_lines(built.lines, built.line_count);
        return false;
    }

    // A typed character right where the last typing step left the cursor
    // joins that step: its old line is still what undo must bring back.
    TextEditUndoStep *last = edit->undo_count ? &edit->undo_steps[edit->undo_count - 1] : nullptr;
    // The step merged into is the last one, and only when it is a typing step that starts on the
    // same line and produced one line, and the new change also turns one line into one. The old
    // line copy and cursor_before stay from the first character, so one undo restores the line as
    // it was before the run.
    bool merge = typing && last && last->typing && last->first_line == from.line && last->new_line_count == 1 &&
                 old_count == 1 && built.line_count == 1;
    if (!merge) {
        TextEditUndoStep step;
        step.first_line = from.line;
        step.new_line_count = built.line_count;
        step.old_lines = copy_lines(edit, from.line, old_count);
        step.old_line_count = old_count;
        step.cursor_before = edit->cursor;
        step.typing = typing;
        // Both the copies and the built lines are freed so a failed record leaves the edit and its
        // history unchanged.
        if (!step.old_lines || !push_undo_step(edit, &step)) {
            if (step.old_lines)
                free_lines(step.old_lines, old_count);
            free_lines(built.lines, built.line_count);
            return false;
        }
    }
    if (!splice_lines(edit, from.line, old_count, built.lines, built.line_count))
        return false;
    edit->cursor = end_pos;
    edit->selecting = false;
    return true;
}

// Never passed as typing, so pasted or inserted text always gets its own undo step.
bool text_edit_insert_text(TextEdit *edit, const char *text) {
    TextEditPos start, end;
    text_edit_selection(edit, &start, &end);
    return replace_range(edit, start, end, text, false);
}

// Only undo exists: a popped step is gone. splice_lines takes over its old_lines, swapping them
// back in for the new_line_count lines the change produced.
bool text_edit_undo(TextEdit *edit) {
    if (!edit->undo_count)
        return false;
    TextEditUndoStep step = edit->undo_steps[--edit->undo_count];
    if (!splice_lines(edit, step.first_line, step.new_line_count, step.old_lines, step.old_line_count))
        return false;
    // The saved cursor is clamped before use.
    edit->cursor = clamp_pos(edit, step.cursor_before);
    edit->selecting = false;
    return true;
}

// Extending keeps an existing anchor and starts one at the old cursor when there was none; moving
// without extend drops the selection.
void text_edit_set_cursor(TextEdit *edit, int line, int column, bool extend) {
    if (extend && !edit->selecting) {
        edit->anchor = edit->cursor;
        edit->selecting = true;
    } else if (!extend) {
        edit->selecting = false;
    }
    edit->cursor = clamp_pos(edit, {line, column});
}

bool text_edit_set_message(TextEdit *edit, const char *message) {
    return utf8_string_set(&edit->message, message);
}

void text_edit_set_view(TextEdit *edit, int rows, int columns) {
    edit->view_rows = rows > 0 ? rows : 1;
    edit->view_columns = columns > 0 ? columns : 1;
    text_edit_scroll_to_cursor(edit);
}

// The top line that still fills the view: 100 lines in 24 rows gives 76; fewer lines than rows
// gives 0.
static int max_top_line(const TextEdit *edit) {
    int top = edit->line_count - edit->view_rows;
    return top > 0 ? top : 0;
}

void text_edit_scroll(TextEdit *edit, int line_delta) {
    int top = edit->top_line + line_delta;
    int max_top = max_top_line(edit);
    edit->top_line = top < 0 ? 0 : (top > max_top ? max_top : top);
}

void text_edit_scroll_to_cursor(TextEdit *edit) {
    if (edit->cursor.line < edit->top_line)
        edit->top_line = edit->cursor.line;
    if (edit->cursor.line >= edit->top_line + edit->view_rows)
        edit->top_line = edit->cursor.line - edit->view_rows + 1;
    if (edit->cursor.column < edit->left_column)
        edit->left_column = edit->cursor.column;
    if (edit->cursor.column >= edit->left_column + edit->view_columns)
        edit->left_column = edit->cursor.column - edit->view_columns + 1;
}

// ASCII letters without case; other bytes as they are.
static bool matches_at(const char *text, const char *needle) {
    for (; *needle; text++, needle++) {
        char a = *text, b = *needle;
        if (a >= 'A' && a <= 'Z')
            a = (char)(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = (char)(b - 'A' + 'a');
        if (!a || a != b)
            return false;
    }
    return true;
}

bool text_edit_find_next(TextEdit *edit) {
    const char *needle = utf8_string_get(&edit->find_text);
    if (!*needle)
        return false;
    TextEditPos start, end;
    text_edit_selection(edit, &start, &end);
    // From just after the current match (or the cursor), through the end and
    // round again to where the search started.
    for (int step = 0; step <= edit->line_count; step++) {
        int line = (end.line + step) % edit->line_count;
        const char *text = text_edit_line(edit, line);
        int offset = step == 0 ? utf8_byte_offset_of_column(text, end.column) : 0;
        for (; text[offset]; offset++) {
            if (matches_at(text + offset, needle)) {
                // The match's column is the number of characters before its byte offset.
                int column = utf8_character_count(text) - utf8_character_count(text + offset);
                edit->anchor = {line, column};
                edit->cursor = {line, column + utf8_character_count(needle)};
                edit->selecting = true;
                utf8_string_set(&edit->message, "");
                return true;
            }
        }
    }
    utf8_string_set(&edit->message, "Not found");
    return false;
}

static void move_cursor(TextEdit *edit, TextEditPos to, bool extend) {
    text_edit_set_cursor(edit, to.line, to.column, extend);
}

// Keys while the find prompt is open: text, Backspace, Enter searches,
// Escape closes it.
static bool prompt_on_key(TextEdit *edit, int key) {
    if (key == 27) {
        edit->prompt_open = false;
    } else if (key == 13) {
        edit->prompt_open = false;
        utf8_string_set(&edit->find_text, utf8_string_get(&edit->prompt_text));
        text_edit_find_next(edit);
    } else if (key == 8) {
        Utf8String *text = &edit->prompt_text;
        int length = text->length;
        // Continuation bytes (10xxxxxx) are skipped back over before the lead byte goes, so one
        // whole character is removed. For "a" followed by the bytes C3 A9 the length goes from 3
        // to 2, then the truncate leaves "a". An empty prompt stays empty.
        while (length > 0 && ((unsigned char)text->data[length - 1] & 0xC0) == 0x80)
            length--;
        utf8_string_truncate(text, length > 0 ? length - 1 : 0);
    } else {
        unsigned cp = (unsigned)(key & ~kCursesKeyCharFlag);
        bool flagged = (key & kCursesKeyCharFlag) != 0;
        // Control codes, unflagged keys in the special-key range and values beyond Unicode are
        // refused and reported as unhandled.
        if (cp < 32 || (!flagged && cp >= (unsigned)kCursesKeyDown && cp <= (unsigned)kCursesKeyF12) || cp > 0x10FFFF)
            return false;
        char bytes[5];
        utf8_encode_one(cp, bytes);
        utf8_string_append(&edit->prompt_text, bytes);
    }
    return true;
}

// Without a selection nothing is copied and false is returned, so Ctrl+X then deletes nothing.
static bool copy_selection(TextEdit *edit) {
    if (!text_edit_has_selection(edit))
        return false;
    Utf8String text;
    utf8_string_construct(&text);
    bool ok = text_edit_selected_text(edit, &text) && g_text_clipboard.set_text(utf8_string_get(&text));
    utf8_string_destroy(&text);
    return ok;
}

static bool edit_on_key(TextEdit *edit, int key, unsigned modifiers) {
    bool shift = (modifiers & kTextEditShift) != 0;
    bool ctrl = (modifiers & kTextEditCtrl) != 0;
    TextEditPos c = edit->cursor;
    // One line less than the view, so a line of context stays on screen: 24 rows page by 23.
    int page = edit->view_rows > 1 ? edit->view_rows - 1 : 1;
    switch (key) {
    case kCursesKeyDown:
        // Ctrl+Down and Ctrl+Up move only the view; text_edit_on_key does not pull it back to the
        // cursor.
        if (ctrl) {
            text_edit_scroll(edit, 1);
            return true;
        }
        // Up and Down keep the column number; clamp_pos cuts it to a shorter line's length.
        move_cursor(edit, {c.line + 1, c.column}, shift);
        return true;
    case kCursesKeyUp:
        if (ctrl) {
            text_edit_scroll(edit, -1);
            return true;
        }
        move_cursor(edit, {c.line - 1, c.column}, shift);
        return true;
    case kCursesKeyPageDown:
        // View and cursor move by the same page; clamp_pos stops the cursor at the first or last
        // line.
        text_edit_scroll(edit, page);
        move_cursor(edit, {c.line + page, c.column}, shift);
        return true;
    case kCursesKeyPageUp:
        text_edit_scroll(edit, -page);
        move_cursor(edit, {c.line - page, c.column}, shift);
        return true;
    case kCursesKeyRight:
        // At a line end Right wraps to the next line's start; on the last line the column + 1 is
        // clamped back to the end.
        if (c.column >= text_edit_line_length(edit, c.line) && c.line + 1 < edit->line_count)
            move_cursor(edit, {c.line + 1, 0}, shift);
        else
            move_cursor(edit, {c.line, c.column + 1}, shift);
        return true;
    case kCursesKeyLeft:
        // At column 0 Left wraps to the previous line's end.
        if (c.column == 0 && c.line > 0)
            move_cursor(edit, {c.line - 1, text_edit_line_length(edit, c.line - 1)}, shift);
        else
            move_cursor(edit, {c.line, c.column - 1}, shift);
        return true;
    case kCursesKeyHome: move_cursor(edit, {ctrl ? 0 : c.line, 0}, shift); return true;
    case kCursesKeyEnd: {
        int line = ctrl ? edit->line_count - 1 : c.line;
        move_cursor(edit, {line, text_edit_line_length(edit, line)}, shift);
        return true;
    }
    case 1: // Ctrl+A
        // Selects everything: anchor at the start, cursor after the last character.
        edit->anchor = {0, 0};
        edit->selecting = true;
        edit->cursor = {edit->line_count - 1, text_edit_line_length(edit, edit->line_count - 1)};
        return true;
    case 3: // Ctrl+C
        return copy_selection(edit);
    case 24: // Ctrl+X
        // The selection is deleted only when copying it succeeded.
        return copy_selection(edit) && text_edit_insert_text(edit, "");
    case 22: { // Ctrl+V
        Utf8String text;
        utf8_string_construct(&text);
        // An empty clipboard counts as a failed paste and changes nothing.
        bool ok =
            g_text_clipboard.get_text(&text) && text.length > 0 && text_edit_insert_text(edit, utf8_string_get(&text));
        utf8_string_destroy(&text);
        return ok;
    }
    case 26: // Ctrl+Z
        return text_edit_undo(edit);
    case 6: // Ctrl+F
        edit->prompt_open = true;
        utf8_string_set(&edit->prompt_text, "");
        return true;
    case 7: // Ctrl+G
        return text_edit_find_next(edit);
    case 27: // Escape
        edit->selecting = false;
        utf8_string_set(&edit->message, "");
        return true;
    // With a selection it is deleted; otherwise one character before the cursor, or the line end
    // before it at column 0, joining the two lines. At the document start nothing happens.
    case 8: { // Backspace
        TextEditPos start, end;
        text_edit_selection(edit, &start, &end);
        if (!text_edit_has_selection(edit)) {
            if (c.column > 0)
                start = {c.line, c.column - 1};
            else if (c.line > 0)
                start = {c.line - 1, text_edit_line_length(edit, c.line - 1)};
            else
                return false;
        }
        // Not a typing step, so deleting ends any run of typed characters.
        return replace_range(edit, start, end, "", false);
    }
    case kCursesKeyDelete: {
        TextEditPos start, end;
        text_edit_selection(edit, &start, &end);
        // Mirror of Backspace: the character after the cursor, or the line end that joins the next
        // line; at the document end nothing happens.
        if (!text_edit_has_selection(edit)) {
            if (c.column < text_edit_line_length(edit, c.line))
                end = {c.line, c.column + 1};
            else if (c.line + 1 < edit->line_count)
                end = {c.line + 1, 0};
            else
                return false;
        }
        return replace_range(edit, start, end, "", false);
    }
    case 13: // Enter
        return text_edit_insert_text(edit, "\n");
    case 9: { // Tab: spaces, the files the editor is made for use no tabs
        char spaces[kTabSpaceCount + 1];
        memset(spaces, ' ', kTabSpaceCount);
        spaces[kTabSpaceCount] = '\0';
        return text_edit_insert_text(edit, spaces);
    }
    default: break;
    }
    // Remaining keys insert one character. DEL (127) is refused as well as control codes. Typing
    // merges only without a selection, so a character that replaces a selection opens its own
    // step.
    unsigned cp = (unsigned)(key & ~kCursesKeyCharFlag);
    bool flagged = (key & kCursesKeyCharFlag) != 0;
    if (cp < 32 || cp == 127 || cp > 0x10FFFF || (!flagged && key >= kCursesKeyDown && key <= kCursesKeyF12))
        return false;
    char bytes[5];
    utf8_encode_one(cp, bytes);
    TextEditPos start, end;
    text_edit_selection(edit, &start, &end);
    return replace_range(edit, start, end, bytes, !text_edit_has_selection(edit));
}

bool text_edit_on_key(TextEdit *edit, int key, unsigned modifiers) {
    // While the prompt is open every key goes to it and the text is left alone.
    bool done = edit->prompt_open ? prompt_on_key(edit, key) : edit_on_key(edit, key, modifiers);
    // Scrolling keys move the view on their own; everything else follows
    // the cursor.
    bool view_key = (key == kCursesKeyDown || key == kCursesKeyUp) && (modifiers & kTextEditCtrl);
    if (!view_key)
        text_edit_scroll_to_cursor(edit);
    return done;
}
