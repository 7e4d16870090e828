#include "app/track_load_flow.h"

#include <stdio.h>

#include "engine/transport.h"
#include "io/disk_io_manager.h"
#include "toolkit/base/win32_utf8.h"
#include "toolkit/base/debug_check.h"

void track_load_flow_run(HWND owner, bool is_deck, int index, TrackPathChooser choose, void *context) {
    DEBUG_CHECK(debug_thread_is_ui());
    if (deck_is_playing(is_deck, index)) {
        char text[128];
        snprintf(text, sizeof text,
                 is_deck ? "D%d is active. Do you want to continue?" : "S%d is active. Do you want to continue?",
                 index + 1);
        if (message_box_utf8(owner, text, "Load confirmation", MB_YESNO) != IDYES)
            return;
    } else if (is_load_pending(g_disk_io_manager, is_deck, index)) {
        return;
    }
    Utf8String path;
    utf8_string_construct(&path);
    if (choose(context, owner, is_deck, index, &path)) {
        if (deck_is_playing(is_deck, index))
            deck_toggle_play(is_deck, index);
        deck_unload_if_stopped(is_deck, index);
        if (!queue_track_load(g_disk_io_manager, utf8_string_get(&path), is_deck, index)) {
            // No plug-in opens the file, it is gone, or its cache file cannot
            // be made: the user hears nothing, so say why.
            // The whole path, however long: a text cut at a byte count
            // could split a character and lose the box's wide call.
            Utf8String text;
            utf8_string_construct(&text);
            if (utf8_string_set(&text, "Vorn cannot load the following file:\n\n") &&
                utf8_string_append(&text, utf8_string_get(&path)))
                message_box_utf8(owner, utf8_string_get(&text), "Load error", MB_OK);
            utf8_string_destroy(&text);
        }
    }
    utf8_string_destroy(&path);
}
