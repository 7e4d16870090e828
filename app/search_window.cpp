// The search window. Its dialog procedure turns messages into calls on the
// SearchWindow record; the list view holds one item per search result with
// the result's position as the item's lParam, so a load takes its path from
// g_library_search's results (valid until the next query), never from the
// list's text.
//
// Columns are shown and hidden only by their width (0 is hidden). The .ini
// keeps the window's rectangle, every column's width and the header's order;
// while "library_defcol" is not 0 each opening applies the default column set.
#include "app/search_window.h"

#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>

#include "library/library_search.h"
#include "app/track_load_flow.h"
#include "prefs/app_folders.h"
#include "prefs/window_position_store.h"
#include "resources/resource_ids.h"
#include "toolkit/base/utf8.h"
#include "toolkit/base/win32_utf8.h"
#include "toolkit/gui/window_record.h"

// Timer of the edit's Ctrl+Backspace: its first tick empties the text.
static const UINT_PTR kClearTimer = 310;

// One entry per list column, in column order: menu command, caption, default width in pixels, and
// alignment (1 is right-aligned, used for numbers). The position here is the column index that
// search_cell_text switches on and that the .ini keys number, so the two orders must stay the
// same.
const LibraryColumn kLibraryColumns[kLibraryColumnCount] = {
    {IDM_COLUMN_TYPE, "Type", 50, 0},
    {IDM_COLUMN_NUMBER, "#", 30, 1},
    {IDM_COLUMN_TITLE, "Title", 200, 0},
    {IDM_COLUMN_ARTIST, "Artist", 200, 0},
    {IDM_COLUMN_ALBUM, "Album", 200, 0},
    {IDM_COLUMN_LENGTH, "Length", 50, 1},
    {IDM_COLUMN_GENRE, "Genre", 80, 0},
    {IDM_COLUMN_SAMPLE_RATE, "Sample rate", 80, 1},
    {IDM_COLUMN_FILE_NAME, "File name", 150, 0},
    {IDM_COLUMN_FILE_PATH, "File path", 150, 0},
    {IDM_COLUMN_FILE_EXTENSION, "File extension", 80, 0},
    {IDM_COLUMN_FILE_SIZE, "File size", 100, 1},
    {IDM_COLUMN_COMMENT, "Comment", 100, 0},
};

// Shown by the default column set: #, Title, Artist, Album, Length, Sample
// rate, File size.
static bool search_column_shown_by_default(int32_t menu_id) {
    // Used by IDM_COLUMNS_DEFAULT: every column outside this set gets width 0, which hides it.
    return menu_id == IDM_COLUMN_NUMBER || menu_id == IDM_COLUMN_TITLE || menu_id == IDM_COLUMN_ARTIST ||
           menu_id == IDM_COLUMN_ALBUM || menu_id == IDM_COLUMN_LENGTH || menu_id == IDM_COLUMN_SAMPLE_RATE ||
           menu_id == IDM_COLUMN_FILE_SIZE;
}

// The open window's record, null when closed. The subclass procedures read it because they are
// called with only the control's handle.
SearchWindow *g_search_window = nullptr;

// The controls' previous procedures, called for every message not dropped.
static WNDPROC s_list_proc = nullptr;
// Copies of the control handles for the subclass procedures, which move the focus between the two.
// search_window_release resets them to null.
static WNDPROC s_edit_proc = nullptr;
static HWND s_list = nullptr;
static HWND s_edit = nullptr;

// Column 1 shows the 1-based row, not a stored value: row 0 shows "1". Length: 125 seconds shows
// "2:05", 3725 shows "62:05" (minutes never roll into hours), and a length of 0 or less shows
// "0:00". File size: 5242880 bytes shows "5.00 MB". An unknown column gets an empty string.
void search_cell_text(const SearchResult *r, int column, int row, Utf8String *out) {
    switch (column) {
    case 0: utf8_string_set(out, r->type); break;
    case 1: utf8_string_set_formatted(out, "%d", row + 1); break;
    case 2: utf8_string_set(out, r->title); break;
    case 3: utf8_string_set(out, r->artist); break;
    case 4: utf8_string_set(out, r->album); break;
    case 5: {
        int seconds = r->length > 0 ? (int)r->length : 0;
        utf8_string_set_formatted(out, "%01d:%02d", seconds / 60, seconds % 60);
        break;
    }
    case 6: utf8_string_set(out, r->genre); break;
    case 7: utf8_string_set_formatted(out, "%.0f Hz", r->samplerate); break;
    case 8: utf8_string_set(out, r->file_name); break;
    case 9: utf8_string_set(out, r->file_path); break;
    case 10: utf8_string_set(out, r->file_ext); break;
    case 11: utf8_string_set_formatted(out, "%.2f MB", (double)r->file_size / 1024.0 / 1024.0); break;
    case 12: utf8_string_set(out, r->comment); break;
    default: utf8_string_set(out, ""); break;
    }
}

