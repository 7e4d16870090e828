// The curses-style character window.
//
// The window keeps no text of its own: an editor writes cells into the
// state, rows that changed are marked dirty, and curses_window_flush turns
// them into invalidated strips, so a keystroke repaints only the rows it
// changed. Keys are translated when they arrive (WM_KEYDOWN for the named
// keys, Tab, Enter, Escape and Backspace; WM_CHAR for text and Ctrl+letter
// codes) and queued together with the Shift and Ctrl state of that moment:
// the editor handles them later, from its owner's timer, when the modifier
// may already have been released.
#include "toolkit/gui/curses_window.h"

#include "toolkit/gui/window_record.h"

#include <stdlib.h>
#include <string.h>

#include "toolkit/gui/curses_editor.h"
#include "toolkit/gui/text_edit.h"
#include "toolkit/base/utf8.h"

// A negative height asks GDI for a character height of 14 pixels, not a cell height. The cell size
// is read back from the font's metrics.
static const wchar_t kFontFace[] = L"Courier New";
static const int kFontHeight = -14;

static LRESULT CALLBACK curses_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Registers the class once per process. Later calls return true without looking at instance.
bool curses_window_register_class(HINSTANCE instance) {
    static ATOM s_atom = 0;
    if (s_atom)
        return true;
    // A wide class: its WM_CHAR carries UTF-16 units, not code-page bytes.
    WNDCLASSEXW wc;
    memset(&wc, 0, sizeof(wc));
    wc.cbSize = sizeof(wc);
    // Without CS_DBLCLKS no WM_LBUTTONDBLCLK arrives, and double-click link opening would never
    // run.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = curses_window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_IBEAM);
    wc.lpszClassName = kCursesWindowClass;
    s_atom = RegisterClassExW(&wc);
    return s_atom != 0;
}

// Zeroing gives an empty grid and an empty key queue. cursor_row -1 matches no cell, so the first
// curses_set_cursor dirties only the new row. Every pair starts gray on black, and then status,
// highlight and selection get their own colors.
void curses_window_construct(CursesWindow *state) {
    memset(state, 0, sizeof(*state));
    state->cursor_row = -1;
    state->draw_pair = kCursesPairText;
    for (int i = 0; i < kCursesColorPairCount; i++) {
        state->pair_foreground[i] = RGB(192, 192, 192);
        state->pair_background[i] = RGB(0, 0, 0);
    }
    state->pair_foreground[kCursesPairStatus] = RGB(0, 0, 0);
    state->pair_background[kCursesPairStatus] = RGB(192, 192, 192);
    state->pair_foreground[kCursesPairHighlight] = RGB(255, 255, 255);
    state->pair_background[kCursesPairHighlight] = RGB(0, 0, 160);
    state->pair_foreground[kCursesPairSelection] = RGB(0, 0, 0);
    state->pair_background[kCursesPairSelection] = RGB(0, 192, 192);
}

// rows and columns go to 0 together with the buffers, so the loops over the grid see nothing.
static void free_cells(CursesWindow *state) {
    free(state->cells);
    free(state->dirty_rows);
    state->cells = nullptr;
    state->dirty_rows = nullptr;
    state->rows = state->columns = 0;
}

// Unlinks the HWND from this state so the window procedure stops using it. The HWND itself is not
// destroyed.
void curses_window_destroy(CursesWindow *state) {
    free_cells(state);
    if (state->font)
        DeleteObject(state->font);
    state->font = nullptr;
    if (state->window)
        window_record_clear(state->window);
    state->window = nullptr;
}

// The order matters: the record must exist before any message can find the state, and the font
// must be measured before reset, because reset sizes the grid from the cell metrics. The key queue
// is emptied so keys from an earlier binding are not replayed.
void curses_window_bind(CursesWindow *state, HWND control) {
    window_record_set(control, state);
    state->window = control;
    state->key_head = state->key_count = 0;
    free_cells(state);
    SetTimer(control, kCursesBlinkTimer, kCursesBlinkMs, nullptr);
    curses_window_create_font(state);
    curses_window_reset(state);
    InvalidateRect(control, nullptr, FALSE);
}

