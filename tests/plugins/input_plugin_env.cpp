// The program folder is laid out as the installed program has it, so the
// plug-ins find libsndfile exactly as they do for users.
#include "tests/plugins/input_plugin_env.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <thread>

#include "plugin_api/tag_source.h"
#include "pluginhost/plugin_loader.h"
#include "pluginhost/service_lookup.h"
#include "pluginhost/service_registry.h"
#include "prefs/app_folders.h"
#include "prefs/preference_store.h"
#include "toolkit/base/utf8.h"
#include "toolkit/base/win32_utf8.h"

const char kInputPluginUnicodeFolderName[] = "Vorn \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xe9\x9f\xb3";

// Non-null only while input_plugin_env_load runs load_plugins; record_message_box appends to it
// then and drops boxes at any other time.
static std::vector<std::string> *g_recording = nullptr;

// Stands in for the host's message box. It stores "caption: text", with a null caption or text
// taken as empty, and returns IDOK whatever type asks for, so the loader carries on without a
// user.
static int record_message_box(HWND owner, const char *text, const char *caption, UINT type) {
    if (g_recording)
        g_recording->push_back(std::string(caption ? caption : "") + ": " + (text ? text : ""));
    return IDOK;
}

// A failed conversion gives an empty string rather than null, so the Win32 call that receives it
// fails instead of crashing.
static std::wstring wide(const std::string &utf8) {
    wchar_t *converted = utf8_to_wide_alloc(utf8.c_str());
    std::wstring result = converted ? converted : L"";
    free(converted);
    return result;
}

static std::string narrow(const wchar_t *text) {
    char *converted = wide_to_utf8_alloc(text);
    std::string result = converted ? converted : "";
    free(converted);
    return result;
}

// Gets the running program's full path and cuts it after the last '\' or '/', keeping that
// separator. GetModuleFileNameW returns the count of characters copied, which sizes the wide
// string. When no separator is found, find_last_of gives npos, and npos + 1 wraps to 0, so the
// result is empty.
std::string input_plugin_executable_folder() {
    wchar_t module[32768];
    DWORD length = GetModuleFileNameW(nullptr, module, 32768);
    std::string path = narrow(std::wstring(module, length).c_str());
    path.resize(path.find_last_of("\\/") + 1);
    return path;
}

std::string input_plugin_built_ext_folder() {
    // Tests run from build\tests, benchmarks from build\bench.
    return input_plugin_executable_folder() + "..\\program\\ext\\";
}

