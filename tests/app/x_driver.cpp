// Wine starts Linux programs named by their Unix path, but does not report
// their exit: the command writes its status into a marker file that the
// test polls.
#include "tests/app/x_driver.h"

#include <stdio.h>
#include <windows.h>

#include "app/message_loop.h"
#include "toolkit/png_image.h"

static int s_command_number;

std::string x_unix_path(const std::string &windows_path) {
    std::string path = windows_path;
    if (path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':')
        path = path.substr(2);
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return path;
}

static std::string test_folder() {
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    return folder;
}

void x_pump(int milliseconds) {
    DWORD end = GetTickCount() + (DWORD)milliseconds;
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            message_loop_handle(&msg);
        Sleep(5);
    } while ((int)(end - GetTickCount()) > 0);
}

bool x_run(const std::string &shell_command, int timeout_ms) {
    std::string marker = test_folder() + "\\x_command_" + std::to_string(GetCurrentProcessId()) + "_" +
                         std::to_string(++s_command_number) + ".status";
    DeleteFileA(marker.c_str());
    // The command runs in a subshell; its status lands in the marker at the end.
    std::string script = "(" + shell_command + ") >/dev/null 2>&1; echo $? > '" + x_unix_path(marker) + "'";
    std::string quoted;
    for (char c : script) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    std::string line = "/bin/sh -c \"" + quoted + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    DWORD end = GetTickCount() + (DWORD)timeout_ms;
    while ((int)(end - GetTickCount()) > 0) {
        x_pump(10);
        FILE *f = fopen(marker.c_str(), "r");
        if (!f)
            continue;
        int status = -1;
        int fields = fscanf(f, "%d", &status);
        fclose(f);
        if (fields != 1)
            continue; // still being written
        DeleteFileA(marker.c_str());
        return status == 0;
    }
    return false;
}

SystemBitmap *x_screenshot(const std::string &name) {
    std::string folder = VORN_SCREENSHOT_DIR;
    std::string path = folder + "/" + name + ".png";
    if (!x_run("mkdir -p '" + folder + "' && import -window root '" + path + "'", 20000))
        return nullptr;
    return image_load_png(("Z:" + path).c_str());
}

unsigned x_rgb(const SystemBitmap *screen, int x, int y) {
    return system_bitmap_pixel(screen, x, y) & 0xFFFFFF;
}