// The font is created only once and reused. The cell size falls back to 8 by 16 when there is no
// DC or the metrics are unusable.
void curses_window_create_font(CursesWindow *state) {
    if (!state->font)
        state->font =
            CreateFontW(kFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, kFontFace);
    state->cell_width = 8;
    state->cell_height = 16;
    HDC dc = GetDC(state->window);
    if (dc) {
        // If the font could not be created, the stock fixed font is measured, which is the same
        // font paint selects, so the cells match what is drawn.
        HGDIOBJ old = SelectObject(dc, state->font ? (HGDIOBJ)state->font : GetStockObject(ANSI_FIXED_FONT));
        TEXTMETRICW metrics;
        if (GetTextMetricsW(dc, &metrics) && metrics.tmAveCharWidth > 0 && metrics.tmHeight > 0) {
            state->cell_width = metrics.tmAveCharWidth;
            state->cell_height = metrics.tmHeight;
        }
        SelectObject(dc, old);
        ReleaseDC(state->window, dc);
    }
}

// The grid is the client size divided by the cell size, at least 1 by 1. Example: a 645 by 400
// client with 8 by 16 cells gives 80 columns and 25 rows; the 5 leftover pixels are painted as
// background.
void curses_window_reset(CursesWindow *state) {
    RECT client = {0, 0, 0, 0};
    if (state->window)
        GetClientRect(state->window, &client);
    int cell_width = state->cell_width > 0 ? state->cell_width : 8;
    int cell_height = state->cell_height > 0 ? state->cell_height : 16;
    int rows = (client.bottom - client.top) / cell_height;
    int columns = (client.right - client.left) / cell_width;
    rows = rows > 0 ? rows : 1;
    columns = columns > 0 ? columns : 1;
    // calloc leaves every character 0, which paint draws as a space.
    CursesCell *cells = (CursesCell *)calloc((size_t)rows * (size_t)columns, sizeof(CursesCell));
    uint8_t *dirty = (uint8_t *)malloc((size_t)rows);
    // If either allocation fails, the old grid and its size stay in place.
    if (!cells || !dirty) {
        free(cells);
        free(dirty);
        return;
    }
    free_cells(state);
    state->cells = cells;
    state->dirty_rows = dirty;
    state->rows = rows;
    state->columns = columns;
    for (int i = 0; i < rows * columns; i++)
        cells[i].pair = kCursesPairText;
    // Every row starts dirty, so the first flush repaints the whole new grid.
    memset(dirty, 1, (size_t)rows);
    state->draw_row = state->draw_column = 0;
    if (state->editor)
        curses_editor_on_resize(state->editor);
    if (state->window)
        InvalidateRect(state->window, nullptr, FALSE);
}

// The whole row is marked; column is not used, and only a positive count counts.
void curses_invalidate_cells(CursesWindow *state, int row, int column, int count) {
    if (row >= 0 && row < state->rows && count > 0 && state->dirty_rows)
        state->dirty_rows[row] = 1;
}

void curses_move(CursesWindow *state, int row, int column) {
    state->draw_row = row;
    state->draw_column = column;
}

void curses_set_pair(CursesWindow *state, uint8_t pair) {
    // A pair outside the table falls back to the text pair.
    state->draw_pair = pair < kCursesColorPairCount ? pair : kCursesPairText;
}

// A cell outside the grid is not written and the column does not advance. A row is dirtied only
// when the character or pair really changes, which keeps a full redraw from repainting unchanged
// rows.
static void put_cell(CursesWindow *state, uint32_t character) {
    int row = state->draw_row, column = state->draw_column;
    if (!state->cells || row < 0 || row >= state->rows || column < 0 || column >= state->columns)
        return;
    CursesCell *cell = &state->cells[row * state->columns + column];
    if (cell->character != character || cell->pair != state->draw_pair) {
        cell->character = character;
        cell->pair = state->draw_pair;
        state->dirty_rows[row] = 1;
    }
    state->draw_column++;
}

