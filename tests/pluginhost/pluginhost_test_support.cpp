/*
 * Provides the plug-in host tests' shared state and helpers: event and message-box logs, a scoped
 * hook for message boxes, and throwaway program folders. Fixture plug-ins append to
 * g_fixture_events through the exported fixture_log, and the installed message-box hook appends to
 * both logs. A test builds a TempProgramFolder, fills its ext subfolder with copies of fixture
 * DLLs, and then calls load_plugins_from. That call points the program-folder global at the folder
 * before the loader runs.
 */
#include "tests/pluginhost/pluginhost_test_support.h"

#include <gtest/gtest.h>

#include "pluginhost/plugin_loader.h"
#include "prefs/app_folders.h"
#include "toolkit/base/win32_utf8.h"

// Nothing in this file clears the event log, so events pile up until a test clears them itself.
std::vector<std::string> g_fixture_events;
std::vector<RecordedMessageBox> g_recorded_boxes;

extern "C" __declspec(dllexport) void fixture_log(const char *event) {
    g_fixture_events.push_back(event);
}

// Always answers IDOK, so the code under test carries on as if OK had been pressed.
static int record_message_box(HWND owner, const char *text, const char *caption, UINT type) {
    g_recorded_boxes.push_back({owner, text, caption, type});
    g_fixture_events.push_back(std::string("box:") + caption);
    return IDOK;
}

// Holds the hook that was in place when the recorder was built, so the destructor can put it back.
static MessageBoxFunction s_saved_message_box_function;

MessageBoxRecorder::MessageBoxRecorder() {
    g_recorded_boxes.clear();
    s_saved_message_box_function = g_message_box_function;
    g_message_box_function = record_message_box;
}

MessageBoxRecorder::~MessageBoxRecorder() {
    g_message_box_function = s_saved_message_box_function;
}

std::string test_executable_folder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    // If the path has no separator, npos + 1 wraps to 0 and the result is empty; "C:\t\run.exe"
    // gives "C:\t\".
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

TempProgramFolder::TempProgramFolder() {
    // The process id keeps parallel test processes apart, and the counter keeps folders within one
    // process apart, e.g. "vorn_pluginhost_1234_2\".
    static int counter = 0;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    path = std::string(temp) + "vorn_pluginhost_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(++counter) + "\\";
    CreateDirectoryA(path.c_str(), nullptr);
}

static void remove_tree(const std::string &folder) {
    WIN32_FIND_DATAA data;
    // The folder ends with '\', so appending "*" lists its entries.
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = data.cFileName;
            if (name == "." || name == "..")
                continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(folder + name + "\\");
            else
                DeleteFileA((folder + name).c_str());
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    // RemoveDirectoryA only removes an empty directory, so the entries must be deleted first.
    RemoveDirectoryA(folder.c_str());
}

TempProgramFolder::~TempProgramFolder() {
    remove_tree(path);
}

void TempProgramFolder::make_ext() const {
    CreateDirectoryA(ext().c_str(), nullptr);
}

void TempProgramFolder::add_plugin(const char *fixture, const char *name) const {
    make_ext();
    std::string source = test_executable_folder() + "pluginhost_fixture\\" + fixture + ".dll";
    // FALSE lets the copy overwrite an existing file; a failed ASSERT returns only from this
    // helper.
    ASSERT_TRUE(CopyFileA(source.c_str(), (ext() + name).c_str(), FALSE)) << source;
}

void TempProgramFolder::add_folder(const char *relative) const {
    CreateDirectoryA((path + relative).c_str(), nullptr);
}

void TempProgramFolder::add_file(const char *relative) const {
    HANDLE file = CreateFileA((path + relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative;
    CloseHandle(file);
}

void load_plugins_from(const TempProgramFolder &folder) {
    // load_plugins reads g_program_folder, so it has to be set first.
    utf8_string_set(&g_program_folder, folder.path.c_str());
    load_plugins();
}
