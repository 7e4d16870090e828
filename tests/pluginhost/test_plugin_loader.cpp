// The plug-in loader with real DLLs in a real ext folder: candidates, load
// and entry order, the failure boxes, the services and host functions a
// plug-in sees, shutdown, and the exit when no plug-in is found (in a child
// process).
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cjson/cJSON.h"
#include "plugin_api/input_source.h"
#include "pluginhost/host_function_table.h"
#include "pluginhost/module_table.h"
#include "pluginhost/plugin_loader.h"
#include "pluginhost/service_lookup.h"
#include "pluginhost/service_registry.h"
#include "tests/pluginhost/pluginhost_test_support.h"
#include "tests/pluginhost/plugins_fixture/host_function_answers.h"
#include "prefs/preference_getters.h"
#include "prefs/app_folders.h"
#include "prefs/preference_store.h"

namespace {

class PluginLoaderTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    MessageBoxRecorder boxes;
    void SetUp() override {
        g_fixture_events.clear();
    }
    void TearDown() override {
        unload_plugins();
    }

    // The events that start with prefix, in order.
    static std::vector<std::string> events_starting(const char *prefix) {
        std::vector<std::string> found;
        for (const std::string &event : g_fixture_events)
            if (event.compare(0, strlen(prefix), prefix) == 0)
                found.push_back(event);
        return found;
    }
    static int event_index(const std::string &event) {
        for (size_t i = 0; i < g_fixture_events.size(); i++)
            if (g_fixture_events[i] == event)
                return (int)i;
        return -1;
    }
};

TEST_F(PluginLoaderTest, EntriesRunInByteOrderOfPathsAfterEveryLibraryLoaded) {
    // Byte order puts upper case and '_' before lower case.
    for (const char *name : {"c.dll", "a.dll", "B.dll", "_z.dll"})
        folder.add_plugin("logger", name);
    // Not candidates: a folder named like a DLL, other cases and suffixes.
    folder.add_folder("ext\\sub.dll");
    folder.add_plugin("logger", "Codec.DLL");
    folder.add_plugin("logger", "old.dll.bak");
    folder.add_plugin("logger", "dll");
    load_plugins_from(folder);

    EXPECT_TRUE(g_recorded_boxes.empty());
    EXPECT_EQ(events_starting("entry:"),
              (std::vector<std::string>{"entry:B.dll", "entry:_z.dll", "entry:a.dll", "entry:c.dll"}));
    EXPECT_EQ(events_starting("attach:").size(), 4u);
    EXPECT_EQ(g_fixture_events.size(), 8u);
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(g_fixture_events[i].compare(0, 7, "attach:"), 0) << i;

    ASSERT_EQ(module_table_count(), 4);
    EXPECT_EQ(module_table_path_at(0), folder.ext() + "B.dll");
    EXPECT_EQ(module_table_path_at(3), folder.ext() + "c.dll");
    EXPECT_EQ(g_plugin_host_info.abi_version, 120);
    EXPECT_EQ(g_plugin_host_info.host_context, nullptr);
}

TEST_F(PluginLoaderTest, FailedPluginsAreNamedInOneReport) {
    folder.add_plugin("logger", "ok.dll");
    folder.add_plugin("no_entry", "no_entry.dll");
    folder.add_plugin("entry_fails", "entry_fails.dll");
    load_plugins_from(folder);

    ASSERT_EQ(g_recorded_boxes.size(), 1u);
    const RecordedMessageBox &report = g_recorded_boxes[0];
    EXPECT_EQ(report.text, "Vorn could not load the following plugin:\n\n"
                           "entry_fails.dll\nno_entry.dll\n"
                           "\nPress OK to continue with limited functionality.");
    EXPECT_EQ(report.caption, "Plugin error");
    for (const RecordedMessageBox &box : g_recorded_boxes) {
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.type, (UINT)MB_OK);
    }
    EXPECT_LT(event_index("entry:ok.dll"), event_index("box:Plugin error"));

    // Failed plug-ins stay loaded, and what they registered stays.
    ASSERT_EQ(module_table_count(), 3);
    HMODULE fails = module_table_module_at(0);
    ASSERT_EQ(module_table_path_at(0), folder.ext() + "entry_fails.dll");
    auto tag_record = (void *(*)(void))(void *)GetProcAddress(fails, "fixture_tag_record");
    ASSERT_NE(tag_record, nullptr);
    ASSERT_EQ(service_registry_count(), 1);
    EXPECT_EQ(service_registry_record_at(0), tag_record());
    EXPECT_STREQ(service_registry_type_at(0), "tag");
    EXPECT_EQ(open_tag_for_file("a.mp3"), nullptr);
    EXPECT_EQ(event_index("entry_fails:create_tag"), (int)g_fixture_events.size() - 1);
}

