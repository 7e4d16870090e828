// The user-interface thread's message loop: every message passes the keyboard
// shortcuts first, then the modeless dialogs, then is dispatched.
#pragma once
#include <windows.h>

// Runs until WM_QUIT; returns its wParam.
int run_message_loop();
// Steps 2 to 6 of the loop for one message (tests feed messages through it).
void message_loop_handle(MSG *msg);