// The key is the format filled with n; for example, "library_column_width_%02d" with 3 becomes
// "library_column_width_03". default_value is returned when the key is missing.
static int search_ini_int(const char *format, int n, int default_value) {
    char key[64];
    snprintf(key, sizeof key, format, n);
    return ini_get_int(key, default_value, utf8_string_get(&g_ini_path));
}

// The writing counterpart of search_ini_int, with the same key naming and the value stored as
// decimal text.
static void search_ini_write_int(const char *format, int n, int value) {
    char key[64], text[32];
    snprintf(key, sizeof key, format, n);
    snprintf(text, sizeof text, "%d", value);
    ini_write_string(key, text, utf8_string_get(&g_ini_path));
}

// A list cell or column caption through the wide API (the texts are UTF-8).
static void search_list_set_text(HWND list, int item, int column, const char *text) {
    // A null text becomes empty, and a failed conversion falls back to an empty wide string; free
    // on null does nothing.
    wchar_t *wide = utf8_to_wide_alloc(text ? text : "");
    LVITEMW cell = {};
    cell.iSubItem = column;
    cell.pszText = wide ? wide : (wchar_t *)L"";
    SendMessageW(list, LVM_SETITEMTEXTW, (WPARAM)item, (LPARAM)&cell);
    free(wide);
}

// Maps a menu command to its column through the record's copy of the table. It returns -1 for any
// command that is not a column toggle, which search_window_on_command then ignores.
static int search_column_of_command(const SearchWindow *w, int command) {
    for (int i = 0; i < kLibraryColumnCount; i++)
        if (w->columns[i].menu_id == command)
            return i;
    return -1;
}

// Searching from -1 gives the first row that is both focused and selected, or -1; a selected row
// without the focus does not count.
static int search_focused_selected_row(const SearchWindow *w) {
    return (int)SendMessageW(w->list, LVM_GETNEXTITEM, (WPARAM)-1, MAKELPARAM(LVNI_FOCUSED | LVNI_SELECTED, 0));
}

static bool search_shift_held() {
    // The high bit of GetKeyState is set while the key is down.
    return (GetKeyState(VK_SHIFT) & 0x8000) != 0;
}

// Up on the first row hands the focus to the text field (the key still goes
// to the list); Shift with the mouse wheel is dropped.
static LRESULT CALLBACK search_list_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Returning 0 without forwarding means the list never sees Shift with the wheel.
    if ((message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) && search_shift_held())
        return 0;
    // Up on row 0 moves the focus to the edit, and the key is still forwarded to the list.
    if (message == WM_KEYDOWN && wparam == VK_UP && g_search_window &&
        search_focused_selected_row(g_search_window) == 0)
        SetFocus(s_edit);
    return CallWindowProcW(s_list_proc, hwnd, message, wparam, lparam);
}

// Ctrl+Backspace empties the field (on the timer's first tick, after the
// edit has handled the key); Down moves to a list that has rows.
static LRESULT CALLBACK search_edit_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if ((message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) && search_shift_held())
        return 0;
    // Only a timer is set here, because the edit still handles this Backspace in the forwarded
    // call below. The text is emptied at the first tick, 10 ms on, after that handling is over.
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && wparam == VK_BACK &&
        (GetKeyState(VK_CONTROL) & 0x8000) && g_search_window)
        SetTimer(g_search_window->hwnd, kClearTimer, 10, nullptr);
    // After the focus moves, the key is swallowed, so the edit does not act on it. With an empty
    // list, Down reaches the edit as usual.
    if (message == WM_KEYDOWN && wparam == VK_DOWN && SendMessageW(s_list, LVM_GETITEMCOUNT, 0, 0) > 0) {
        SetFocus(s_list);
        return 0;
    }
    return CallWindowProcW(s_edit_proc, hwnd, message, wparam, lparam);
}

