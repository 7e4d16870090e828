// Driving the program's own windows from inside a window test, as a person
// would: X commands (xdotool, ImageMagick) run on the Linux side while this
// thread keeps pumping the test's messages, and the screenshots they take
// land under the build folder.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

// Runs a shell command line on the Linux side (/bin/sh -c) and pumps this
// thread's messages until it ends; its standard output (trimmed) goes to
// *output. False when it could not start, ran past timeout_ms, or exited
// with a nonzero status.
bool x_run(const std::string &command, std::string *output = nullptr, int timeout_ms = 20000);
// As x_run, but this thread handles no message meanwhile, as a window busy
// with something else: what the command sends through the X server waits
// until the thread pumps again.
bool x_run_busy(const std::string &command, int timeout_ms = 20000);
// Pumps this thread's messages for ms milliseconds, each through
// g_x_message_handler.
void x_pump(int ms);
// What the pump does with one message: by default IsDialogMessage for its
// top-level dialog, else translate and dispatch; tests of the main window
// put the program's own message-loop step here.
typedef void (*XMessageHandler)(MSG *msg);
extern XMessageHandler g_x_message_handler;
// The Linux path of a Windows path "Z:\..." (the drive Wine maps to /).
std::string x_unix_path(const std::string &windows_path);
// Pumps until done() is true or timeout_ms passed; returns done().
bool x_pump_until(const std::function<bool()> &done, int timeout_ms = 5000);
// The X id of the top-level window with exactly this title; "" when none.
std::string x_find_window(const char *title);
// Activates the window and sends xdotool key names ("ctrl+s", "Down") to
// it through the X server, then lets the keys be handled.
bool x_keys(const std::string &x_window, const std::string &keys);
// Types a text into the focused control through the X server. Under Wine
// only characters of the X keymap (ASCII here) arrive reliably: for others
// xdotool maps a spare keycode for a moment, which is often gone again by
// the time Wine translates the key, so they come as nothing.
bool x_type(const std::string &x_window, const std::string &text);
// Posts a text to a window as the WM_CHAR messages the keyboard would give,
// one per UTF-16 unit (a surrogate pair as two), then lets them be handled:
// for the characters xdotool cannot type into Wine (below).
bool x_post_chars(HWND window, const std::string &text);
// Clicks (count times) at a point of the screen (Win32 screen coordinates,
// which are the X root window's).
bool x_click(int screen_x, int screen_y, int count = 1);
// Takes the whole screen into <build>/screenshots/<name>.png; the Linux
// path of the file, "" on failure.
std::string x_screenshot_file(const char *name);
// The colour of one pixel of a screenshot as 0xRRGGBB; -1 on failure.
long x_pixel(const std::string &png_path, int x, int y);
// A top-level window's client-area origin on the screen.
POINT x_client_origin(HWND window);
// Registers the dialog classes of the secondary windows (copies of the
// system dialog class) and the curses window class.
void x_register_window_classes();
