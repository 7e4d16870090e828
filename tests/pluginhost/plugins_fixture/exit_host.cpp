// Child process for the loader tests that must end the process or that leave
// DLLs mapped (Wine keeps a DLL that failed to load mapped, so its file can
// only be deleted once the process is gone):
//   pluginhost_exit_host <program folder> <report file>
// Runs load_plugins and writes one line per event to the report: what the
// fixture plug-ins log, "box:<text>|<caption>" per message box (newlines as
// \n, "|owner" or "|type" added when not ownerless or not MB_OK), "returned"
// when load_plugins comes back, and "destroyed" when the runtime destroys the
// global objects.
#include <stdio.h>

#include <string>

#include "pluginhost/plugin_loader.h"
#include "prefs/app_folders.h"
#include "toolkit/base/win32_utf8.h"

static const char *g_report_path = nullptr;

static void report_line(const std::string &line) {
    if (!g_report_path)
        return;
    FILE *file = fopen(g_report_path, "ab");
    if (!file)
        return;
    fprintf(file, "%s\n", line.c_str());
    fclose(file);
}

extern "C" __declspec(dllexport) void fixture_log(const char *event) {
    report_line(event);
}

static int record_message_box(HWND owner, const char *text, const char *caption, UINT type) {
    std::string line = "box:";
    for (const char *p = text; *p; p++)
        line += *p == '\n' ? std::string("\\n") : std::string(1, *p);
    line += std::string("|") + caption;
    if (owner)
        line += "|owner";
    if (type != MB_OK)
        line += "|type";
    report_line(line);
    return IDOK;
}

namespace {
struct DestroyedAtExit {
    ~DestroyedAtExit() {
        report_line("destroyed");
    }
} s_destroyed_at_exit;
} // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        return 2;
    g_report_path = argv[2];
    utf8_string_set(&g_program_folder, argv[1]);
    g_message_box_function = record_message_box;
    load_plugins();
    report_line("returned");
    unload_plugins();
    return 0;
}