bool test_file_exists(const std::string &utf8_path) {
    return GetFileAttributesW(wide(utf8_path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool test_delete_file(const std::string &utf8_path) {
    return DeleteFileW(wide(utf8_path).c_str()) != 0;
}

int64_t test_file_size(const std::string &utf8_path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(utf8_path).c_str(), GetFileExInfoStandard, &data))
        return -1;
    // The two 32-bit halves make one 64-bit size: high 1 with low 0 gives 4294967296.
    return ((int64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// Depth first: files and subfolders are deleted before RemoveDirectoryW runs on this folder, which
// only succeeds once the folder is empty. Failures are ignored, so a locked file leaves its
// folders behind.
void test_remove_tree(const std::string &utf8_folder) {
    std::string folder = utf8_folder;
    if (!folder.empty() && folder.back() != '\\')
        folder += '\\';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(wide(folder + "*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = narrow(data.cFileName);
            if (name == "." || name == "..")
                continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                test_remove_tree(folder + name);
            else
                DeleteFileW(wide(folder + name).c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(wide(folder).c_str());
}

std::string test_json_string(const std::string &text) {
    std::string out = "\"";
    // Only '\\' and '"' get a backslash; every other character, control characters included, is
    // copied as it is.
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

static bool make_folders(const std::string &path) {
    // Every prefix ending at a separator, from the drive on.
    for (size_t i = 3; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '\\') {
            std::wstring prefix = wide(path.substr(0, i));
            if (!CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return false;
        }
    }
    return true;
}

bool input_plugin_env_create(InputPluginEnvironment *env, const char *program_folder_name) {
    // Process id, tick count and this interlocked counter together keep two environments made in
    // the same tick apart.
    static LONG counter = 0;
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    char unique[96];
    snprintf(unique, sizeof(unique), "vorn-input-%lu-%lu-%ld\\", (unsigned long)GetCurrentProcessId(),
             (unsigned long)GetTickCount(), (long)InterlockedIncrement(&counter));
    env->root = narrow(temp) + unique;
    env->program_folder = env->root + program_folder_name + "\\";
    env->data_folder = env->root + "data\\";
    env->message_boxes.clear();
    env->loaded = false;
    return make_folders(env->program_folder + "ext\\") && make_folders(env->data_folder);
}

bool input_plugin_env_copy(InputPluginEnvironment *env, const std::string &source, const char *relative) {
    std::string target = env->program_folder + relative;
    // Everything before the last '\': for "ext\libsndfile\libsndfile-1.dll" this is the program
    // folder plus "ext\libsndfile".
    std::string folder = target.substr(0, target.find_last_of('\\'));
    if (!make_folders(folder))
        return false;
    // FALSE lets the copy overwrite a file already at the target.
    return CopyFileW(wide(source).c_str(), wide(target).c_str(), FALSE) != 0;
}

bool input_plugin_env_install(InputPluginEnvironment *env, const std::vector<std::string> &dll_names,
                              bool with_sndfile) {
    std::string built = input_plugin_built_ext_folder();
    // Stops at the first failed copy. DLLs already copied stay in place until
    // input_plugin_env_destroy deletes the tree.
    for (const std::string &name : dll_names)
        if (!input_plugin_env_copy(env, built + name, ("ext\\" + name).c_str()))
            return false;
    if (with_sndfile &&
        !input_plugin_env_copy(env, built + "libsndfile\\libsndfile-1.dll", "ext\\libsndfile\\libsndfile-1.dll"))
        return false;
    return true;
}

// Used only when the host has no g_preferences yet. It is constructed once, and later calls reuse
// whichever store is set.
static PreferenceStore g_test_preferences;

bool input_plugin_env_set_preferences(InputPluginEnvironment *env, const char *json_text) {
    std::string path = env->data_folder + "preferences.txt";
    // CREATE_ALWAYS truncates an existing preferences.txt. The result of WriteFile is not checked.
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(file, json_text, (DWORD)strlen(json_text), &written, nullptr);
    CloseHandle(file);
    if (!g_preferences) {
        preference_store_construct(&g_test_preferences);
        g_preferences = &g_test_preferences;
    }
    // Set before load_preferences, so that call runs with this environment's data folder in
    // g_data_folder.
    utf8_string_set(&g_data_folder, env->data_folder.c_str());
    return load_preferences(false);
}

bool input_plugin_env_set_device(InputPluginEnvironment *env, int device_rate, int resample_mode, int disk_read_mode) {
    char text[256];
    snprintf(text, sizeof(text),
             "{\n  \"audio_device_samplerate\": %d,\n  \"resample_mode\": %d,\n  \"disk_read_mode\": %d\n}\n",
             device_rate, resample_mode, disk_read_mode);
    return input_plugin_env_set_preferences(env, text);
}

void input_plugin_env_load(InputPluginEnvironment *env) {
    utf8_string_set(&g_program_folder, env->program_folder.c_str());
    utf8_string_set(&g_data_folder, env->data_folder.c_str());
    // The host's function is put back after load_plugins, so only boxes shown while loading are
    // recorded.
    MessageBoxFunction previous = g_message_box_function;
    g_recording = &env->message_boxes;
    g_message_box_function = record_message_box;
    load_plugins();
    g_message_box_function = previous;
    g_recording = nullptr;
    env->loaded = true;
}

bool input_plugin_env_start(InputPluginEnvironment *env, const char *program_folder_name,
                            const std::vector<std::string> &dll_names, bool with_sndfile) {
    // Short-circuits at the first failure. The device call takes the default disk read mode 2.
    if (!input_plugin_env_create(env, program_folder_name) || !input_plugin_env_install(env, dll_names, with_sndfile) ||
        !input_plugin_env_set_device(env, 48000, 2))
        return false;
    input_plugin_env_load(env);
    return true;
}

int input_plugin_count_services(const char *type_name, void **last_record) {
    int count = 0;
    if (last_record)
        *last_record = nullptr;
    // Walks the registry in index order, so *last_record ends as the highest-index match, or stays
    // null when nothing matches.
    for (int i = 0; i < service_registry_count(); i++) {
        if (strcmp(service_registry_type_at(i), type_name) != 0)
            continue;
        count++;
        if (last_record)
            *last_record = service_registry_record_at(i);
    }
    return count;
}

std::vector<double> input_read_all(InputSource *source, int block_size) {
    std::vector<double> all, block((size_t)block_size);
    // Only a Read of 0 ends the loop early; the guard caps the number of calls, not the number of
    // doubles.
    for (int guard = 0; guard < 10000000; guard++) {
        int got = source->Read(block.data(), block_size);
        if (got == 0)
            break;
        // Only the first got doubles count: with a block of 4096 and got 100, exactly 100 are
        // appended.
        all.insert(all.end(), block.begin(), block.begin() + got);
    }
    return all;
}

static void run_decode_job(InputDecodeJob *job) {
    // job->ok is checked before each round, so the first failure ends the job. Files are used in
    // turn: with 2 files, round 5 uses files[1]. files must not be empty, since the index is taken
    // modulo its size.
    for (int round = 0; round < job->round_count && job->ok; round++) {
        const InputDecodeFile &file = job->files[(size_t)round % job->files.size()];
        TagSource *tag = open_tag_for_file(file.path.c_str());
        InputSource *source = open_input_for_file(file.path.c_str());
        job->ok = tag && source && (!file.title || strcmp(tag->GetTitle(), file.title) == 0) &&
                  input_read_all(source).size() == file.sample_count;
        // Both objects are destroyed even when the check failed, so a failing round leaks neither.
        if (tag)
            tag->Destroy(1);
        if (source)
            source->Destroy(1);
    }
}

void input_decode_on_two_threads(InputDecodeJob *first, InputDecodeJob *second) {
    std::thread one(run_decode_job, first);
    std::thread two(run_decode_job, second);
    // Both threads are joined before returning, so the caller can read each job's ok. Each thread
    // writes only its own job.
    one.join();
    two.join();
}

void input_plugin_env_destroy(InputPluginEnvironment *env) {
    if (env->loaded) {
        // Unloads the plug-ins first, so that libsndfile stays loaded only through references the
        // plug-ins have dropped.
        unload_plugins();
        // A bound libsndfile stays loaded for the process; free it so that
        // its folder can go.
        std::wstring sndfile = wide(env->program_folder + "ext\\libsndfile\\libsndfile-1.dll");
        // Each FreeLibrary drops one reference, until GetModuleHandleW no longer finds the DLL.
        // The cap of 16 keeps the loop finite if it stays loaded.
        for (int i = 0; i < 16; i++) {
            HMODULE module = GetModuleHandleW(sndfile.c_str());
            if (!module)
                break;
            FreeLibrary(module);
        }
        env->loaded = false;
    }
    // root is cleared afterwards, so a second destroy deletes nothing.
    if (!env->root.empty())
        test_remove_tree(env->root);
    env->root.clear();
}

std::vector<double> input_decode_file(const std::string &utf8_path) {
    InputSource *input = open_input_for_file(utf8_path.c_str());
    // No opening plug-in gives the same empty result as a file that decodes to no doubles.
    if (!input)
        return {};
    std::vector<double> samples = input_read_all(input);
    input->Destroy(1);
    return samples;
}