// Runs at WM_INITDIALOG, with w->hwnd already set by search_dialog_proc. Columns are inserted with
// their saved widths, then the saved order is applied. library_defcol defaults to 1, so the first
// opening uses the default column set; it is applied through a synchronous WM_COMMAND to this
// dialog, which only sets widths.
static void search_window_init(SearchWindow *w) {
    w->list = GetDlgItem(w->hwnd, IDC_SEARCH_RESULTS);
    SendMessageW(w->list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0x10030, 0x10030);
    for (int i = 0; i < kLibraryColumnCount; i++) {
        w->columns[i] = kLibraryColumns[i];
        wchar_t *caption = utf8_to_wide_alloc(w->columns[i].caption);
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.fmt = w->columns[i].alignment ? LVCFMT_RIGHT : LVCFMT_LEFT;
        column.cx = search_ini_int("library_column_width_%02d", i, w->columns[i].default_width);
        column.pszText = caption;
        SendMessageW(w->list, LVM_INSERTCOLUMNW, (WPARAM)i, (LPARAM)&column);
        free(caption);
    }
    // When nothing is saved, the order is the identity 0 to 12, the table's own order.
    int order[kLibraryColumnCount];
    for (int j = 0; j < kLibraryColumnCount; j++)
        order[j] = search_ini_int("library_column_order_%02d", j, j);
    SendMessageW(w->list, LVM_SETCOLUMNORDERARRAY, kLibraryColumnCount, (LPARAM)order);
    if (ini_get_int("library_defcol", 1, utf8_string_get(&g_ini_path)) != 0)
        SendMessageW(w->hwnd, WM_COMMAND, IDM_COLUMNS_DEFAULT, 0);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    // The menu resource is loaded twice. The first copy's submenu 0 is the header menu and the
    // second copy's submenu 1 is the load menu; search_window_release destroys both copies.
    w->menus[0] = LoadMenuW(instance, MAKEINTRESOURCEW(IDR_SEARCH_MENU));
    w->menus[1] = LoadMenuW(instance, MAKEINTRESOURCEW(IDR_SEARCH_MENU));
    w->header_menu = w->menus[0] ? GetSubMenu(w->menus[0], 0) : nullptr;
    w->load_menu = w->menus[1] ? GetSubMenu(w->menus[1], 1) : nullptr;

    w->edit = GetDlgItem(w->hwnd, IDC_SEARCH_TEXT);
    // The handles are stored before subclassing so the new procedures find them from their first
    // message.
    s_list = w->list;
    s_edit = w->edit;
    // The returned previous procedures are kept so every message that is not dropped is forwarded
    // to them.
    s_list_proc = (WNDPROC)SetWindowLongPtrW(w->list, GWLP_WNDPROC, (LONG_PTR)search_list_subclass_proc);
    s_edit_proc = (WNDPROC)SetWindowLongPtrW(w->edit, GWLP_WNDPROC, (LONG_PTR)search_edit_subclass_proc);

    window_sizer_init(&w->sizer, w->hwnd);
    // The edit uses 0 for both vertical fractions, so it follows only the width; the list follows
    // both the width and the height.
    window_sizer_add_window(&w->sizer, w->edit, 0, 0, 1, 0);
    window_sizer_add_window(&w->sizer, w->list, 0, 0, 1, 1);

    const char *ini = utf8_string_get(&g_ini_path);
    // The rectangle is kept in w as well, because search_window_save writes these fields, not the
    // window's current rectangle.
    w->x = ini_get_int("search_wnd_x", 50, ini);
    w->y = ini_get_int("search_wnd_y", 50, ini);
    w->w = ini_get_int("search_wnd_w", 900, ini);
    w->h = ini_get_int("search_wnd_h", 600, ini);
    SetWindowPos(w->hwnd, nullptr, w->x, w->y, w->w, w->h, SWP_NOACTIVATE | SWP_NOZORDER);
}

// Runs at WM_DESTROY. The rectangle written is the last one that WM_SIZE or WM_MOVE recorded, so a
// maximized window keeps its normal size. The order is written only when the list returns it.
// Widths are always written, hidden columns as 0, so they stay hidden at the next opening.
static void search_window_save(SearchWindow *w) {
    const char *ini = utf8_string_get(&g_ini_path);
    char text[32];
    const struct {
        const char *key;
        int32_t value;
    } rectangle[] = {{"search_wnd_x", w->x}, {"search_wnd_y", w->y}, {"search_wnd_w", w->w}, {"search_wnd_h", w->h}};
    for (const auto &entry : rectangle) {
        snprintf(text, sizeof text, "%d", entry.value);
        ini_write_string(entry.key, text, ini);
    }
    int order[kLibraryColumnCount];
    if (SendMessageW(w->list, LVM_GETCOLUMNORDERARRAY, kLibraryColumnCount, (LPARAM)order))
        for (int j = 0; j < kLibraryColumnCount; j++)
            search_ini_write_int("library_column_order_%02d", j, order[j]);
    for (int i = 0; i < kLibraryColumnCount; i++)
        search_ini_write_int("library_column_width_%02d", i,
                             (int)SendMessageW(w->list, LVM_GETCOLUMNWIDTH, (WPARAM)i, 0));
}