void curses_add_text(CursesWindow *state, const char *text) {
    for (int offset = 0; text[offset] && state->draw_column < state->columns;) {
        int n;
        uint32_t character = utf8_decode_one(text + offset, &n);
        offset += n;
        // Control characters and DEL are shown as spaces.
        put_cell(state, character < 32 || character == 127 ? ' ' : character);
    }
}

void curses_clear_to_end_of_row(CursesWindow *state) {
    while (state->draw_column < state->columns)
        put_cell(state, ' ');
}

// Both the old and the new cursor rows are dirtied. cursor_on is set so the cursor is visible
// right after it moves instead of waiting out a blink.
void curses_set_cursor(CursesWindow *state, int row, int column) {
    if (row == state->cursor_row && column == state->cursor_column)
        return;
    curses_invalidate_cells(state, state->cursor_row, state->cursor_column, 1);
    state->cursor_row = row;
    state->cursor_column = column;
    state->cursor_on = true;
    curses_invalidate_cells(state, row, column, 1);
}

uint32_t curses_cell_character(const CursesWindow *state, int row, int column) {
    if (!state->cells || row < 0 || row >= state->rows || column < 0 || column >= state->columns)
        return 0;
    return state->cells[row * state->columns + column].character;
}

// Each cell is encoded as UTF-8, and empty cells become spaces. The copy stops before any
// character that would leave no room for the terminator. Example: with out_size 4, the fourth
// ASCII cell would make n + count reach 4, so the result is three characters.
void curses_row_text(const CursesWindow *state, int row, char *out, int out_size) {
    int n = 0;
    for (int column = 0; column < state->columns; column++) {
        uint32_t c = curses_cell_character(state, row, column);
        if (!c)
            c = ' ';
        char bytes[5];
        int count = utf8_encode_one(c, bytes);
        if (n + count >= out_size)
            break;
        memcpy(out + n, bytes, (size_t)count);
        n += count;
    }
    if (out_size > 0)
        out[n] = '\0';
}

// Nothing is painted here. Each dirty row becomes an invalidated strip one cell high, and WM_PAINT
// redraws those strips later.
void curses_window_flush(CursesWindow *state) {
    if (!state->dirty_rows)
        return;
    for (int row = 0; row < state->rows; row++) {
        if (!state->dirty_rows[row])
            continue;
        state->dirty_rows[row] = 0;
        if (state->window) {
            // The strip reaches one cell past the last column.
            RECT strip = {0, row * state->cell_height, state->columns * state->cell_width + state->cell_width,
                          (row + 1) * state->cell_height};
            InvalidateRect(state->window, &strip, FALSE);
        }
    }
}

// A ring buffer: the free slot is key_head + key_count, wrapped. When the queue is full, the key
// is dropped and false is returned.
bool curses_push_key(CursesWindow *state, int key, unsigned modifiers) {
    if (state->key_count == kCursesKeyQueueSize)
        return false;
    state->keys[(state->key_head + state->key_count) % kCursesKeyQueueSize] = {key, modifiers};
    state->key_count++;
    return true;
}

bool curses_pop_key(CursesWindow *state, CursesKey *out) {
    if (!state->key_count)
        return false;
    *out = state->keys[state->key_head];
    state->key_head = (state->key_head + 1) % kCursesKeyQueueSize;
    state->key_count--;
    return true;
}

// A high surrogate is held and 0 is returned. The next unit completes it. Example: 0xD83D then
// 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A low surrogate without a high one gives
// 0, and any other unit discards a held high surrogate.
uint32_t curses_window_take_char_unit(CursesWindow *state, unsigned unit) {
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        state->high_surrogate = (uint16_t)unit;
        return 0;
    }
    uint32_t high = state->high_surrogate;
    state->high_surrogate = 0;
    if (unit >= 0xDC00 && unit <= 0xDFFF)
        return high ? 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00) : 0;
    return unit;
}

