// A real program folder for input plug-in tests and benchmarks: a unique
// temp folder holding <name>\ext\ with copies of the built plug-in DLLs (and
// libsndfile), and a user folder with preferences.txt, loaded through the
// real plug-in loader. Message boxes are recorded, not shown. Test thread only.
#pragma once
#include <string>
#include <vector>

struct InputPluginEnvironment {
    std::string root;             // unique temp folder, ending with '\'
    std::string program_folder;   // root + name + '\'
    std::string data_folder;      // root + "data\"
    std::vector<std::string> message_boxes;  // texts of the boxes shown while loading
    bool loaded = false;
};

// Folder of the built plug-ins (program\ext\ of the build tree), ending with '\'.
std::string input_plugin_built_ext_folder();

// Makes the folders; the program folder gets the UTF-8 name given.
bool input_plugin_env_create(InputPluginEnvironment *env, const char *program_folder_name);
// Copies a file (UTF-8 path) to a path relative to the program folder,
// making the folders on the way.
bool input_plugin_env_copy(InputPluginEnvironment *env, const std::string &source, const char *relative);
// Copies built plug-in DLLs into ext\, and the built libsndfile into
// ext\libsndfile\libsndfile-1.dll when with_sndfile.
bool input_plugin_env_install(InputPluginEnvironment *env, const std::vector<std::string> &dll_names, bool with_sndfile);
// Writes preferences.txt with json_text and loads it as the preference tree.
bool input_plugin_env_set_preferences(InputPluginEnvironment *env, const char *json_text);
// Points the program's folders here and runs load_plugins.
void input_plugin_env_load(InputPluginEnvironment *env);
// Frees the plug-ins (and the libsndfile they bound), empties the host's
// tables and deletes the whole folder tree.
void input_plugin_env_destroy(InputPluginEnvironment *env);

// Temp-file helpers on UTF-8 paths.
bool test_file_exists(const std::string &utf8_path);
bool test_delete_file(const std::string &utf8_path);
int64_t test_file_size(const std::string &utf8_path);
void test_remove_tree(const std::string &utf8_folder);