void search_window_run_query() {
    SearchWindow *w = g_search_window;
    if (!w)
        return;
    // The count goes up on every run, including empty ones.
    w->query_count++;
    Utf8String text;
    utf8_string_construct(&text);
    get_window_text_utf8(w->edit, &text);
    // The field's text is read up to 2047 bytes.
    utf8_string_truncate(&text, 2047);
    // Empty text clears the list without querying.
    if (text.length == 0) {
        SendMessageW(w->list, LVM_DELETEALLITEMS, 0, 0);
        utf8_string_destroy(&text);
        return;
    }
    library_search_query(utf8_string_get(&text));
    utf8_string_destroy(&text);
    SendMessageW(w->list, LVM_DELETEALLITEMS, 0, 0);
    if (!g_library_search)
        return;
    // damage_told is set before the box is shown, so the warning appears only once while the flag
    // stays set.
    if (g_library_search->damaged && !g_library_search->damage_told) {
        g_library_search->damage_told = 1;
        message_box_utf8(w->hwnd,
                         "The library database vorn.db is damaged, so the search finds nothing.\n\n"
                         "Scan the library again (Options menu) to build a new one; the damaged file is kept.",
                         "Library error", MB_OK | MB_ICONWARNING);
    }
    const SearchResultList &results = g_library_search->results;
    // One repaint for the whole list rather than one per row.
    SendMessageW(w->list, WM_SETREDRAW, FALSE, 0);
    // The count is set ahead, so the list can size its storage for all the rows before the
    // inserts.
    SendMessageW(w->list, LVM_SETITEMCOUNT, (WPARAM)results.count, 0);
    for (int i = 0; i < results.count; i++) {
        wchar_t *type = utf8_to_wide_alloc(results.items[i]->type);
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        // lParam holds the position in g_library_search's results; choose_selected_row reads it
        // back to reach the full path.
        item.lParam = i;
        item.pszText = type ? type : (wchar_t *)L"";
        int row = (int)SendMessageW(w->list, LVM_INSERTITEMW, 0, (LPARAM)&item);
        free(type);
        // Column 0 was set by the insert. The others go to the row index the insert returned,
        // through the record's reused cell_text buffer.
        for (int column = 1; column < kLibraryColumnCount; column++) {
            search_cell_text(results.items[i], column, i, &w->cell_text);
            search_list_set_text(w->list, row, column, utf8_string_get(&w->cell_text));
        }
    }
    // Drawing is turned back on, then the whole list is invalidated so the rows filled while
    // drawing was off are painted.
    SendMessageW(w->list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(w->list, nullptr, TRUE);
}

// The focused and selected row's own result: its path whole, however long.
static bool choose_selected_row(void *context, HWND, bool, int, Utf8String *path) {
    // Callback for track_load_flow_run with the record as context. It returns false when no row is
    // both focused and selected, when the item cannot be read, or when its position is outside the
    // current results.
    SearchWindow *w = (SearchWindow *)context;
    int row = search_focused_selected_row(w);
    if (row < 0)
        return false;
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(w->list, LVM_GETITEMW, 0, (LPARAM)&item))
        return false;
    int position = (int)item.lParam;
    if (!g_library_search || position < 0 || position >= g_library_search->results.count)
        return false;
    return utf8_string_set(path, g_library_search->results.items[position]->file_path);
}

void search_window_load_selected(SearchWindow *w, bool is_deck, int index) {
    // The dialog is passed as hwnd, and this record as the context of choose_selected_row.
    track_load_flow_run(w->hwnd, is_deck, index, choose_selected_row, w);
}