// GetKeyState gives the state as of the message being handled; the high bit set means the key is
// down.
static unsigned modifiers_now() {
    unsigned modifiers = 0;
    if (GetKeyState(VK_SHIFT) & 0x8000)
        modifiers |= kTextEditShift;
    if (GetKeyState(VK_CONTROL) & 0x8000)
        modifiers |= kTextEditCtrl;
    return modifiers;
}

// 0 means the key is left for WM_CHAR or for default handling.
static int translate_virtual_key(WPARAM vk) {
    switch (vk) {
    case VK_DOWN: return kCursesKeyDown;
    case VK_UP: return kCursesKeyUp;
    case VK_PRIOR: return kCursesKeyPageUp;
    case VK_NEXT: return kCursesKeyPageDown;
    case VK_RIGHT: return kCursesKeyRight;
    case VK_LEFT: return kCursesKeyLeft;
    case VK_HOME: return kCursesKeyHome;
    case VK_END: return kCursesKeyEnd;
    case VK_INSERT: return kCursesKeyInsert;
    case VK_DELETE: return kCursesKeyDelete;
    case VK_TAB: return 9;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    case VK_BACK: return 8;
    default: break;
    }
    // F1 to F12 are consecutive virtual keys and map to consecutive key codes.
    if (vk >= VK_F1 && vk <= VK_F12)
        return kCursesKeyF1 + (int)(vk - VK_F1);
    return 0;
}

