// The main window starts and stops nothing of the engine: the program entry
// builds the subsystems before the window and tears them down after the
// message loop, once every window is gone.
#include "app/main_window.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/about_window.h"
#include "app/build_info.h"
#include "app/changelog_window.h"
#include "app/license_window.h"
#include "app/open_file_dialog.h"
#include "app/track_panel.h"
#include "app/waveform_window.h"
#include "app/window_classes.h"
#include "engine/mixer.h"
#include "engine/render_system.h"
#include "engine/transport.h"
#include "io/disk_io_manager.h"
#include "io/peak_store.h"
#include "library/library_search.h"
#include "library/media_library.h"
#include "app/search_window.h"
#include "app/subsystems.h"
#include "app/track_load_flow.h"
#include "pluginhost/audio_output.h"
#include "pluginhost/service_lookup.h"
#include "prefs/app_folders.h"
#include "prefs/preference_getters.h"
#include "prefs/preference_store.h"
#include "app/preferences_window.h"
#include "prefs/window_position_store.h"
#include "resources/resource_ids.h"
#include "toolkit/base/win32_utf8.h"
#include "toolkit/gui/window_record.h"

// Set by the program entry. The message loop reads it to send dialog keys to this window and to
// the windows it owns.
MainWindow *g_main_window = nullptr;

// The suffix is added only to the text shown, never to window->title, so removing it just means
// showing the stored title again.
static const char kScanSuffix[] = " | Scanning media library paths";
static const char kWebsite[] = "https://www.example.org/vorn/";

// --- record -------------------------------------------------------------

void main_window_construct(MainWindow *window, Subsystems *subsystems) {
    // Zeroing leaves both panel lists empty with null items, so the first append can realloc from
    // null and destroy can free them. It also clears the hold and the selection.
    memset(window, 0, sizeof *window);
    // Only the kind defaults to deck; selection_active stays 0, so no slot counts as selected yet.
    window->selected_is_deck = 1;
    window->subsystems = subsystems;
    utf8_string_construct(&window->title);
}

// Capacity grows 8, 16, 32 and so on. A false return leaves the list unchanged and the panel
// unowned, so the caller must delete it.
static bool track_panel_list_append(TrackPanelList *list, TrackPanel *panel) {
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 8;
        // realloc on a null items pointer acts as malloc, so the first append needs no separate
        // case. When the call fails, the old block stays in place.
        TrackPanel **items = (TrackPanel **)realloc(list->items, sizeof(TrackPanel *) * (size_t)capacity);
        if (!items)
            return false;
        list->items = items;
        list->capacity = capacity;
    }
    list->items[list->count++] = panel;
    return true;
}

// Deletes every panel, last first, and empties the list.
static void track_panel_list_free(TrackPanelList *list) {
    for (int i = list->count - 1; i >= 0; i--) {
        track_panel_destroy(list->items[i]);
        window_record_delete(list->items[i]);
    }
    // Capacity and the items block are kept here; main_window_destroy frees them after both lists
    // are empty.
    list->count = 0;
}

// The IsWindow check lets this run after WM_DESTROY has already taken the window down, as it has
// once the message loop has ended.
void main_window_destroy(MainWindow *window) {
    if (!window)
        return;
    // The window first: its panels' own WM_DESTROY still reads their records.
    if (window->window && IsWindow(window->window))
        DestroyWindow(window->window);
    track_panel_list_free(&window->deck_panels);
    track_panel_list_free(&window->sampler_panels);
    utf8_string_destroy(&window->title);
    free(window->deck_panels.items);
    free(window->sampler_panels.items);
    // Nulling the arrays and zeroing the capacities returns the lists to the state
    // main_window_construct left them in, so a later append allocates anew.
    window->deck_panels.items = window->sampler_panels.items = nullptr;
    window->deck_panels.capacity = window->sampler_panels.capacity = 0;
}

// --- texts --------------------------------------------------------------

void format_version_text(char *text, int byte_count) {
    // snprintf truncates to byte_count - 1 bytes and keeps the terminator; the version command
    // passes 512.
    snprintf(text, (size_t)byte_count, "Vorn version: 1.04 (x64)\n\nBuild timestamp: %s\nGit commit: %s",
             g_build_timestamp, g_build_commit);
}

// --- start and end ------------------------------------------------------

