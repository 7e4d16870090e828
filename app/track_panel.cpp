// Layout (client coordinates, T the top, items across the full width less a
// margin on each side):
//   label T..T+20 (label font 20), time T+30..T+50 (label font, or the title
//   font when the time does not fit), title T+60..T+80 and artist
//   T+80..T+100 (title font 14).
// A title or artist still wider than its item after the byte cut loses
// characters before its "..." until it fits, so its "..." always shows.
// Text items repaint only when their text changes, so twelve panels ticking
// at 20 Hz draw nothing while nothing changes.
#include "app/track_panel.h"

#include <stdlib.h>
#include <string.h>

#include "app/slot_display.h"
#include "io/disk_io_manager.h"
#include "toolkit/base/utf8.h"
#include "toolkit/gui/window_record.h"

// Appended to the label while the slot's load is pending: "D1" shows as "D1 - loading".
static const char kLoadingSuffix[] = " - loading";
// Marks a cut text; fit_display_text finds it at the end and sets it aside before cutting further,
// so the mark never doubles.
static const char kEllipsis[] = "...";

// Allocates the record found later by window_record_get and puts every member in an empty or null
// state; the window, fonts and items come in track_panel_init. Null when allocation failed.
TrackPanel *track_panel_construct(bool is_deck, int index) {
    TrackPanel *panel = window_record_new<TrackPanel>();
    if (!panel)
        return nullptr;
    panel->window = nullptr;
    window_sizer_construct(&panel->sizer);
    panel->is_deck = is_deck ? 1 : 0;
    panel->index = index;
    utf8_string_construct(&panel->label);
    panel->loading_marker_shown = 0;
    vwnd_painter_construct(&panel->painter);
    panel->title_font = nullptr;
    panel->label_font = nullptr;
    virtual_window_construct(&panel->texts);
    panel->label_item = panel->time_item = panel->title_item = panel->artist_item = nullptr;
    utf8_string_construct(&panel->scratch);
    return panel;
}

// Releases what the panel owns but not the record itself; the pointers are nulled afterwards so
// none points at freed memory.
void track_panel_destroy(TrackPanel *panel) {
    if (!panel)
        return;
    vwnd_painter_destroy(&panel->painter); // before the fonts it drew with
    cached_font_destroy(panel->title_font);
    cached_font_destroy(panel->label_font);
    virtual_window_destroy(&panel->texts); // and with it the four items
    utf8_string_destroy(&panel->scratch);
    utf8_string_destroy(&panel->label);
    window_sizer_destroy(&panel->sizer);
    panel->label_item = panel->time_item = panel->title_item = panel->artist_item = nullptr;
    panel->title_font = panel->label_font = nullptr;
}

INT_PTR CALLBACK track_panel_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Only WM_INITDIALOG passes its message code with lparam; every other message passes 0. A null
    // record leaves the message unhandled.
    TrackPanel *panel = (TrackPanel *)window_record_get(window, message == WM_INITDIALOG ? message : 0, lparam);
    if (!panel)
        return 0;
    if (message == WM_INITDIALOG)
        panel->window = window;
    return track_panel_handle(panel, message, wparam);
}

INT_PTR track_panel_handle(TrackPanel *panel, UINT message, WPARAM wparam) {
    switch (message) {
    case WM_INITDIALOG: track_panel_init(panel); break;
    case WM_PAINT: track_panel_paint(panel); break;
    case WM_SIZE:
        // A minimized window reports a zero client size, so the layout is kept as it was.
        if (wparam != SIZE_MINIMIZED)
            window_sizer_on_resize(&panel->sizer);
        break;
    case WM_TIMER:
        if (wparam == TRACK_PANEL_LOADING_TIMER || wparam == TRACK_PANEL_TEXT_TIMER)
            track_panel_on_timer(panel, wparam);
        break;
    case WM_DESTROY:
        // Both refreshes stop as the window goes, so no timer tick reaches a panel being torn
        // down.
        KillTimer(panel->window, TRACK_PANEL_LOADING_TIMER);
        KillTimer(panel->window, TRACK_PANEL_TEXT_TIMER);
        break;
    default: break;
    }
    return 0;
}

static void place_item(StaticTextVwnd *item, const RECT *client, int top, int bottom, CachedFont *font,
                       uint32_t color) {
    // Each item spans the client width less kTrackItemMargin on both sides, from top to bottom
    // below the client's top: the title item at top 60 covers rows 60..80.
    RECT r = {client->left + kTrackItemMargin, client->top + top, client->right - kTrackItemMargin,
              client->top + bottom};
    virtual_window_set_position(&item->base, &r);
    static_text_set_font(item, font);
    static_text_set_colors(item, color, kTrackItemBackground);
    static_text_set_align(item, DT_CENTER);
}

