#include "app/message_loop.h"

#include "app/main_window.h"
#include "app/shortcut_keys.h"

// The modeless dialogs a message may belong to: the main window, then the
// top-level window of the message's own window when the main window owns it
// (the changelog, preferences, license, About and search windows are all
// owned by it, and each chain of windows belongs to one of them only).
static bool dispatch_to_modeless_dialogs(MSG *msg) {
    HWND main = g_main_window ? g_main_window->window : nullptr;
    if (main && IsDialogMessageW(main, msg))
        return true;
    if (!main)
        return false;
    HWND root = GetAncestor(msg->hwnd, GA_ROOT);
    if (root && root != main && GetWindow(root, GW_OWNER) == main && IsDialogMessageW(root, msg))
        return true;
    return false;
}

// The nearest top-level "#32770" dialog among the window's ancestors, else
// the outermost child dialog among them.
static bool dispatch_to_own_dialog(MSG *msg) {
    static ATOM s_dialog_atom = 32770;
    HWND remembered = nullptr;
    for (HWND window = msg->hwnd; window; window = GetParent(window)) {
        if ((ATOM)GetClassLongA(window, GCW_ATOM) != s_dialog_atom)
            continue;
        remembered = window;
        if (!(GetWindowLongA(window, GWL_STYLE) & WS_CHILD))
            break;
    }
    return remembered && IsDialogMessageW(remembered, msg);
}

void message_loop_handle(MSG *msg) {
    if (!msg->hwnd) {
        DispatchMessageW(msg);
        return;
    }
    if (translate_shortcut_keys(msg) > 0)
        return;
    if (dispatch_to_modeless_dialogs(msg))
        return;
    if (dispatch_to_own_dialog(msg))
        return;
    TranslateMessage(msg);
    DispatchMessageW(msg);
}

int run_message_loop() {
    MSG msg;
    for (;;) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0)
            return (int)msg.wParam;
        if (got < 0) {
            Sleep(10);
            continue;
        }
        message_loop_handle(&msg);
    }
}
