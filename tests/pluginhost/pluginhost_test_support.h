// Shared by the plug-in host tests: a temporary program folder with a real
// ext folder filled from the fixture DLLs, the fixture plug-ins' event log,
// and a message-box recorder.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Events the fixture plug-ins logged through the exported fixture_log.
extern std::vector<std::string> g_fixture_events;

struct RecordedMessageBox {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
extern std::vector<RecordedMessageBox> g_recorded_boxes;
// Each box is also logged as "box:<caption>" among the fixture events.
// Installs the recorder as g_message_box_function; the destructor restores it.
struct MessageBoxRecorder {
    MessageBoxRecorder();
    ~MessageBoxRecorder();
};

// Folder of the running test executable, ending with '\'.
std::string test_executable_folder();

// A unique folder under the temp path, ending with '\', removed with all it
// holds by the destructor.
struct TempProgramFolder {
    std::string path;
    TempProgramFolder();
    ~TempProgramFolder();
    std::string ext() const {
        return path + "ext\\";
    }
    void make_ext() const;
    // Copies pluginhost_fixture\<fixture>.dll into ext as name.
    void add_plugin(const char *fixture, const char *name) const;
    void add_folder(const char *relative) const;
    void add_file(const char *relative) const;
};

// Points g_program_folder at folder.path and runs load_plugins.
void load_plugins_from(const TempProgramFolder &folder);