static void search_window_on_command(SearchWindow *w, int command) {
    // Twelve load commands. Slots 0 to 3 load a deck with the same index; slots 4 to 11 load a
    // non-deck target with index slot minus 4. For example, IDM_SEARCH_LOAD_FIRST + 6 loads
    // non-deck index 2.
    if (command >= IDM_SEARCH_LOAD_FIRST && command < IDM_SEARCH_LOAD_FIRST + 12) {
        int slot = command - IDM_SEARCH_LOAD_FIRST;
        search_window_load_selected(w, slot < 4, slot < 4 ? slot : slot - 4);
        return;
    }
    if (command == IDM_COLUMNS_DEFAULT) {
        for (int i = 0; i < kLibraryColumnCount; i++)
            SendMessageW(w->list, LVM_SETCOLUMNWIDTH, (WPARAM)i,
                         search_column_shown_by_default(w->columns[i].menu_id) ? w->columns[i].default_width : 0);
        return;
    }
    if (command == IDCANCEL) {
        search_window_free(w);
        return;
    }
    // Column toggles: a column checked when the menu was shown is hidden (width 0), and an
    // unchecked one comes back at its default width. library_defcol is then written as 0, so later
    // openings keep the user's widths instead of the default set.
    int column = search_column_of_command(w, command);
    if (column < 0 || !w->header_menu)
        return;
    // The check marks are those set when the header menu was last shown.
    bool checked = (GetMenuState(w->header_menu, (UINT)command, MF_BYCOMMAND) & MF_CHECKED) != 0;
    SendMessageW(w->list, LVM_SETCOLUMNWIDTH, (WPARAM)column, checked ? 0 : w->columns[column].default_width);
    ini_write_string("library_defcol", "0", utf8_string_get(&g_ini_path));
}

static void search_window_show_load_menu(SearchWindow *w, int x, int y) {
    // The load menu appears only while a row is both focused and selected.
    if (w->load_menu && search_focused_selected_row(w) >= 0)
        TrackPopupMenu(w->load_menu, TPM_LEFTBUTTON, x, y, 0, w->hwnd, nullptr);
}

static void search_window_on_context_menu(SearchWindow *w, HWND from, int x, int y) {
    if (from != w->list)
        return;
    // A position of (-1, -1) means the context menu came from the keyboard. The menu is then
    // placed at the row's bottom-left corner in screen coordinates, with the left edge held at 0
    // or more.
    if (x == -1 && y == -1) {
        int row = search_focused_selected_row(w);
        if (row < 0)
            return;
        SendMessageW(w->list, LVM_ENSUREVISIBLE, (WPARAM)row, FALSE);
        RECT bounds = {};
        // LVM_GETITEMRECT reads which rectangle to return from left.
        bounds.left = LVIR_BOUNDS;
        SendMessageW(w->list, LVM_GETITEMRECT, (WPARAM)row, (LPARAM)&bounds);
        POINT at = {bounds.left > 0 ? bounds.left : 0, bounds.bottom};
        ClientToScreen(w->list, &at);
        search_window_show_load_menu(w, at.x, at.y);
        return;
    }
    HWND header = (HWND)SendMessageW(w->list, LVM_GETHEADER, 0, 0);
    RECT header_rect;
    if (!header || !w->header_menu || !GetWindowRect(header, &header_rect))
        return;
    // A mouse context menu opens only inside the header's screen rectangle; a right click on rows
    // comes through NM_RCLICK instead.
    if (x < header_rect.left || x > header_rect.right || y < header_rect.top || y > header_rect.bottom)
        return;
    // The label item is grayed, and each check mark shows whether the column's width is nonzero at
    // this moment.
    EnableMenuItem(w->header_menu, IDM_COLUMNS_LABEL, MF_BYCOMMAND | MF_GRAYED);
    for (int i = 0; i < kLibraryColumnCount; i++) {
        bool shown = SendMessageW(w->list, LVM_GETCOLUMNWIDTH, (WPARAM)i, 0) != 0;
        CheckMenuItem(w->header_menu, (UINT)w->columns[i].menu_id, MF_BYCOMMAND | (shown ? MF_CHECKED : MF_UNCHECKED));
    }
    TrackPopupMenu(w->header_menu, TPM_LEFTBUTTON, x, y, 0, w->hwnd, nullptr);
}

// Stores the outer rectangle in w; when GetWindowRect fails, the previous values stay.
static void search_window_record_rectangle(SearchWindow *w) {
    RECT r;
    if (!GetWindowRect(w->hwnd, &r))
        return;
    w->x = r.left;
    w->y = r.top;
    w->w = r.right - r.left;
    w->h = r.bottom - r.top;
}

static void search_window_release(SearchWindow *w);

