// The curses-style character window (window class "WDLCursesWindow"): a grid
// of fixed-pitch character cells with colour pairs, a blinking cursor and a
// queue of translated keys, drawn from its cell buffer. The state record is
// owned by its user and outlives the controls it is bound to; an editor
// (curses_editor) writes the cells and takes the keys. User-interface thread.
#pragma once
#include <stdint.h>
#include <windows.h>

class CursesTextEditor;

constexpr wchar_t kCursesWindowClass[] = L"WDLCursesWindow";
// Window timer of the cursor blink, on the control.
constexpr UINT_PTR kCursesBlinkTimer = 2;
constexpr int kCursesBlinkMs = 400;
constexpr int kCursesKeyQueueSize = 64;
constexpr int kCursesColorPairCount = 8;

struct CursesCell {
    uint32_t character; // code point; 0 shows as a space
    uint8_t pair;       // colour pair
};

struct CursesKey {
    int key;            // curses key code (text_edit.h)
    unsigned modifiers; // kTextEditShift / kTextEditCtrl when it was pressed
};

struct CursesWindow {
    HWND window;              // the bound control; null while unbound
    CursesTextEditor *editor; // takes the mouse; null when none
    HFONT font;
    int cell_width;
    int cell_height;
    int rows;
    int columns;
    CursesCell *cells; // rows x columns, row by row; null: rebuilt at the next reset
    uint8_t *dirty_rows;
    int cursor_row; // -1: no cursor shown
    int cursor_column;
    bool cursor_on; // blink phase
    int draw_row;   // where curses_add_text writes next
    int draw_column;
    uint8_t draw_pair;
    COLORREF pair_foreground[kCursesColorPairCount];
    COLORREF pair_background[kCursesColorPairCount];
    CursesKey keys[kCursesKeyQueueSize]; // ring
    int key_head;
    int key_count;
    uint16_t high_surrogate; // first half of a character typed as a pair; 0: none
};

// Colour pairs: 1 text, 2 status line, 3 highlighted status letters,
// 4 selected text.
constexpr uint8_t kCursesPairText = 1;
constexpr uint8_t kCursesPairStatus = 2;
constexpr uint8_t kCursesPairHighlight = 3;
constexpr uint8_t kCursesPairSelection = 4;

// Registers the window class once per process; false on failure.
bool curses_window_register_class(HINSTANCE instance);
// An unbound state: no window, no cells, default colours.
void curses_window_construct(CursesWindow *state);
// Frees cells and font and unbinds; the state can be bound again.
void curses_window_destroy(CursesWindow *state);
// Binds a control of the class to the state (its user data and the state's
// window), empties the key queue, frees the cells to be rebuilt, starts the
// blink timer, creates the font, recomputes rows and columns and invalidates.
void curses_window_bind(CursesWindow *state, HWND control);
// A fixed-pitch font for the cells (kept once made) and the cell size.
void curses_window_create_font(CursesWindow *state);
// Rows and columns from the control's client size (at least 1 x 1), cells
// rebuilt blank; tells the editor the new view size.
void curses_window_reset(CursesWindow *state);
// Marks a run of cells of one row for repainting.
void curses_invalidate_cells(CursesWindow *state, int row, int column, int count);

// Drawing into the cell buffer (marks what changes for repainting).
void curses_move(CursesWindow *state, int row, int column);
void curses_set_pair(CursesWindow *state, uint8_t pair);
// Writes UTF-8 text at the drawing position with the current pair and moves
// the position on; stops at the right edge. Control characters show as spaces.
void curses_add_text(CursesWindow *state, const char *text);
// Blanks the rest of the current row with the current pair.
void curses_clear_to_end_of_row(CursesWindow *state);
void curses_set_cursor(CursesWindow *state, int row, int column);
// The character of a cell; 0 outside the grid.
uint32_t curses_cell_character(const CursesWindow *state, int row, int column);
// A row's text as UTF-8 (trailing blanks kept); tests read the screen so.
void curses_row_text(const CursesWindow *state, int row, char *out, int out_size);
// Sends the marked rows to the window for painting.
void curses_window_flush(CursesWindow *state);

// The key queue: appended to by the window, drained by the editor.
bool curses_push_key(CursesWindow *state, int key, unsigned modifiers);
bool curses_pop_key(CursesWindow *state, CursesKey *out);
// One UTF-16 unit of a WM_CHAR: the code point it completes, or 0 while the
// first half of a surrogate pair waits for its second (a half without its
// partner is dropped).
uint32_t curses_window_take_char_unit(CursesWindow *state, unsigned unit);