// Only the rows the update rectangle touches are drawn. Example: with 16-pixel cells, a rectangle
// from 32 to 48 draws row 2 only. ETO_OPAQUE fills each box with its background, which is why
// WM_ERASEBKGND can skip erasing. The cursor cell swaps its foreground and background.
static void paint(CursesWindow *state, HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    HGDIOBJ old_font = SelectObject(dc, state->font ? (HGDIOBJ)state->font : GetStockObject(ANSI_FIXED_FONT));
    int cw = state->cell_width, ch = state->cell_height;
    bool focused = GetFocus() == window;
    int first_row = cw > 0 && ch > 0 ? ps.rcPaint.top / ch : 0;
    int last_row = ch > 0 ? (ps.rcPaint.bottom + ch - 1) / ch : 0;
    if (last_row > state->rows)
        last_row = state->rows;
    wchar_t units[2];
    for (int row = first_row; state->cells && row < last_row; row++) {
        for (int column = 0; column < state->columns; column++) {
            const CursesCell *cell = &state->cells[row * state->columns + column];
            bool cursor = focused && state->cursor_on && row == state->cursor_row && column == state->cursor_column;
            int pair = cell->pair < kCursesColorPairCount ? cell->pair : kCursesPairText;
            COLORREF fg = state->pair_foreground[pair], bg = state->pair_background[pair];
            SetTextColor(dc, cursor ? bg : fg);
            SetBkColor(dc, cursor ? fg : bg);
            uint32_t c = cell->character ? cell->character : ' ';
            int count = 1;
            // Code points above the BMP are split into a UTF-16 surrogate pair.
            if (c >= 0x10000) {
                units[0] = (wchar_t)(0xD800 + ((c - 0x10000) >> 10));
                units[1] = (wchar_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
                count = 2;
            } else {
                units[0] = (wchar_t)c;
            }
            RECT box = {column * cw, row * ch, (column + 1) * cw, (row + 1) * ch};
            ExtTextOutW(dc, box.left, box.top, ETO_OPAQUE | ETO_CLIPPED, &box, units, (UINT)count, nullptr);
        }
    }
    // What the grid does not cover is the text background.
    HBRUSH background = CreateSolidBrush(state->pair_background[kCursesPairText]);
    RECT right = {state->columns * cw, 0, client.right, client.bottom};
    RECT bottom = {0, state->rows * ch, client.right, client.bottom};
    FillRect(dc, &right, background);
    FillRect(dc, &bottom, background);
    DeleteObject(background);
    SelectObject(dc, old_font);
    EndPaint(window, &ps);
}

static LRESULT CALLBACK curses_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Messages for an HWND with no bound state go to the default procedure, except WM_GETDLGCODE,
    // which still asks for all keys.
    CursesWindow *state = (CursesWindow *)window_record_get(window, message, 0);
    if (!state || state->window != window)
        return message == WM_GETDLGCODE ? DLGC_WANTALLKEYS : DefWindowProcW(window, message, wparam, lparam);
    CursesTextEditor *editor = state->editor;
    switch (message) {
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        int key = translate_virtual_key(wparam);
        // Of the system keys, only F10 is queued; Alt combinations keep their default handling.
        if (key && (message == WM_KEYDOWN || wparam == VK_F10)) {
            curses_push_key(state, key, modifiers_now());
            return 0;
        }
        break;
    }
    case WM_CHAR: {
        uint32_t cp = curses_window_take_char_unit(state, (unsigned)wparam);
        // Tab, Enter, Escape and Backspace came with their WM_KEYDOWN.
        if (!cp || cp == 8 || cp == 9 || cp == 13 || cp == 27 || cp == 10 || cp == 127)
            return 0;
        int key = (int)cp;
        // A typed character whose code falls in the named-key range is flagged, so the editor does
        // not take it for a named key.
        if (cp >= (unsigned)kCursesKeyDown && cp <= (unsigned)kCursesKeyF12)
            key |= kCursesKeyCharFlag;
        curses_push_key(state, key, modifiers_now());
        return 0;
    }
    case WM_PAINT: paint(state, window); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
        // The reset is skipped until bind has made the font or the grid.
        if (state->cells || state->font)
            curses_window_reset(state);
        return 0;
    case WM_TIMER:
        // Each tick flips the cursor and repaints only its row.
        if (wparam == kCursesBlinkTimer) {
            state->cursor_on = !state->cursor_on;
            curses_invalidate_cells(state, state->cursor_row, state->cursor_column, 1);
            curses_window_flush(state);
            return 0;
        }
        break;
    // The cursor is shown at once on a focus change; paint draws it only while the window has
    // focus.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        state->cursor_on = true;
        curses_invalidate_cells(state, state->cursor_row, state->cursor_column, 1);
        curses_window_flush(state);
        return 0;
    // Capture keeps drag messages coming when the mouse leaves the window. The coordinates are
    // read as signed, so a position above or left of the window is negative.
    case WM_LBUTTONDOWN:
        SetFocus(window);
        SetCapture(window);
        if (editor && state->cell_width > 0 && state->cell_height > 0)
            curses_editor_on_mouse_down(editor, (short)HIWORD(lparam) / state->cell_height,
                                        (short)LOWORD(lparam) / state->cell_width, (wparam & MK_SHIFT) != 0);
        return 0;
    case WM_MOUSEMOVE:
        if (GetCapture() == window && editor && state->cell_width > 0 && state->cell_height > 0)
            curses_editor_on_mouse_drag(editor, (short)HIWORD(lparam) / state->cell_height,
                                        (short)LOWORD(lparam) / state->cell_width);
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == window)
            ReleaseCapture();
        return 0;
    case WM_LBUTTONDBLCLK:
        if (editor && state->cell_width > 0 && state->cell_height > 0)
            curses_editor_on_double_click(editor, (short)HIWORD(lparam) / state->cell_height,
                                          (short)LOWORD(lparam) / state->cell_width);
        return 0;
    case WM_MOUSEWHEEL:
        // Three lines per notch of 120.
        if (editor)
            curses_editor_on_wheel(editor, -(short)HIWORD(wparam) * 3 / WHEEL_DELTA);
        return 0;
    // After this last message the state stays allocated but is no longer tied to any window.
    case WM_NCDESTROY:
        KillTimer(window, kCursesBlinkTimer);
        state->window = nullptr;
        window_record_clear(window);
        break;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