std::string wide_to_utf8(const std::wstring &wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

// A program folder whose name is not ASCII (a portable copy under a user's own
// folder name): the plug-ins are still found, loaded and entered, and the
// module table keeps the UTF-8 path.
TEST_F(PluginLoaderTest, ProgramFolderWithMultibyteName) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring program =
        std::wstring(temp) + L"vorn plug\u00efns \u4e2d " + std::to_wstring(GetCurrentProcessId()) + L"\\";
    std::wstring ext = program + L"ext\\";
    ASSERT_TRUE(CreateDirectoryW(program.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(ext.c_str(), nullptr));
    std::string tests = test_executable_folder(); // ASCII: the build folder
    std::wstring source = std::wstring(tests.begin(), tests.end()) + L"pluginhost_fixture\\logger.dll";
    ASSERT_TRUE(CopyFileW(source.c_str(), (ext + L"\u00e9.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(source.c_str(), (ext + L"a.dll").c_str(), FALSE));

    utf8_string_set(&g_program_folder, wide_to_utf8(program).c_str());
    load_plugins();
    EXPECT_TRUE(g_recorded_boxes.empty());
    EXPECT_EQ(events_starting("entry:").size(), 2u);
    ASSERT_EQ(module_table_count(), 2);
    // Byte order: "a.dll" before the two-byte UTF-8 "\xc3\xa9.dll".
    EXPECT_EQ(module_table_path_at(0), wide_to_utf8(ext + L"a.dll"));
    EXPECT_EQ(module_table_path_at(1), wide_to_utf8(ext + L"\u00e9.dll"));

    unload_plugins();
    EXPECT_TRUE(DeleteFileW((ext + L"a.dll").c_str()));
    EXPECT_TRUE(DeleteFileW((ext + L"\u00e9.dll").c_str()));
    EXPECT_TRUE(RemoveDirectoryW(ext.c_str()));
    EXPECT_TRUE(RemoveDirectoryW(program.c_str()));
}

// A DLL that does not load from a deep folder of three-byte characters: the
// "Library error" text is cut to 1023 bytes at a character boundary, so it
// stays valid UTF-8 (a split character would send it through the ANSI box).
TEST_F(PluginLoaderTest, LibraryErrorOfALongMultibytePathIsCutAtACharacter) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring name(60, L'\u4e2d');
    const std::string prefix = "Vorn could not load the following library:\n\n";
    // An ASCII folder of 1 to 3 letters puts byte 1023 of the full text
    // inside a character, where a cut at the byte count would split it.
    std::wstring top, file;
    std::vector<std::wstring> folders;
    for (int pad = 1; pad <= 3; pad++) {
        top = std::wstring(L"\\\\?\\") + temp + L"vorn long " + std::to_wstring(GetCurrentProcessId()) + L"\\";
        folders = {top, top + std::wstring(pad, L'p') + L"\\"};
        for (int depth = 0; depth < 5; depth++)
            folders.push_back(folders.back() + name + L"\\");
        folders.push_back(folders.back() + L"ext\\");
        file = folders.back() + name + L".dll";
        std::string full = prefix + wide_to_utf8(file.substr(4));
        ASSERT_GT(full.size(), 1100u);
        if ((full[1023] & 0xC0) == 0x80)
            break;
    }
    for (const std::wstring &folder : folders)
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(handle, "not a library", 13, &written, nullptr);
    CloseHandle(handle);

    // The program folder without the long-path prefix, as the entry finds it.
    utf8_string_set(&g_program_folder, wide_to_utf8(folders[folders.size() - 2].substr(4)).c_str());
    load_plugins();
    ASSERT_EQ(g_recorded_boxes.size(), 1u);
    const std::string &text = g_recorded_boxes[0].text;
    std::string full = prefix + wide_to_utf8(file.substr(4));
    EXPECT_EQ(g_recorded_boxes[0].caption, "Library error");
    size_t cut = 1023;
    while ((full[cut] & 0xC0) == 0x80)
        cut--;
    EXPECT_LT(cut, 1023u);
    EXPECT_EQ(text, full.substr(0, cut)) << "cut before the character that byte 1023 is inside";
    EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0), 0);

    EXPECT_TRUE(DeleteFileW(file.c_str()));
    for (size_t i = folders.size(); i-- > 0;)
        EXPECT_TRUE(RemoveDirectoryW(folders[i].c_str()));
}

std::string expected_host_function_answers() {
    HostFunctionAnswers answers = {};
    answers.samplerate = get_pref_audio_device_samplerate();
    answers.bit_depth = get_pref_audio_device_bit_depth();
    answers.channels = get_pref_audio_device_output_channels();
    get_pref_disk_read_mode(&answers.read[0], &answers.read[1], &answers.read[2]);
    get_pref_disk_write_mode(&answers.write[0], &answers.write[1], &answers.write[2], &answers.write[3]);
    answers.priority = get_pref_disk_io_priority();
    answers.sleepstep = get_pref_disk_io_sleepstep();
    answers.antidote = get_pref_antidote_bit_depth();
    answers.system = get_pref_audio_system();
    get_pref_resample_mode(&answers.interp, &answers.filter_count, &answers.sinc, &answers.sinc_size,
                           &answers.sinc_interp_size);
    answers.exclusive = get_pref_wasapi_exclusive_mode();
    char text[512];
    host_function_answers_format(answers, text, sizeof text);
    return text;
}

TEST_F(PluginLoaderTest, PluginSeesHostRecordAndHostFunctions) {
    // Values away from every default, so the answers show they are read.
    PreferenceStore store;
    preference_store_construct(&store);
    store.root = cJSON_Parse(R"({"audio_device_samplerate": 96000, "audio_device_output_channels": 4,
        "read_buffers": 6, "write_buffer_size": 4096, "disk_io_sleepstep": 3, "resample_mode": 1,
        "antidote_bit_depth": 3, "audio_system": 1, "wasapi_exclusive_mode": true})");
    ASSERT_NE(store.root, nullptr);
    g_preferences = &store;
    folder.add_plugin("services", "services.dll");
    load_plugins_from(folder);
    std::string expected = expected_host_function_answers();
    g_preferences = nullptr;
    preference_store_destroy(&store);
    EXPECT_TRUE(g_recorded_boxes.empty());
    EXPECT_EQ(events_starting("host:"),
              std::vector<std::string>{"host:abi=120 context=null lower_case=null null_name=null"});
    EXPECT_EQ(events_starting("register:"), std::vector<std::string>{"register:null_type=0 null_record=0"});
    EXPECT_EQ(events_starting("hostfn:"), std::vector<std::string>{expected});
}