static void create_track_panels(MainWindow *window) {
    // kind 0 is the decks and kind 1 the samplers. show_selection uses the same order.
    for (int kind = 0; kind < 2; kind++) {
        bool is_deck = kind == 0;
        TrackPanelList *list = is_deck ? &window->deck_panels : &window->sampler_panels;
        int count = is_deck ? kDeckCount : kSamplerCount;
        for (int index = 0; index < count; index++) {
            TrackPanel *panel = track_panel_construct(is_deck, index);
            // A slot whose panel fails to build or append is left out and gets no dialog.
            // select_track_display therefore checks indexes against the list count, not the
            // constant.
            if (!panel || !track_panel_list_append(list, panel)) {
                window_record_delete(panel);
                continue;
            }
            // The panel record is the creation parameter, so track_panel_dialog_proc can bind its
            // dialog to it. The panel is already in the list, which owns it from here on.
            CreateDialogParamW(g_instance, MAKEINTRESOURCEW(IDD_TRACK_PANEL), window->window, track_panel_dialog_proc,
                               (LPARAM)panel);
        }
    }
}

static void restore_geometry(MainWindow *window) {
    const char *ini = utf8_string_get(&g_ini_path);
    // Each value falls back to its default when the INI file named by g_ini_path lacks the key.
    window->left = ini_get_int(kIniMainWndX, kIniMainWndXDefault, ini);
    window->top = ini_get_int(kIniMainWndY, kIniMainWndYDefault, ini);
    window->width = ini_get_int(kIniMainWndW, kIniMainWndWDefault, ini);
    window->height = ini_get_int(kIniMainWndH, kIniMainWndHDefault, ini);
    // The resize runs the layout.
    SetWindowPos(window->window, HWND_TOP, window->left, window->top, window->width, window->height, SWP_NOACTIVATE);
    bool maximized = ini_get_int(kIniMainWndMaximized, kIniMainWndMaximizedDefault, ini) != 0;
    // The normal rectangle is placed before the show, so a window shown maximized still restores
    // to the saved size.
    ShowWindow(window->window, maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

// What the media library has to tell after its open or a rescan command.
static void show_library_message(MainWindow *window) {
    // Only a non-empty user_message is shown; a null library shows nothing.
    if (g_media_library && g_media_library->user_message.length > 0)
        message_box_utf8(window->window, utf8_string_get(&g_media_library->user_message), "Library error",
                         MB_OK | MB_ICONWARNING);
}

// The title's scan suffix and the greyed rescan item while a scan runs or
// waits; both go as soon as it has ended.
static void show_scan_state(MainWindow *window) {
    // The flag is read with an atomic load. scan_indicator_shown makes each change act once, so
    // the title is rewritten only when the state changes, not on every 50 ms tick.
    bool scanning = g_media_library && g_media_library->scanning.load() != 0;
    if (scanning && !window->scan_indicator_shown) {
        window->scan_indicator_shown = 1;
        // The title with the suffix is built in a temporary, so window->title keeps the plain
        // title that the other branch restores.
        Utf8String text;
        utf8_string_construct(&text);
        utf8_string_set(&text, utf8_string_get(&window->title));
        utf8_string_append(&text, kScanSuffix);
        set_window_text_utf8(window->window, utf8_string_get(&text));
        utf8_string_destroy(&text);
        EnableMenuItem(GetMenu(window->window), IDM_SCAN_LIBRARY, MF_BYCOMMAND | MF_GRAYED);
    } else if (!scanning && window->scan_indicator_shown) {
        window->scan_indicator_shown = 0;
        set_window_text_utf8(window->window, utf8_string_get(&window->title));
        EnableMenuItem(GetMenu(window->window), IDM_SCAN_LIBRARY, MF_BYCOMMAND | MF_ENABLED);
    }
}

// The menu is attached before restore_geometry, so the resize that runs the layout sees the client
// area already reduced by the menu bar.
void main_on_init(MainWindow *window) {
    utf8_string_set(&window->title, TEXT_MAIN_TITLE);
    set_window_text_utf8(window->window, utf8_string_get(&window->title));
    create_track_panels(window);
    window->menu = LoadMenuA(g_instance, MAKEINTRESOURCEA(IDR_MAIN_MENU));
    SetMenu(window->window, window->menu);
    restore_geometry(window);
    show_scan_state(window); // the open may have begun building an index
    show_library_message(window);
    // From here main_on_timer runs about every 50 ms and polls the library; main_on_destroy kills
    // this timer.
    SetTimer(window->window, kMainTimerId, kMainTimerMs, nullptr);
}

static void save_geometry(MainWindow *window) {
    const char *ini = utf8_string_get(&g_ini_path);
    WINDOWPLACEMENT placement;
    placement.length = sizeof placement;
    GetWindowPlacement(window->window, &placement);
    // When maximized, only the flag is written and the stored normal rectangle stays as it was.
    // The next start places the window there and then maximizes it.
    if (placement.showCmd == SW_SHOWMAXIMIZED) {
        ini_write_string(kIniMainWndMaximized, "1", ini);
        return;
    }
    ini_write_string(kIniMainWndMaximized, "0", ini);
    const char *keys[] = {kIniMainWndX, kIniMainWndY, kIniMainWndW, kIniMainWndH};
    // These are the values main_on_size and main_on_move kept, not the current rectangle, so a
    // maximized or minimized size never lands in them.
    int values[] = {window->left, window->top, window->width, window->height};
    for (int i = 0; i < 4; i++) {
        char text[32];
        snprintf(text, sizeof text, "%d", values[i]);
        ini_write_string(keys[i], text, ini);
    }
}

void main_on_destroy(MainWindow *window) {
    // Runs at WM_DESTROY. The timer goes first so that no tick reaches a window being torn down.
    // PostQuitMessage(0) ends run_message_loop with 0.
    KillTimer(window->window, kMainTimerId);
    main_on_deactivate(window); // a hold still running ends with the window
    save_geometry(window);
    PostQuitMessage(0);
}

// --- layout -------------------------------------------------------------

static void move_child(HWND child, int x, int y, int width, int height) {
    // Null is allowed because GetDlgItem gives null when the waveform control is absent.
    if (!child)
        return;
    SetWindowPos(child, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // The repaint is requested without an erase.
    InvalidateRect(child, nullptr, FALSE);
}

void main_on_size(MainWindow *window, WPARAM size_type) {
    if (size_type == SIZE_MINIMIZED)
        return;
    RECT client;
    GetClientRect(window->window, &client);
    // The decks form a row 110 px high at the top, the samplers a row at y 110, and the waveform
    // fills from y 220 down. A client 800 wide and 600 high gives 4 decks 200 px each, 8 samplers
    // 100 px each and a waveform 380 high.
    int cw = client.right - client.left;
    int ch = client.bottom - client.top;
    if (window->deck_panels.count > 0) {
        // Integer division leaves the remainder unused: a width of 803 gives 200 per deck and 3 px
        // spare at the right.
        int dw = cw / window->deck_panels.count;
        for (int i = 0; i < window->deck_panels.count; i++)
            move_child(window->deck_panels.items[i]->window, i * dw, 0, dw, 110);
    }
    if (window->sampler_panels.count > 0) {
        int sw = cw / window->sampler_panels.count;
        for (int i = 0; i < window->sampler_panels.count; i++)
            move_child(window->sampler_panels.items[i]->window, i * sw, 110, sw, 110);
    }
    move_child(GetDlgItem(window->window, IDC_WAVEFORM), 0, 220, cw, ch - 220);
    // Maximized sizes are not stored, so the saved rectangle stays the normal one that
    // restore_geometry needs.
    if (size_type != SIZE_MAXIMIZED) {
        RECT r;
        GetWindowRect(window->window, &r);
        window->left = r.left;
        window->top = r.top;
        window->width = r.right - r.left;
        window->height = r.bottom - r.top;
    }
}

void main_on_move(MainWindow *window, LPARAM position) {
    // The short casts keep the sign of each packed 16-bit coordinate. Negative positions are
    // skipped, such as the far-off ones Windows gives a minimized window.
    short x = (short)LOWORD(position);
    short y = (short)HIWORD(position);
    if (x < 0 || y < 0)
        return;
    // Only the user's drags are recorded; sizes come from the layout.
    if (GetCapture() != window->window)
        return;
    RECT r;
    GetWindowRect(window->window, &r);
    window->left = r.left;
    window->top = r.top;
    window->width = r.right - r.left;
    window->height = r.bottom - r.top;
}

void main_on_deactivate(MainWindow *window) {
    if (!window->held.active)
        return;
    // active is cleared before the release call, so a second deactivation finds nothing to
    // release. The release goes to the stored slot, not the current selection.
    window->held.active = 0;
    deck_hold_release(window->held.is_deck != 0, window->held.index);
}

// --- selection ----------------------------------------------------------

static void show_selection(MainWindow *window, bool any, bool is_deck, int index) {
    // At most one panel shows as selected, the one whose kind and index both match. With any
    // false, every panel's mark is cleared.
    for (int kind = 0; kind < 2; kind++) {
        TrackPanelList *list = kind == 0 ? &window->deck_panels : &window->sampler_panels;
        for (int i = 0; i < list->count; i++)
            track_panel_show_selected(list->items[i], any && (kind == 0) == is_deck && i == index);
    }
}

void select_track_display(MainWindow *window, bool is_deck, int index) {
    TrackPanelList *list = is_deck ? &window->deck_panels : &window->sampler_panels;
    // An out-of-range index, such as 5 when there are 4 deck panels, clears every mark but leaves
    // the stored selection fields and the waveform as they were.
    bool known = index >= 0 && index < list->count;
    show_selection(window, known, is_deck, index);
    if (!known)
        return;
    window->selection_active = 1;
    window->selected_is_deck = is_deck ? 1 : 0;
    window->selected_index = index;
    waveform_scroll_to_slot(is_deck, index);
}

void clear_track_selection(MainWindow *window) {
    // The true and 0 arguments have no effect because any is false. selected_is_deck and
    // selected_index keep their last values.
    window->selection_active = 0;
    show_selection(window, false, true, 0);
}

void open_search_window(MainWindow *window) {
    search_window_open(window->window);
}

// --- commands -----------------------------------------------------------

bool any_slot_playing(const RenderSystem *system) {
    // Null stands for a render system that was never built, so nothing plays. Each playing flag is
    // read atomically, and the first true one ends the scan.
    if (!system)
        return false;
    const DeckList *lists[] = {&system->decks, &system->samplers};
    for (const DeckList *list : lists)
        for (int i = 0; i < list->count; i++)
            if (list->items[i]->playing.load())
                return true;
    return false;
}

bool main_window_exit(MainWindow *window) {
    const Subsystems *subsystems = window->subsystems;
    // The render system is consulted only when the entry marked it built; otherwise exit never
    // asks. Any answer but Yes keeps the window. DestroyWindow leads to WM_DESTROY, which posts
    // the quit.
    const RenderSystem *system = subsystems && subsystems->render_system_built ? &subsystems->render_system : nullptr;
    if (any_slot_playing(system) && message_box_utf8(window->window, "Vorn is active. Do you want to exit now?",
                                                     "Exit confirmation", MB_YESNO) != IDYES)
        return false;
    DestroyWindow(window->window);
    return true;
}

// The open-file dialog as the main window's choice of file.
static bool choose_track_file(void *, HWND owner, bool is_deck, int index, Utf8String *path) {
    char title[512];
    // The shown number is index + 1, so deck index 0 reads "deck 1". The unused first parameter is
    // the context, which confirm_and_load_track passes as null.
    snprintf(title, sizeof title, is_deck ? "Load track to deck %d" : "Load track to sampler %d", index + 1);
    char *chosen = ShowOpenFileDialog(owner, title, get_pref_preserve_directory());
    // ok needs both a chosen path and a successful copy into path. A cancel gives null, and
    // free(nullptr) does nothing.
    bool ok = chosen && utf8_string_set(path, chosen);
    free(chosen);
    return ok;
}

void confirm_and_load_track(MainWindow *window, bool is_deck, int index) {
    track_load_flow_run(window->window, is_deck, index, choose_track_file, nullptr);
}

static void open_documentation(MainWindow *window) {
    Utf8String path;
    utf8_string_construct(&path);
    // g_program_folder is used as a prefix with no separator added, so it must already end in one.
    utf8_string_set(&path, utf8_string_get(&g_program_folder));
    utf8_string_append(&path, "documentation.txt");
    shell_execute_utf8(window->window, "", "notepad.exe", utf8_string_get(&path), nullptr, SW_SHOWNORMAL);
    utf8_string_destroy(&path);
}

static void open_preferences(MainWindow *window) {
    // A false curses preference opens the preferences in Notepad; true opens the preferences
    // window.
    if (!get_pref_curses_preferences())
        open_preferences_in_notepad(window->window);
    else
        preferences_window_open(window->window);
}

void main_on_command(MainWindow *window, int id) {
    // IDM_LOAD_DECK_1 through +3 map to deck indexes 0 to 3, and IDM_LOAD_SAMPLER_1 through +7 to
    // sampler indexes 0 to 7. For example, IDM_LOAD_SAMPLER_1 + 2 loads sampler index 2, shown as
    // "sampler 3". These checks run before the switch, so the ranges must not overlap the other
    // IDs.
    if (id >= IDM_LOAD_DECK_1 && id < IDM_LOAD_DECK_1 + 4) {
        confirm_and_load_track(window, true, id - IDM_LOAD_DECK_1);
        return;
    }
    if (id >= IDM_LOAD_SAMPLER_1 && id < IDM_LOAD_SAMPLER_1 + 8) {
        confirm_and_load_track(window, false, id - IDM_LOAD_SAMPLER_1);
        return;
    }
    switch (id) {
    case IDM_EXIT: main_window_exit(window); break;
    case IDM_SCAN_LIBRARY:
        // A rescan is requested only when none is running. show_library_message then shows any
        // message the request left.
        if (g_media_library && g_media_library->scanning.load() == 0) {
            media_library_request_rescan();
            show_library_message(window);
        }
        // Posted or refused because one runs, the scan shows at once, not at
        // the next timer: a second command then finds its item greyed.
        show_scan_state(window);
        break;
    case IDM_PREFERENCES: open_preferences(window); break;
    case IDM_DOCUMENTATION: open_documentation(window); break;
    case IDM_ABOUT: about_window_open(window->window); break;
    case IDM_CHANGELOG: changelog_window_open(window->window); break;
    case IDM_VERSION: {
        char text[512];
        format_version_text(text, sizeof text);
        message_box_utf8(window->window, text, "Version details", MB_OK);
        break;
    }
    case IDM_WEBSITE: shell_execute_utf8(window->window, "", kWebsite, "", nullptr, SW_SHOWNORMAL); break;
    case IDM_LICENSE: license_window_open(window->window); break;
    }
}

void main_on_timer(MainWindow *window, WPARAM timer_id) {
    // Other timer IDs are ignored; kMainTimerId is the only timer this window sets.
    if (timer_id != kMainTimerId)
        return;
    // What a rescan running on the library thread has to tell; taken before
    // the box shows, so the timer that fires under the box finds nothing.
    Utf8String report;
    utf8_string_construct(&report);
    if (g_media_library && media_library_poll(g_media_library, &report))
        message_box_utf8(window->window, utf8_string_get(&report), "Library error", MB_OK | MB_ICONWARNING);
    utf8_string_destroy(&report);
    // Because this runs on every tick, the title and the rescan item follow a scan's start or end
    // within about one period.
    show_scan_state(window);
}

// --- dialog procedure ---------------------------------------------------

static void main_on_paint(MainWindow *window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window->window, &ps);
    // The brush is created and deleted on each paint and fills only the invalid rectangle, which
    // is why WM_ERASEBKGND can report the background as done.
    HBRUSH background = CreateSolidBrush(RGB(0x33, 0x33, 0x33));
    FillRect(dc, &ps.rcPaint, background);
    DeleteObject(background);
    EndPaint(window->window, &ps);
}

INT_PTR main_on_message(MainWindow *window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    // Returning FALSE from WM_INITDIALOG tells the dialog manager not to set the default focus.
    case WM_INITDIALOG: main_on_init(window); return FALSE;
    case WM_SIZE: main_on_size(window, wparam); return 0;
    case WM_MOVE: main_on_move(window, lparam); return 0;
    case WM_DESTROY: main_on_destroy(window); return 0;
    case WM_PAINT: main_on_paint(window); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_COMMAND: main_on_command(window, LOWORD(wparam)); return 0;
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE)
            main_on_deactivate(window);
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam, so the mask comes before the comparison.
        // The close button and Alt+F4 then go through the same exit confirmation as the menu.
        if ((wparam & 0xFFF0) == SC_CLOSE) {
            SendMessageA(window->window, WM_COMMAND, IDM_EXIT, 0);
            // Exit may have destroyed the window; the default handling then
            // has nothing left to close.
            return IsWindow(window->window) ? 0 : 1;
        }
        return 0;
    case WM_TIMER: main_on_timer(window, wparam); return 0;
    }
    return 0;
}

INT_PTR CALLBACK main_dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Only WM_INITDIALOG passes its message together with lparam, the creation parameter; every
    // other message passes 0. A null record returns FALSE and leaves the message to the dialog
    // manager.
    MainWindow *window = (MainWindow *)window_record_get(hwnd, message == WM_INITDIALOG ? message : 0, lparam);
    if (!window)
        return FALSE;
    if (message == WM_INITDIALOG)
        window->window = hwnd;
    return main_on_message(window, message, wparam, lparam);
}