void track_panel_init(TrackPanel *panel) {
    HWND window = panel->window;
    RECT client;
    // GetWindowRect gives screen coordinates; mapping both corners into the window makes them
    // relative to its client area, where the container and items are placed.
    GetWindowRect(window, &client);
    MapWindowPoints(HWND_DESKTOP, window, (POINT *)&client, 2);
    panel->title_font = cached_font_create(font_create_plain("Arial", 14, 400), true, true);
    panel->label_font = cached_font_create(font_create_plain("Arial", 20, 400), true, true);
    utf8_string_set_formatted(&panel->label, "%c%d", panel->is_deck ? 'D' : 'S', panel->index + 1);
    // The label text is capped at 511 bytes.
    utf8_string_truncate(&panel->label, 511);
    virtual_window_set_position(&panel->texts, &client);
    virtual_window_set_real_window(&panel->texts, window);
    // One entry per row: the panel field that receives the item, its top offset (each row is 20
    // high), its font and its color; the time shares the label font, title and artist the title
    // font.
    struct ItemSpec {
        StaticTextVwnd **field;
        int top;
        CachedFont *font;
        uint32_t color;
    } specs[4] = {{&panel->label_item, 0, panel->label_font, kTrackLabelColor},
                  {&panel->time_item, 30, panel->label_font, kTrackTextColor},
                  {&panel->title_item, 60, panel->title_font, kTrackTextColor},
                  {&panel->artist_item, 80, panel->title_font, kTrackTextColor}};
    // An item that could not be made is left out (null); the others still show.
    for (const ItemSpec &spec : specs) {
        StaticTextVwnd *item = static_text_create();
        if (item) {
            place_item(item, &client, spec.top, spec.top + 20, spec.font, spec.color);
            // An item the container did not take is deleted here; the container owns only the
            // children it accepted.
            if (!virtual_window_add_child(&panel->texts, &item->base)) {
                item->base.delete_self(&item->base);
                item = nullptr;
            }
        }
        *spec.field = item;
    }
    if (panel->label_item)
        static_text_set_text(panel->label_item, utf8_string_get(&panel->label));
    if (panel->time_item)
        static_text_set_text(panel->time_item, "00:00");
    InvalidateRect(window, nullptr, FALSE);
    window_sizer_init(&panel->sizer, window);
    window_sizer_add_vwnd(&panel->sizer, &panel->texts, 0, 0, 1, 1);
    for (int i = 0; i < panel->texts.child_count; i++)
        window_sizer_add_vwnd(&panel->sizer, panel->texts.children[i], 0, 0, 1, 0);
    // The loading marker is checked about three times a second, the texts every 50 ms.
    SetTimer(window, TRACK_PANEL_LOADING_TIMER, 333, nullptr);
    SetTimer(window, TRACK_PANEL_TEXT_TIMER, 50, nullptr);
    ShowWindow(window, SW_SHOW);
}

// Deck texts shorter than 56 bytes stay whole, longer ones are cut at byte 51, or 50 when byte 51
// is no space and byte 50 is one; sampler texts stay under 31 bytes or are cut at 26. A 60-byte
// deck title with a space at byte 50 keeps 50 bytes plus "...".
void cut_display_text(bool is_deck, Utf8String *text) {
    const char *bytes = utf8_string_get(text);
    int length = text->length;
    int cut;
    if (is_deck) {
        if (length < 56)
            return;
        cut = bytes[51] == ' ' ? 51 : (bytes[50] == ' ' ? 50 : 51);
    } else {
        if (length < 31)
            return;
        cut = 26;
    }
    // Spaces are single bytes, so only a cut at a fixed index can split a
    // character; it then moves back to the character's first byte.
    cut = utf8_character_boundary(bytes, length, cut);
    // Truncating to cut keeps bytes 0..cut-1, so a space at the cut is dropped and the text ends
    // as "word...".
    utf8_string_truncate(text, cut);
    utf8_string_append(text, kEllipsis);
}

static void set_label_text(TrackPanel *panel, bool loading) {
    if (!panel->label_item)
        return;
    // The label is copied afresh each time, so the suffix is added at most once.
    utf8_string_set(&panel->scratch, utf8_string_get(&panel->label));
    if (loading)
        utf8_string_append(&panel->scratch, kLoadingSuffix);
    static_text_set_text(panel->label_item, utf8_string_get(&panel->scratch));
}

static void refresh_loading_marker(TrackPanel *panel) {
    if (!g_disk_io_manager)
        return;
    // The label is rewritten only when the pending state changes, so a steady state sets no text.
    bool pending = is_load_pending(g_disk_io_manager, panel->is_deck != 0, panel->index);
    if (pending && !panel->loading_marker_shown) {
        set_label_text(panel, true);
        panel->loading_marker_shown = 1;
    } else if (!pending && panel->loading_marker_shown) {
        set_label_text(panel, false);
        panel->loading_marker_shown = 0;
    }
}

