// The Windows clipboard as the editor's UTF-8 clipboard (CF_UNICODETEXT).
// User-interface thread.
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "toolkit/gui/text_edit.h"
#include "toolkit/base/utf8.h"

// Clipboard text wants "\r\n" line ends.
static bool clipboard_set_text_real(const char *text) {
    // Line ends become "\r\n" before the UTF-16 conversion; each temporary buffer is freed as soon
    // as the next one exists.
    char *crlf = text_with_crlf_alloc(text);
    if (!crlf)
        return false;
    wchar_t *wide = utf8_to_wide_alloc(crlf);
    free(crlf);
    if (!wide)
        return false;
    // The size includes the terminating wide null that CF_UNICODETEXT text ends with.
    size_t bytes = (wcslen(wide) + 1) * sizeof(wchar_t);
    bool ok = false;
    // Clipboard data must be a GMEM_MOVEABLE global block; once SetClipboardData succeeds the
    // system owns it, so it is freed here only on failure.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory) {
        void *target = GlobalLock(memory);
        if (target) {
            memcpy(target, wide, bytes);
            GlobalUnlock(memory);
            if (OpenClipboard(nullptr)) {
                EmptyClipboard();
                ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
                CloseClipboard();
            }
        }
        if (!ok)
            GlobalFree(memory);
    }
    free(wide);
    return ok;
}

static bool clipboard_get_text_real(Utf8String *out) {
    // The output is emptied first, so any failure leaves it empty.
    utf8_string_set(out, "");
    if (!OpenClipboard(nullptr))
        return false;
    bool ok = false;
    // The handle belongs to the clipboard: it is only locked and unlocked here, never freed.
    HANDLE memory = GetClipboardData(CF_UNICODETEXT);
    const wchar_t *wide = memory ? (const wchar_t *)GlobalLock(memory) : nullptr;
    if (wide) {
        char *text = wide_to_utf8_alloc(wide);
        GlobalUnlock(memory);
        ok = text && utf8_string_set(out, text);
        free(text);
    }
    CloseClipboard();
    return ok;
}

TextClipboard g_text_clipboard = {clipboard_set_text_real, clipboard_get_text_real};

void text_clipboard_restore() {
    g_text_clipboard.set_text = clipboard_set_text_real;
    g_text_clipboard.get_text = clipboard_get_text_real;
}