static void search_window_handle_message(SearchWindow *w, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: search_window_init(w); break;
    case WM_DESTROY: search_window_save(w); break;
    case WM_NCDESTROY:
        window_record_clear(w->hwnd);
        search_window_release(w);
        break;
    case WM_SIZE:
        // A minimized window is skipped entirely. A maximized one is laid out, but its rectangle
        // is not recorded, so the normal size is what gets saved.
        if (wparam == SIZE_MINIMIZED)
            break;
        window_sizer_on_resize(&w->sizer);
        if (wparam != SIZE_MAXIMIZED)
            search_window_record_rectangle(w);
        break;
    case WM_MOVE:
        // Only a move the user drags; a negative client position is not kept.
        if (GetCapture() == w->hwnd && (short)LOWORD(lparam) >= 0 && (short)HIWORD(lparam) >= 0)
            search_window_record_rectangle(w);
        break;
    case WM_COMMAND: search_window_on_command(w, LOWORD(wparam)); break;
    case WM_CONTEXTMENU:
        search_window_on_context_menu(w, (HWND)wparam, (short)LOWORD(lparam), (short)HIWORD(lparam));
        break;
    case WM_NOTIFY: {
        const NMHDR *header = (const NMHDR *)lparam;
        // A right click on the results list opens the load menu at the cursor's screen position.
        if (header->idFrom == IDC_SEARCH_RESULTS && header->code == NM_RCLICK) {
            POINT at;
            GetCursorPos(&at);
            search_window_show_load_menu(w, at.x, at.y);
        }
        break;
    }
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_CLOSE)
            search_window_free(w);
        break;
    case WM_TIMER:
        // The clear timer fires once: its first tick empties the edit and kills it.
        if (wparam == kClearTimer) {
            SetWindowTextW(w->edit, L"");
            KillTimer(w->hwnd, kClearTimer);
        }
        break;
    }
}

static INT_PTR CALLBACK search_dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Only WM_INITDIALOG passes its message, so the record is taken from lparam. w->hwnd is set
    // before the handler runs, so search_window_init can use it. Every message returns 0.
    SearchWindow *w = (SearchWindow *)window_record_get(hwnd, message == WM_INITDIALOG ? message : 0, lparam);
    if (w && message == WM_INITDIALOG)
        w->hwnd = hwnd;
    if (w)
        search_window_handle_message(w, message, wparam, lparam);
    return 0;
}

// A second call only focuses the open window. Otherwise the sizer and cell_text are built before
// creation, because WM_INITDIALOG uses them inside CreateDialogParamW. On failure, the global, the
// sizer and cell_text are undone and the record is deleted.
void search_window_open(HWND owner) {
    if (g_search_window) {
        SetFocus(g_search_window->hwnd);
        return;
    }
    SearchWindow *w = window_record_new<SearchWindow>();
    if (!w)
        return;
    window_sizer_construct(&w->sizer);
    utf8_string_construct(&w->cell_text);
    g_search_window = w;
    HWND hwnd = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SEARCH_WINDOW), owner,
                                   search_dialog_proc, (LPARAM)w);
    if (!hwnd) {
        g_search_window = nullptr;
        window_sizer_destroy(&w->sizer);
        utf8_string_destroy(&w->cell_text);
        window_record_delete(w);
        return;
    }
    ShowWindow(hwnd, SW_SHOW);
}

HWND search_window_handle() {
    // Null while no search window is open.
    return g_search_window ? g_search_window->hwnd : nullptr;
}

// Frees the record once its window is gone (closed here, or destroyed with
// the main window that owns it).
static void search_window_release(SearchWindow *w) {
    // Reached from WM_NCDESTROY, or from search_window_free when the record has no window. It
    // frees both menu copies, the sizer and cell_text, then the record. After this, w must not be
    // used.
    for (HMENU menu : w->menus)
        if (menu)
            DestroyMenu(menu);
    window_sizer_destroy(&w->sizer);
    utf8_string_destroy(&w->cell_text);
    if (g_search_window == w)
        g_search_window = nullptr;
    s_list = s_edit = nullptr;
    window_record_delete(w);
}

void search_window_free(SearchWindow *w) {
    // A null record is ignored. With a window, the release happens through its destruction
    // messages, so the record must not be touched after this call.
    if (!w)
        return;
    if (w->hwnd)
        DestroyWindow(w->hwnd); // WM_DESTROY saves, WM_NCDESTROY releases
    else
        search_window_release(w);
}
