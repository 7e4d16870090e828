/*
 * Drives the text editor through its key handler and checks the resulting text, cursor, selection,
 * clipboard, scroll position and undo history. EditGuard builds an editor from a string and points
 * the global clipboard hooks at a string-backed fake; its destructor calls text_clipboard_restore,
 * so the only clipboard state shared between tests is s_clipboard. The table test feeds each
 * KeyCase's keys in order through text_edit_on_key. It then compares the joined text, where every
 * line ends with a newline, and the cursor's line and column. The remaining tests cover loading,
 * find, scrolling, bounded undo and clear.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/gui/text_edit.h"

namespace {

// One key press in the form text_edit_on_key takes it: a key code, which is a code point for typed
// text, and a modifier mask built from S and C.
struct Key {
    int key;
    unsigned modifiers;
};

// Short names for the modifier bits keep the case table readable; a control code paired with C is
// the Ctrl+letter press the case name gives.
constexpr unsigned S = kTextEditShift;
constexpr unsigned C = kTextEditCtrl;

// The fake clipboard every test reads and writes.
std::string s_clipboard;
// Stores the copied text and reports success, so the copy and cut cases can read back exactly what
// the editor wrote.
bool fake_set(const char *text) {
    s_clipboard = text;
    return true;
}
// Hands the editor whatever the case put in s_clipboard beforehand; success is whatever
// utf8_string_set returns.
bool fake_get(Utf8String *out) {
    return utf8_string_set(out, s_clipboard.c_str());
}

// Owns one editor for a test's scope, with the text set before the clipboard hooks. The destructor
// frees the editor and restores the hooks, so later tests do not keep the fake clipboard.
struct EditGuard {
    TextEdit edit;
    explicit EditGuard(const std::string &text) {
        text_edit_construct(&edit);
        text_edit_set_text(&edit, text.data(), (int)text.size());
        g_text_clipboard.set_text = fake_set;
        g_text_clipboard.get_text = fake_get;
    }
    ~EditGuard() {
        text_edit_destroy(&edit);
        text_clipboard_restore();
    }
    // Joins the whole text into a temporary Utf8String and copies it into a std::string before the
    // temporary is destroyed, so the result outlives it.
    std::string joined() {
        Utf8String out;
        utf8_string_construct(&out);
        text_edit_join(&edit, &out);
        std::string s = utf8_string_get(&out);
        utf8_string_destroy(&out);
        return s;
    }
    // Same pattern as joined for the current selection; the cases expect an empty string whenever
    // nothing is selected.
    std::string selected() {
        Utf8String out;
        utf8_string_construct(&out);
        text_edit_selected_text(&edit, &out);
        std::string s = utf8_string_get(&out);
        utf8_string_destroy(&out);
        return s;
    }
};

// Keys that type a UTF-8 text, one code point each.
std::vector<Key> typed(const char *text) {
    std::vector<Key> keys;
    // utf8_decode_one reports each code point's byte length in n, so offset advances by whole
    // characters. For example, a 3-byte character followed by a 4-byte one gives two keys,
    // advancing offset by 3 and then by 4.
    for (int offset = 0; text[offset];) {
        int n;
        unsigned cp = utf8_decode_one(text + offset, &n);
        offset += n;
        keys.push_back({(int)cp, 0});
    }
    return keys;
}

// Joins key lists so a case can mix typed text with named keys; a is taken by value, extended and
// returned.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One table row: the starting text, the keys, the clipboard content before them, and everything
// checked afterwards. Cursor line and column are zero-based, and the UTF-8 rows show that columns
// count characters, not bytes.
struct KeyCase {
    const char *name;
    const char *initial;
    std::vector<Key> keys;
    const char *clipboard_before;
    const char *expected_text; // joined, each line with "\n"
    int cursor_line;
    int cursor_column;
    const char *expected_selection;
    const char *expected_clipboard; // null: not checked
};

// Unmodified presses for the named keys; backspace and enter are sent as the control codes 8 and
// 13.
const Key kLeft = {kCursesKeyLeft, 0}, kRight = {kCursesKeyRight, 0}, kUp = {kCursesKeyUp, 0},
          kDown = {kCursesKeyDown, 0}, kHome = {kCursesKeyHome, 0}, kEnd = {kCursesKeyEnd, 0}, kBack = {8, 0},
          kDel = {kCursesKeyDelete, 0}, kEnter = {13, 0};

TEST(TextEdit, KeySequencesGiveTextCursorAndSelection) {
    const KeyCase cases[] = {
        {"typing at the start", "world", typed("hello "), "", "hello world\n", 0, 6, "", nullptr},
        {"typing at the end of the line", "ab", {kEnd}, "", "ab\n", 0, 2, "", nullptr},
        {"enter splits a line", "abcd", {kRight, kRight, kEnter}, "", "ab\ncd\n", 1, 0, "", nullptr},
        {"backspace at line start joins lines", "ab\ncd", {kDown, kBack}, "", "abcd\n", 0, 2, "", nullptr},
        {"delete at line end joins lines", "ab\ncd", {kEnd, kDel}, "", "abcd\n", 0, 2, "", nullptr},
        {"backspace at the very start does nothing", "ab", {kBack}, "", "ab\n", 0, 0, "", nullptr},
        {"down keeps the column within the shorter line",
         "abcdef\nab",
         {kEnd, kDown},
         "",
         "abcdef\nab\n",
         1,
         2,
         "",
         nullptr},
        {"right at line end goes to the next line", "ab\ncd", {kEnd, kRight}, "", "ab\ncd\n", 1, 0, "", nullptr},
        {"left at line start goes to the previous end", "ab\ncd", {kDown, kLeft}, "", "ab\ncd\n", 0, 2, "", nullptr},
        {"ctrl+end goes to the last line's end",
         "ab\ncd\nef",
         {{kCursesKeyEnd, C}},
         "",
         "ab\ncd\nef\n",
         2,
         2,
         "",
         nullptr},
        {"shift+right selects",
         "hello",
         {{kCursesKeyRight, S}, {kCursesKeyRight, S}},
         "",
         "hello\n",
         0,
         2,
         "he",
         nullptr},
        {"shift+down selects across lines",
         "ab\ncd",
         {kRight, {kCursesKeyDown, S}},
         "",
         "ab\ncd\n",
         1,
         1,
         "b\nc",
         nullptr},
        {"typing replaces the selection", "hello", {{kCursesKeyEnd, S}, {'x', 0}}, "", "x\n", 0, 1, "", nullptr},
        {"backspace deletes the selection",
         "hello",
         {kRight, {kCursesKeyRight, S}, {kCursesKeyRight, S}, kBack},
         "",
         "hlo\n",
         0,
         1,
         "",
         nullptr},
        {"plain movement drops the selection",
         "hello",
         {{kCursesKeyRight, S}, kRight},
         "",
         "hello\n",
         0,
         2,
         "",
         nullptr},
        {"ctrl+c copies the selection",
         "hello",
         {{kCursesKeyRight, S}, {kCursesKeyRight, S}, {3, C}},
         "",
         "hello\n",
         0,
         2,
         "he",
         "he"},
        {"ctrl+x cuts across lines", "ab\ncd", {kRight, {kCursesKeyDown, S}, {24, C}}, "", "ad\n", 0, 1, "", "b\nc"},
        {"ctrl+v pastes multi-line text with any line ends",
         "[]",
         {kRight, {22, C}},
         "one\r\ntwo\rthree\nfour",
         "[one\ntwo\nthree\nfour]\n",
         3,
         4,
         "",
         nullptr},
        {"ctrl+v replaces the selection", "abc", {{kCursesKeyEnd, S}, {22, C}}, "xy", "xy\n", 0, 2, "", nullptr},
        {"ctrl+a selects everything", "ab\ncd", {{1, C}}, "", "ab\ncd\n", 1, 2, "ab\ncd", nullptr},
        {"ctrl+z undoes a run of typing at once", "x", typed("abc") + std::vector<Key>{{26, C}}, "", "x\n", 0, 0, "",
         nullptr},
        {"ctrl+z undoes one step at a time", "x",
         typed("ab") + std::vector<Key>{kEnter} + typed("cd") + std::vector<Key>{{26, C}, {26, C}}, "", "abx\n", 0, 2,
         "", nullptr},
        {"ctrl+z undoes a paste", "ab", {kEnd, {22, C}, {26, C}}, "1\n2\n3", "ab\n", 0, 2, "", nullptr},
        {"ctrl+z undoes a joined line", "ab\ncd", {kDown, kBack, {26, C}}, "", "ab\ncd\n", 1, 0, "", nullptr},
        {"ctrl+z with no history does nothing", "ab", {{26, C}}, "", "ab\n", 0, 0, "", nullptr},
        {"utf-8 text moves by characters",
         "\xCE\xB1\xCE\xB2\xCE\xB3",
         {kRight, kRight, kBack},
         "",
         "\xCE\xB1\xCE\xB3\n",
         0,
         1,
         "",
         nullptr},
        {"utf-8 characters are typed whole", "", typed("\xE6\x97\xA5\xF0\x9F\x8E\xB5"), "",
         "\xE6\x97\xA5\xF0\x9F\x8E\xB5\n", 0, 2, "", nullptr},
        {"selection of utf-8 text copies whole characters",
         "\xE6\x97\xA5\xE6\x9C\xAC",
         {kRight, {kCursesKeyRight, S}, {3, C}},
         "",
         "\xE6\x97\xA5\xE6\x9C\xAC\n",
         0,
         2,
         "\xE6\x9C\xAC",
         "\xE6\x9C\xAC"},
        {"a typed character in the named keys' range",
         "",
         {{0x1000 | kCursesKeyCharFlag, 0}},
         "",
         "\xE1\x80\x80\n",
         0,
         1,
         "",
         nullptr},
        {"tab inserts spaces", "a", {{9, 0}}, "", "  a\n", 0, 2, "", nullptr},
        {"escape drops the selection", "ab", {{kCursesKeyEnd, S}, {27, 0}}, "", "ab\n", 0, 2, "", nullptr},
        {"ctrl+f and enter find and select a text", "one\ntwo Three\nthree",
         std::vector<Key>{{6, C}} + typed("three") + std::vector<Key>{kEnter}, "", "one\ntwo Three\nthree\n", 1, 9,
         "Three", nullptr},
        {"ctrl+g finds the next one", "one\ntwo Three\nthree",
         std::vector<Key>{{6, C}} + typed("three") + std::vector<Key>{kEnter, {7, C}}, "", "one\ntwo Three\nthree\n", 2,
         5, "three", nullptr},
        {"find prompt keys never edit the text", "abc",
         std::vector<Key>{{6, C}} + typed("zz") + std::vector<Key>{kBack, {27, 0}}, "", "abc\n", 0, 0, "", nullptr},
        {"home and end", "  abc", {kEnd, kHome}, "", "  abc\n", 0, 0, "", nullptr},
    };
    // Each case gets a fresh editor. s_clipboard is global, so every case overwrites it before its
    // keys run; otherwise an earlier copy would feed the next paste.
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        EditGuard g(c.initial);
        s_clipboard = c.clipboard_before;
        for (const Key &k : c.keys)
            text_edit_on_key(&g.edit, k.key, k.modifiers);
        EXPECT_EQ(g.joined(), c.expected_text);
        EXPECT_EQ(g.edit.cursor.line, c.cursor_line);
        EXPECT_EQ(g.edit.cursor.column, c.cursor_column);
        EXPECT_EQ(g.selected(), c.expected_selection);
        // Rows with a null expected_clipboard skip this check.
        if (c.expected_clipboard) {
            EXPECT_EQ(s_clipboard, c.expected_clipboard);
        }
    }
}

// Loading and then joining turns CRLF pairs into plain newlines. An empty text comes back as one
// empty line ("\n"). A trailing newline adds no extra line, so "a\nb\n" and "\n\n" come back
// unchanged.
TEST(TextEdit, LoadedTextSavesBackAsItWasRead) {
    const char *texts[] = {"a\nb\n", "", "one line\n", "crlf\r\nlines\r\n", "\n\n"};
    const char *joined[] = {"a\nb\n", "\n", "one line\n", "crlf\nlines\n", "\n\n"};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(texts[i]);
        EditGuard g(texts[i]);
        EXPECT_EQ(g.joined(), joined[i]);
    }
}

// While the find prompt is open, typed keys go into prompt_text, not the document. Enter with no
// match closes the prompt, sets message to Not found and leaves the text as it was.
TEST(TextEdit, FindReportsWhatIsNotThere) {
    EditGuard g("alpha\nbeta");
    text_edit_on_key(&g.edit, 6, C);
    for (Key k : typed("gamma"))
        text_edit_on_key(&g.edit, k.key, k.modifiers);
    EXPECT_TRUE(g.edit.prompt_open);
    EXPECT_STREQ(utf8_string_get(&g.edit.prompt_text), "gamma");
    text_edit_on_key(&g.edit, 13, 0);
    EXPECT_FALSE(g.edit.prompt_open);
    EXPECT_STREQ(utf8_string_get(&g.edit.message), "Not found");
    EXPECT_EQ(g.joined(), "alpha\nbeta\n");
}

TEST(TextEdit, PagesAndLinesScrollTheView) {
    std::string text;
    for (int i = 0; i < 100; i++)
        text += "line " + std::to_string(i) + "\n";
    EditGuard g(text);
    // The numbers below show a 10-line by 40-column view: page keys move the cursor and top_line
    // by 9 (one line less than the view), and scrolling stops at 100 - 10 = 90.
    text_edit_set_view(&g.edit, 10, 40);
    text_edit_on_key(&g.edit, kCursesKeyPageDown, 0);
    EXPECT_EQ(g.edit.cursor.line, 9);
    EXPECT_EQ(g.edit.top_line, 9);
    text_edit_on_key(&g.edit, kCursesKeyPageDown, 0);
    EXPECT_EQ(g.edit.cursor.line, 18);
    EXPECT_EQ(g.edit.top_line, 18);
    text_edit_on_key(&g.edit, kCursesKeyPageUp, 0);
    EXPECT_EQ(g.edit.cursor.line, 9);
    EXPECT_EQ(g.edit.top_line, 9);
    // Ctrl+Down scrolls the view alone; the cursor stays on its line.
    text_edit_on_key(&g.edit, kCursesKeyDown, C);
    EXPECT_EQ(g.edit.top_line, 10);
    EXPECT_EQ(g.edit.cursor.line, 9);
    // The view never scrolls past the last page.
    text_edit_scroll(&g.edit, 1000);
    EXPECT_EQ(g.edit.top_line, 90);
    text_edit_on_key(&g.edit, kCursesKeyHome, C);
    EXPECT_EQ(g.edit.top_line, 0);
    // A cursor beyond the right edge scrolls the view sideways.
    EditGuard wide(std::string(100, 'x'));
    text_edit_set_view(&wide.edit, 10, 40);
    text_edit_on_key(&wide.edit, kCursesKeyEnd, 0);
    // The cursor at the end of 100 x's sits at column 100. With 40 visible columns the first
    // visible one must be 100 - 40 + 1 = 61, so the cursor occupies the last visible column.
    EXPECT_EQ(wide.edit.left_column, 61);
}

// 2000 enters make 2001 lines, but the history keeps at most 500 steps, so undoing until
// text_edit_undo returns false removes only that many line breaks.
TEST(TextEdit, UndoHistoryStaysBounded) {
    EditGuard g("");
    for (int i = 0; i < 2000; i++)
        text_edit_on_key(&g.edit, 13, 0);
    EXPECT_EQ(g.edit.line_count, 2001);
    EXPECT_LE(g.edit.undo_count, 500);
    int undone = 0;
    while (text_edit_undo(&g.edit))
        undone++;
    // This reduces to undo_count being zero at the end, so every step the history kept was undone.
    EXPECT_EQ(undone, g.edit.undo_count + undone);
    EXPECT_EQ(g.edit.line_count, 2001 - undone);
}

// Clear drops both the text and the undo history, leaving one empty line with the cursor at the
// top; typing x first ensures there was history to drop.
TEST(TextEdit, ClearLeavesOneEmptyLine) {
    EditGuard g("a\nb\nc");
    text_edit_on_key(&g.edit, 'x', 0);
    text_edit_clear(&g.edit);
    EXPECT_EQ(g.edit.line_count, 1);
    EXPECT_EQ(g.edit.undo_count, 0);
    EXPECT_EQ(g.edit.cursor.line, 0);
    EXPECT_EQ(g.joined(), "\n");
}

} // namespace