static int item_width(const StaticTextVwnd *item) {
    return item->base.position.right - item->base.position.left;
}

// Drops one character at a time from the end, re-appends "..." and measures again until the text
// fits width. When even "..." alone is too wide, keep reaches 0 and the text is left as "...".
void fit_display_text(CachedFont *font, int width, Utf8String *text) {
    int text_width = 0, text_height = 0;
    cached_font_measure(font, utf8_string_get(text), &text_width, &text_height);
    if (text_width <= width)
        return;
    int ellipsis_bytes = (int)sizeof(kEllipsis) - 1;
    int keep = text->length;
    if (keep >= ellipsis_bytes && strcmp(utf8_string_get(text) + keep - ellipsis_bytes, kEllipsis) == 0)
        keep -= ellipsis_bytes;
    while (keep > 0) {
        // The boundary is found within the first keep bytes, stepping back from keep - 1 to the
        // start of the last kept character.
        keep = utf8_character_boundary(utf8_string_get(text), keep, keep - 1);
        utf8_string_truncate(text, keep);
        utf8_string_append(text, kEllipsis);
        cached_font_measure(font, utf8_string_get(text), &text_width, &text_height);
        if (text_width <= width)
            return;
    }
}

// The time in the label font when it fits its item, else in the title font.
static void set_time_text(TrackPanel *panel, const char *time_text) {
    StaticTextVwnd *item = panel->time_item;
    if (!item)
        return;
    CachedFont *font = panel->label_font;
    int text_width = 0, text_height = 0;
    if (font)
        cached_font_measure(font, time_text, &text_width, &text_height);
    // A time wider than its item falls back to the smaller title font; without a label font the
    // width stays 0 and the item gets the null font.
    if (text_width > item_width(item) && panel->title_font)
        font = panel->title_font;
    bool font_changed = item->font != font;
    static_text_set_font(item, font);
    // Unchanged text does not repaint, so a font switch alone is invalidated here to be drawn.
    if (!static_text_set_text(item, time_text) && font_changed)
        virtual_window_invalidate(&item->base);
}

// A title or artist cut to its item: the byte cut, then to the pixel width.
static void set_tag_text(TrackPanel *panel, StaticTextVwnd *item, Utf8String *text) {
    // The byte cut runs even without an item; the pixel fit only when the item has a font.
    cut_display_text(panel->is_deck != 0, text);
    if (!item)
        return;
    if (item->font)
        fit_display_text(item->font, item_width(item), text);
    static_text_set_text(item, utf8_string_get(text));
}

static void refresh_texts(TrackPanel *panel) {
    // A slot the render system lacks leaves the shown texts as they are.
    Deck *deck = slot_deck(panel->is_deck != 0, panel->index);
    if (!deck)
        return;
    char time_text[DECK_TIME_TEXT_SIZE];
    slot_copy_time(deck, time_text, nullptr);
    set_time_text(panel, time_text);
    // Title and artist are copied together under one hold of the feeder
    // lock, after the time's lock was released.
    Utf8String artist;
    utf8_string_construct(&artist);
    // scratch receives the title; on a failed copy both texts come back empty and the items are
    // set empty.
    slot_copy_tags(panel->is_deck != 0, deck, &panel->scratch, &artist);
    set_tag_text(panel, panel->title_item, &panel->scratch);
    set_tag_text(panel, panel->artist_item, &artist);
    utf8_string_destroy(&artist);
}

void track_panel_on_timer(TrackPanel *panel, UINT_PTR timer) {
    if (timer == TRACK_PANEL_LOADING_TIMER)
        refresh_loading_marker(panel);
    else if (timer == TRACK_PANEL_TEXT_TIMER)
        refresh_texts(panel);
}

void track_panel_paint(TrackPanel *panel) {
    // Fills the panel with kTrackPanelBackground, then lets each text item draw itself over it.
    vwnd_painter_begin(&panel->painter, panel->window, kTrackPanelBackground);
    vwnd_painter_paint_children(&panel->painter, &panel->texts);
    vwnd_painter_end(&panel->painter);
}

void track_panel_show_selected(TrackPanel *panel, bool selected) {
    if (!panel || !panel->label_item)
        return;
    // Only the label's text color follows the selection; its background stays
    // kTrackItemBackground.
    static_text_set_colors(panel->label_item, selected ? kTrackLabelSelectedColor : kTrackLabelColor,
                           kTrackItemBackground);
    virtual_window_invalidate(&panel->label_item->base);
}
