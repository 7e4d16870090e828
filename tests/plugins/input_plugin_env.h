// A real program folder for input plug-in tests and benchmarks: a unique
// temp folder holding <name>\ext\ with copies of the built plug-in DLLs (and
// libsndfile), and a user folder with preferences.txt, loaded through the
// real plug-in loader. Message boxes are recorded, not shown. Test thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "plugin_api/input_source.h"

// Greek and Japanese: outside code page 1252, so an ANSI path loses them.
extern const char kInputPluginUnicodeFolderName[];

struct InputPluginEnvironment {
    std::string root;                       // unique temp folder, ending with '\'
    std::string program_folder;             // root + name + '\'
    std::string data_folder;                // root + "data\"
    std::vector<std::string> message_boxes; // texts of the boxes shown while loading
    bool loaded = false;
};

// Folder of the running test or benchmark program, ending with '\'.
std::string input_plugin_executable_folder();
// Folder of the built plug-ins (program\ext\ of the build tree), ending with '\'.
std::string input_plugin_built_ext_folder();

// Makes the folders; the program folder gets the UTF-8 name given.
bool input_plugin_env_create(InputPluginEnvironment *env, const char *program_folder_name);
// Copies a file (UTF-8 path) to a path relative to the program folder,
// making the folders on the way.
bool input_plugin_env_copy(InputPluginEnvironment *env, const std::string &source, const char *relative);
// Copies built plug-in DLLs into ext\, and the built libsndfile into
// ext\libsndfile\libsndfile-1.dll when with_sndfile.
bool input_plugin_env_install(InputPluginEnvironment *env, const std::vector<std::string> &dll_names,
                              bool with_sndfile);
// Writes preferences.txt with json_text and loads it as the preference tree.
bool input_plugin_env_set_preferences(InputPluginEnvironment *env, const char *json_text);
// Writes preferences.txt naming the device rate, the resample mode and the
// disk read mode, and loads it.
bool input_plugin_env_set_device(InputPluginEnvironment *env, int device_rate, int resample_mode,
                                 int disk_read_mode = 2);
// Points the program's folders here and runs load_plugins.
void input_plugin_env_load(InputPluginEnvironment *env);
// create, install, a 48000 Hz device with the 64-point sinc (mode 2), load:
// the set-up of a plug-in's tests. False when a folder or copy failed.
bool input_plugin_env_start(InputPluginEnvironment *env, const char *program_folder_name,
                            const std::vector<std::string> &dll_names, bool with_sndfile);
// Frees the plug-ins (and the libsndfile they bound), empties the host's
// tables and deletes the whole folder tree.
void input_plugin_env_destroy(InputPluginEnvironment *env);

// How many services of type_name ("input", "tag") the host registered;
// *last_record (may be null) gets the last one's record, null when none.
int input_plugin_count_services(const char *type_name, void **last_record = nullptr);

// Every double the source delivers, Read block_size at a time until it gives
// 0 (at most 10,000,000 calls, so a decoder that never ends cannot hang the
// test).
std::vector<double> input_read_all(InputSource *source, int block_size = 4096);
// Every double the file decodes to through the registered plug-ins (at the
// device rate); empty when no plug-in opens it.
std::vector<double> input_decode_file(const std::string &utf8_path);

// Decoding on two threads at once (user interface and library scan). Round
// r of a job opens files[r % files.size()] through open_tag_for_file and
// open_input_for_file, checks the title (when not null) and the number of
// doubles, and closes both; a job stops at its first failure.
struct InputDecodeFile {
    std::string path;
    const char *title; // null: not checked
    size_t sample_count;
};
struct InputDecodeJob {
    std::vector<InputDecodeFile> files;
    int round_count;
    bool ok = true;
};
// Runs each job on a thread of its own and waits for both.
void input_decode_on_two_threads(InputDecodeJob *first, InputDecodeJob *second);

// Temp-file helpers on UTF-8 paths.
bool test_file_exists(const std::string &utf8_path);
bool test_delete_file(const std::string &utf8_path);
int64_t test_file_size(const std::string &utf8_path);
void test_remove_tree(const std::string &utf8_folder);
// text as a JSON string literal: quoted, with '\\' and '"' escaped (for
// preferences naming folders).
std::string test_json_string(const std::string &text);
