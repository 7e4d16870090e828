// The preferences window's editor panes.
//
// Keys reach a pane from its owner's timer, so "Ctrl down" means Ctrl was
// held when the key was pressed (recorded with the key in the queue), not
// when the timer came round.
//
// The check and save joins the lines once and uses that one text twice:
// a copy is minified and parsed, and the original bytes are what is written,
// so the file holds exactly what passed the check, however long its lines.
// The file is replaced (written beside it, then moved over it), so a failed
// save leaves the old file whole, and the failure is shown.
#include "app/editor_panes.h"

#include <stdlib.h>
#include <string.h>

#include "cjson/cJSON.h"
#include "fileio/file_reader.h"
#include "fileio/whole_file.h"
#include "prefs/preference_store.h"
#include "toolkit/base/win32_utf8.h"

ViewerEditor::~ViewerEditor() {
    curses_editor_destroy(this);
}

int ViewerEditor::OnChar(int key) {
    return viewer_on_char(this, key);
}

PreferencesEditor::~PreferencesEditor() {
    curses_editor_destroy(this);
}

int PreferencesEditor::OnChar(int key) {
    return preferences_editor_on_char(this, key);
}

void PreferencesEditor::DrawBottomLine() {
    preferences_editor_draw_bottom_line(this);
}

void pane_close_owner(HWND owner_window) {
    if (owner_window)
        PostMessageA(owner_window, WM_COMMAND, IDCANCEL, 0);
}

int viewer_on_char(ViewerEditor *editor, int key) {
    // The find prompt takes every key, so its text can be typed.
    if (editor->text.prompt_open)
        return curses_editor_on_key(editor, key);
    bool ctrl = curses_editor_ctrl_down(editor);
    switch (key) {
    case 3:  // Ctrl+C
    case 6:  // Ctrl+F
    case 7:  // Ctrl+G
    case 15: // Ctrl+O
    case 16: // Ctrl+P
        return ctrl ? curses_editor_on_key(editor, key) : 0;
    case 12: // Ctrl+L
    case 27: // Escape
        return curses_editor_on_key(editor, key);
    case 9: // Tab
        if (ctrl && editor->owner_window)
            SendMessageA(editor->owner_window, kPaneSwitchMessage, kPaneSwitchFromViewer, 0);
        return 0;
    case 23: // Ctrl+W
        if (ctrl)
            pane_close_owner(editor->owner_window);
        return 0;
    default: break;
    }
    if ((key >= kCursesKeyDown && key <= kCursesKeyEnd) || (key >= kCursesKeyF1 && key <= kCursesKeyF12))
        return curses_editor_on_key(editor, key);
    return 0;
}

int preferences_editor_on_char(PreferencesEditor *editor, int key) {
    bool ctrl = curses_editor_ctrl_down(editor);
    if (!editor->text.prompt_open && ctrl) {
        switch (key) {
        case 9:
            if (editor->owner_window)
                SendMessageA(editor->owner_window, kPaneSwitchMessage, kPaneSwitchFromEditor, 0);
            return 0;
        case 23: pane_close_owner(editor->owner_window); return 0;
        case 19: preferences_editor_check_and_save(editor); return 0;
        case 5: preferences_editor_open_in_notepad(editor); break;
        default: break;
        }
    }
    return curses_editor_on_key(editor, key);
}

void preferences_editor_draw_bottom_line(PreferencesEditor *editor) {
    CursesWindow *w = editor->window;
    if (!w)
        return;
    int row = w->draw_row, first = w->draw_column;
    static const struct {
        uint8_t pair;
        const char *text;
    } kParts[] = {{kCursesPairHighlight, "S"},
                  {kCursesPairStatus, "ave"},
                  {kCursesPairHighlight, " E"},
                  {kCursesPairStatus, "xternal"}};
    for (const auto &part : kParts) {
        curses_set_pair(w, part.pair);
        curses_add_text(w, part.text);
    }
    curses_set_pair(w, kCursesPairStatus);
    curses_invalidate_cells(w, row, first, w->draw_column - first);
}

PreferencesSaveResult preferences_editor_check_and_save(PreferencesEditor *editor) {
    Utf8String text, error;
    utf8_string_construct(&text);
    utf8_string_construct(&error);
    PreferencesSaveResult result = PreferencesSaveResult::kSaveFailed;
    char *checked = nullptr;
    if (text_edit_join(&editor->text, &text)) {
        checked = (char *)malloc((size_t)text.length + 1);
    }
    if (checked) {
        memcpy(checked, utf8_string_get(&text), (size_t)text.length + 1);
        cJSON *root = preferences_parse_text(checked, &error);
        if (!root) {
            result = PreferencesSaveResult::kParseError;
        } else {
            cJSON_Delete(root);
            if (file_replace_contents(utf8_string_get(&editor->file_path), utf8_string_get(&text), text.length))
                result = PreferencesSaveResult::kSaved;
        }
        free(checked);
    }
    if (result == PreferencesSaveResult::kSaved)
        curses_editor_show_message(editor, kSavedMessage);
    else if (result == PreferencesSaveResult::kParseError)
        curses_editor_show_message(editor, utf8_string_get(&error));
    else
        curses_editor_show_message(editor, kSaveFailedMessage);
    utf8_string_destroy(&error);
    utf8_string_destroy(&text);
    return result;
}

void preferences_editor_open_in_notepad(PreferencesEditor *editor) {
    shell_execute_utf8(editor->owner_window, "", "notepad.exe", utf8_string_get(&editor->file_path), "", SW_SHOWNORMAL);
}

void editor_clear(CursesTextEditor *editor) {
    text_edit_clear(&editor->text);
}

void curses_editor_load_file(CursesTextEditor *editor, const char *utf8_path) {
    int64_t byte_count = 0;
    char *bytes =
        file_read_whole_text(utf8_path, kSmallReadMode, kSmallReadBufferBytes, kSmallReadBufferCount, &byte_count);
    // A text past what one pane can index is shown empty rather than cut.
    if (!bytes || byte_count > 0x7FFFFFFF)
        byte_count = 0;
    curses_editor_set_text(editor, utf8_path, bytes ? bytes : "", (int)byte_count);
    free(bytes);
}
