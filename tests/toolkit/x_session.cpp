#include "tests/toolkit/x_session.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "resources/resource_ids.h"
#include "toolkit/gui/curses_window.h"

std::string x_unix_path(const std::string &windows_path) {
    std::string path = windows_path;
    if (path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':')
        path = path.substr(2);
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return path;
}

namespace {

std::string read_file(const std::string &windows_path) {
    std::string text;
    FILE *f = fopen(windows_path.c_str(), "rb");
    if (!f)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

std::string current_folder() {
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    return folder;
}

std::string quote(const std::string &text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// One argument for a Windows command line, which Wine splits into the Linux
// program's argv by the C runtime's rules: quotes, and backslashes doubled
// only before a quote.
std::string windows_argument(const std::string &text) {
    std::string quoted = "\"";
    int backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            backslashes++;
            continue;
        }
        if (c == '"') {
            quoted.append((size_t)backslashes * 2 + 1, '\\');
            quoted += '"';
        } else {
            quoted.append((size_t)backslashes, '\\');
            quoted += c;
        }
        backslashes = 0;
    }
    quoted.append((size_t)backslashes * 2, '\\');
    return quoted + "\"";
}

void dispatch_one(MSG *msg) {
    HWND root = msg->hwnd ? GetAncestor(msg->hwnd, GA_ROOT) : nullptr;
    if (root && IsDialogMessageW(root, msg))
        return;
    TranslateMessage(msg);
    DispatchMessageW(msg);
}

} // namespace

XMessageHandler g_x_message_handler = dispatch_one;

// Releases of keys other than the modifiers this thread has taken: each key
// xdotool sends ends with one.
static int s_key_releases = 0;

static bool is_modifier(WPARAM key) {
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_LSHIFT || key == VK_RSHIFT ||
           key == VK_LCONTROL || key == VK_RCONTROL || key == VK_LMENU || key == VK_RMENU || key == VK_LWIN ||
           key == VK_RWIN;
}

void x_pump(int ms) {
    DWORD end = GetTickCount() + (DWORD)ms;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if ((msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) && !is_modifier(msg.wParam))
                s_key_releases++;
            g_x_message_handler(&msg);
        }
        DWORD now = GetTickCount();
        if ((int)(end - now) <= 0)
            break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
    }
}

bool x_pump_until(const std::function<bool()> &done, int timeout_ms) {
    DWORD end = GetTickCount() + (DWORD)timeout_ms;
    while (!done()) {
        if ((int)(end - GetTickCount()) <= 0)
            return done();
        x_pump(10);
    }
    return true;
}

// x_run, and x_run_busy when pump is false.
static bool run_command(const std::string &command, std::string *output, int timeout_ms, bool pump) {
    // Wine starts Linux programs but does not hand back their exit status,
    // so the shell writes it, with the output, into files beside the test.
    // Named by the moment this process first ran a command as well: tests
    // side by side in Wine prefixes of their own share this folder, and each
    // prefix numbers its processes from the same start.
    static int s_count = 0;
    static LARGE_INTEGER s_started = {};
    if (s_started.QuadPart == 0)
        QueryPerformanceCounter(&s_started);
    char stem[96];
    snprintf(stem, sizeof(stem), "x_run_%lu_%lld_%d", GetCurrentProcessId(), (long long)s_started.QuadPart, s_count++);
    std::string out_file = current_folder() + "\\" + stem + ".out";
    std::string rc_file = current_folder() + "\\" + stem + ".rc";
    std::string script = "(" + command + ") >" + quote(x_unix_path(out_file)) + " 2>/dev/null; echo $? >" +
                         quote(x_unix_path(rc_file) + ".tmp") + "; mv " + quote(x_unix_path(rc_file) + ".tmp") + " " +
                         quote(x_unix_path(rc_file));
    std::string line = "Z:\\bin\\sh -c " + windows_argument(script);
    std::wstring wide(line.begin(), line.end());
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    std::vector<wchar_t> buffer(wide.begin(), wide.end());
    buffer.push_back(0);
    // For a Linux program Wine creates no process or thread handle and
    // fills pi with whatever its own stack held: closing those values would
    // close live handles of this process (its standard output, once), so
    // nothing from pi is used.
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    auto ended = [&] { return GetFileAttributesA(rc_file.c_str()) != INVALID_FILE_ATTRIBUTES; };
    bool finished;
    if (pump) {
        finished = x_pump_until(ended, timeout_ms);
    } else {
        DWORD end = GetTickCount() + (DWORD)timeout_ms;
        while (!ended() && (int)(end - GetTickCount()) > 0)
            Sleep(10);
        finished = ended();
    }
    std::string rc = read_file(rc_file);
    if (output) {
        *output = read_file(out_file);
        while (!output->empty() && (output->back() == '\n' || output->back() == '\r' || output->back() == ' '))
            output->pop_back();
    }
    DeleteFileA(out_file.c_str());
    DeleteFileA(rc_file.c_str());
    return finished && atoi(rc.c_str()) == 0;
}