TEST_F(PluginLoaderTest, RegistryOrderAndLookupsThroughARealPlugin) {
    folder.add_plugin("services", "services.dll");
    load_plugins_from(folder);
    ASSERT_EQ(module_table_count(), 1);
    auto record = (void *(*)(const char *))(void *)GetProcAddress(module_table_module_at(0), "fixture_record");
    ASSERT_NE(record, nullptr);
    bool a_is_lower = record("input_a") < record("input_b");
    std::string lower = a_is_lower ? "input_a" : "input_b", higher = a_is_lower ? "input_b" : "input_a";

    // input_a, input_b, tag, the switched record (once, as "tag"),
    // "Audio_Streamer" and "Input".
    ASSERT_EQ(service_registry_count(), 6);
    int switched_entries = 0;
    for (int i = 0; i < service_registry_count(); i++) {
        if (i > 0) {
            EXPECT_LT(service_registry_record_at(i - 1), service_registry_record_at(i));
        }
        if (service_registry_record_at(i) != record("switched"))
            continue;
        switched_entries++;
        EXPECT_STREQ(service_registry_type_at(i), "tag");
    }
    EXPECT_EQ(switched_entries, 1);

    // An MP3 path goes to the lower-addressed service only.
    g_fixture_events.clear();
    InputSource *source = open_input_for_file("C:\\m\\a.mp3");
    ASSERT_NE(source, nullptr);
    EXPECT_STREQ(source->GetType(), a_is_lower ? "A" : "B");
    source->Destroy(1);
    EXPECT_EQ(g_fixture_events, std::vector<std::string>{lower + ":C:\\m\\a.mp3"});

    // A path nobody takes: every "input" service asked once, in address order;
    // the "Input" service is never asked.
    g_fixture_events.clear();
    EXPECT_EQ(open_input_for_file("a.wav"), nullptr);
    EXPECT_EQ(g_fixture_events, (std::vector<std::string>{lower + ":a.wav", higher + ":a.wav"}));

    // Tag lookups ask the tag services only.
    g_fixture_events.clear();
    EXPECT_EQ(open_tag_for_file("a.mp3"), nullptr);
    bool tag_is_lower = record("tag") < record("switched");
    EXPECT_EQ(g_fixture_events, tag_is_lower ? (std::vector<std::string>{"tag:a.mp3", "switched:a.mp3"})
                                             : (std::vector<std::string>{"switched:a.mp3", "tag:a.mp3"}));

    // "Audio_Streamer" is not "audio_streamer"; no pitch shifter is offered.
    g_fixture_events.clear();
    EXPECT_EQ(create_audio_streamer(), nullptr);
    EXPECT_EQ(create_pitch_shifter(), nullptr);
    EXPECT_TRUE(g_fixture_events.empty());

    unload_plugins();
    EXPECT_EQ(module_table_count(), 0);
    EXPECT_EQ(service_registry_count(), 0);
    EXPECT_EQ(g_host_function_table.count, 0);
    EXPECT_EQ(open_input_for_file("C:\\m\\a.mp3"), nullptr);
}

// Runs the exit host on folder; returns its exit code and its report lines.
int run_exit_host(const TempProgramFolder &folder, std::vector<std::string> *lines) {
    std::string report_path = folder.path + "report.txt";
    // The folder ends in '\', doubled so that it does not escape the quote.
    std::string command = "\"" + test_executable_folder() + "pluginhost_exit_host.exe\" \"" + folder.path + "\\\" \"" +
                          report_path + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::vector<char> command_line(command.begin(), command.end());
    command_line.push_back('\0');
    if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, 60000);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    lines->clear();
    if (FILE *file = fopen(report_path.c_str(), "rb")) {
        char line[4096];
        while (fgets(line, sizeof line, file)) {
            std::string text = line;
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            lines->push_back(text);
        }
        fclose(file);
    }
    return (int)exit_code;
}

typedef std::vector<std::string> Lines;

TEST(PluginLoaderChild, NoCandidateEndsTheProcessWithCode1) {
    const Lines no_plugin = {"box:Vorn could not find any plugin. Press OK to exit Vorn.|Plugin error", "destroyed"};
    struct Case {
        const char *name;
        void (*prepare)(const TempProgramFolder &);
        int exit_code;
        Lines report;
    } cases[] = {
        {"ext missing", [](const TempProgramFolder &) {}, 1, no_plugin},
        {"ext empty", [](const TempProgramFolder &f) { f.make_ext(); }, 1, no_plugin},
        {"only near misses",
         [](const TempProgramFolder &f) {
             f.add_plugin("logger", "Codec.DLL");
             f.add_plugin("logger", "a.dll.bak");
             f.add_folder("ext\\folder.dll");
         },
         1, no_plugin},
        {"one plug-in",
         [](const TempProgramFolder &f) { f.add_plugin("logger", "a.dll"); },
         0,
         {"attach:a.dll", "entry:a.dll", "returned", "destroyed"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder folder;
        c.prepare(folder);
        Lines report;
        EXPECT_EQ(run_exit_host(folder, &report), c.exit_code);
        EXPECT_EQ(report, c.report);
    }
}

// A DLL that does not load: one box at once with its full path, before any
// entry runs; the others go on. Run in the child, which leaves no file mapped.
TEST(PluginLoaderChild, LibraryThatDoesNotLoadIsReportedAtOnce) {
    struct Case {
        const char *name;
        std::vector<const char *> missing; // copies of missing_import
        bool with_plugin;                  // and ok.dll, which loads
    } cases[] = {{"one of two fails", {"missing_import.dll"}, true}, {"all fail", {"one.dll", "two.dll"}, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder folder;
        for (const char *name : c.missing)
            folder.add_plugin("missing_import", name);
        if (c.with_plugin)
            folder.add_plugin("logger", "ok.dll");
        Lines report;
        ASSERT_EQ(run_exit_host(folder, &report), 0);

        // Boxes and the loads come in folder-listing order; the entries after.
        Lines loads, rest;
        for (const std::string &line : report)
            (line.compare(0, 4, "box:") == 0 || line.compare(0, 7, "attach:") == 0 ? loads : rest).push_back(line);
        Lines expected_loads;
        for (const char *name : c.missing)
            expected_loads.push_back("box:Vorn could not load the following library:\\n\\n" + folder.ext() + name +
                                     "|Library error");
        if (c.with_plugin)
            expected_loads.push_back("attach:ok.dll");
        std::sort(loads.begin(), loads.end());
        std::sort(expected_loads.begin(), expected_loads.end());
        EXPECT_EQ(loads, expected_loads);
        Lines expected_rest = {"returned", "destroyed"};
        if (c.with_plugin)
            expected_rest.insert(expected_rest.begin(), "entry:ok.dll");
        // Everything of the load phase comes before the first entry.
        EXPECT_EQ(Lines(report.begin() + loads.size(), report.end()), expected_rest);
    }
}

} // namespace