bool x_run(const std::string &command, std::string *output, int timeout_ms) {
    return run_command(command, output, timeout_ms, true);
}

bool x_run_busy(const std::string &command, int timeout_ms) {
    return run_command(command, nullptr, timeout_ms, false);
}

std::string x_find_window(const char *title) {
    std::string id;
    if (!x_run(std::string("xdotool search --name ") + quote(std::string("^") + title + "$") + " | head -n 1", &id))
        return "";
    return id;
}

bool x_keys(const std::string &x_window, const std::string &keys) {
    int releases_before = s_key_releases;
    // Without a window manager windowactivate complains but the focus moves.
    bool ok = x_run("xdotool windowactivate --sync " + x_window + " >/dev/null 2>&1; xdotool windowfocus --sync " +
                    x_window + " 2>/dev/null; xdotool key --delay 40 " + keys);
    // The keys are handled once this thread has taken the release of each
    // (a loaded machine delivers them late); then what they started runs on.
    int chords = 0;
    for (size_t i = 0; i < keys.size(); i++)
        if (keys[i] != ' ' && (i == 0 || keys[i - 1] == ' '))
            chords++;
    x_pump_until([&] { return s_key_releases - releases_before >= chords; }, 5000);
    x_pump(100);
    return ok;
}

bool x_type(const std::string &x_window, const std::string &text) {
    // The command line reaches the shell through the code page, so the text
    // travels as octal escapes that printf turns back into its UTF-8 bytes;
    // xdotool maps a spare keycode for each character the keymap lacks.
    std::string escaped;
    for (unsigned char c : text) {
        char octal[8];
        snprintf(octal, sizeof(octal), "\\%03o", c);
        escaped += octal;
    }
    int releases_before = s_key_releases;
    bool ok = x_run("xdotool windowfocus --sync " + x_window + " 2>/dev/null; xdotool type --delay 30 \"$(printf '" +
                    escaped + "')\"");
    // One release per character typed (UTF-8 continuation bytes start none),
    // as for x_keys.
    int characters = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            characters++;
    x_pump_until([&] { return s_key_releases - releases_before >= characters; }, 5000);
    x_pump(100);
    return ok;
}

bool x_post_chars(HWND window, const std::string &text) {
    int unit_count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), nullptr, 0);
    if (unit_count <= 0)
        return false;
    std::vector<wchar_t> units((size_t)unit_count);
    MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), units.data(), unit_count);
    for (wchar_t unit : units)
        if (!PostMessageW(window, WM_CHAR, (WPARAM)unit, 1))
            return false;
    x_pump(200);
    return true;
}

bool x_click(int screen_x, int screen_y, int count) {
    char command[256];
    snprintf(command, sizeof(command), "xdotool mousemove --sync %d %d click --repeat %d --delay 80 1", screen_x,
             screen_y, count);
    bool ok = x_run(command);
    x_pump(200);
    return ok;
}

std::string x_screenshot_file(const char *name) {
    // Tests run in <build>/tests; the pictures go to <build>/screenshots.
    std::string folder = current_folder();
    size_t cut = folder.find_last_of('\\');
    std::string shots = (cut == std::string::npos ? folder : folder.substr(0, cut)) + "\\screenshots";
    CreateDirectoryA(shots.c_str(), nullptr);
    std::string path = x_unix_path(shots) + "/" + name + ".png";
    x_pump(100);
    return x_run("import -window root " + quote(path)) ? path : "";
}

long x_pixel(const std::string &png_path, int x, int y) {
    char command[512];
    snprintf(command, sizeof(command),
             "convert %s -crop 1x1+%d+%d -depth 8 txt:- | tail -n 1 | grep -o '#[0-9A-F]\\{6\\}'",
             quote(png_path).c_str(), x, y);
    std::string out;
    if (!x_run(command, &out) || out.size() < 7)
        return -1;
    return strtol(out.c_str() + 1, nullptr, 16);
}

POINT x_client_origin(HWND window) {
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    return origin;
}

void x_register_window_classes() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc;
    ZeroMemory(&wc, sizeof wc);
    GetClassInfoW(nullptr, L"#32770", &wc);
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.style = CS_DBLCLKS;
    static const wchar_t *const kClasses[] = {L"" CLASS_LICENSE_WINDOW, L"" CLASS_CHANGELOG_WINDOW,
                                              L"" CLASS_PREFERENCES_WINDOW, L"" CLASS_ABOUT_WINDOW};
    for (const wchar_t *name : kClasses) {
        wc.lpszClassName = name;
        RegisterClassW(&wc);
    }
    curses_window_register_class(instance);
}
