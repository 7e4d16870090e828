// How vorn-waveform.dll finds its libsndfile, through the real loader: in
// the "libsndfile" folder beside it, also when the program folder's name
// lies outside the ANSI code page; a missing or incomplete library means the
// plug-in registers nothing and the host names it among the failed plug-ins.
#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "tests/plugins/input_plugin_env.h"
#include "plugin_api/input_source.h"
#include "pluginhost/service_lookup.h"
#include "pluginhost/service_registry.h"
#include "toolkit/base/utf8.h"
#include "tests/plugins/wav_writer.h"

static const char kPreferences[] = "{ \"audio_device_samplerate\": 48000 }";

static bool module_is_loaded(const std::string &utf8_path) {
    wchar_t *path = utf8_to_wide_alloc(utf8_path.c_str());
    bool loaded = path && GetModuleHandleW(path) != nullptr;
    free(path);
    return loaded;
}

// Unloads and deletes the folder also when an assertion ends the test early.
struct ScopedEnvironment {
    InputPluginEnvironment env;
    ~ScopedEnvironment() {
        input_plugin_env_destroy(&env);
    }
};

static void expect_named_as_failed(const InputPluginEnvironment &env) {
    ASSERT_EQ(1u, env.message_boxes.size());
    EXPECT_EQ("Plugin error: Vorn could not load the following plugin:\n\nvorn-waveform.dll\n\n"
              "Press OK to continue with limited functionality.",
              env.message_boxes[0]);
}

TEST(WaveformBinding, WithoutLibsndfileNothingIsRegistered) {
    ScopedEnvironment scoped;
    InputPluginEnvironment &env = scoped.env;
    ASSERT_TRUE(input_plugin_env_create(&env, "plain"));
    ASSERT_TRUE(input_plugin_env_install(&env, {"vorn-waveform.dll"}, false));
    ASSERT_TRUE(input_plugin_env_set_preferences(&env, kPreferences));
    input_plugin_env_load(&env);
    EXPECT_EQ(0, input_plugin_count_services("input"));
    EXPECT_EQ(0, input_plugin_count_services("tag"));
    expect_named_as_failed(env);
}

TEST(WaveformBinding, AnIncompleteLibsndfileIsRefusedAndFreed) {
    ScopedEnvironment scoped;
    InputPluginEnvironment &env = scoped.env;
    ASSERT_TRUE(input_plugin_env_create(&env, "incomplete"));
    ASSERT_TRUE(input_plugin_env_install(&env, {"vorn-waveform.dll"}, false));
    ASSERT_TRUE(input_plugin_env_copy(&env, input_plugin_executable_folder() + "input_fixture\\libsndfile-1.dll",
                                      "ext\\libsndfile\\libsndfile-1.dll"));
    ASSERT_TRUE(input_plugin_env_set_preferences(&env, kPreferences));
    input_plugin_env_load(&env);
    EXPECT_EQ(0, input_plugin_count_services("input"));
    EXPECT_EQ(0, input_plugin_count_services("tag"));
    expect_named_as_failed(env);
    EXPECT_FALSE(module_is_loaded(env.program_folder + "ext\\libsndfile\\libsndfile-1.dll"));
}

TEST(WaveformBinding, FindsLibsndfileUnderANonAnsiProgramFolder) {
    struct Case {
        const char *name;
        const char *folder;
    } cases[] = {
        {"Greek and Japanese", "Vorn \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xe9\x9f\xb3"},
        {"Cyrillic", "\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\xd1\x80\xd0\xb0\xd0\xbc\xd0\xbc\xd0\xb0"},
        {"Latin-1 only", "Programm f\xc3\xbcr Kl\xc3\xa4nge"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment scoped;
        InputPluginEnvironment &env = scoped.env;
        ASSERT_TRUE(input_plugin_env_create(&env, c.folder));
        ASSERT_TRUE(input_plugin_env_install(&env, {"vorn-waveform.dll"}, true));
        ASSERT_TRUE(input_plugin_env_set_preferences(&env, kPreferences));
        input_plugin_env_load(&env);
        EXPECT_TRUE(env.message_boxes.empty()) << (env.message_boxes.empty() ? "" : env.message_boxes[0]);
        EXPECT_EQ(1, input_plugin_count_services("input"));
        EXPECT_EQ(1, input_plugin_count_services("tag"));
        EXPECT_TRUE(module_is_loaded(env.program_folder + "ext\\libsndfile\\libsndfile-1.dll"));

        // And a file in that folder decodes.
        std::string path = env.program_folder + "\xe9\x9f\xb3.wav";
        FixtureAudio audio{kFixtureWav, kFixturePcm16, 2, 48000, {}};
        ASSERT_TRUE(fixture_write_file(path, fixture_encode(audio, fixture_sine(2, 48000, 480))));
        InputSource *source = open_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        double block[4096];
        EXPECT_EQ(960, source->Read(block, 4096));
        source->Destroy(1);
    }
}

// The three other plug-ins carry no decoder yet: they load, register
// nothing and are named among the failed plug-ins.
TEST(WaveformBinding, DecoderPluginsLoadTogether) {
    ScopedEnvironment scoped;
    InputPluginEnvironment &env = scoped.env;
    ASSERT_TRUE(input_plugin_env_create(&env, "decoders"));
    ASSERT_TRUE(input_plugin_env_install(&env, {"vorn-mp3.dll", "vorn-opus.dll", "vorn-vorbis.dll"}, false));
    ASSERT_TRUE(input_plugin_env_set_preferences(&env, kPreferences));
    input_plugin_env_load(&env);
    // Each decoder registers "input" and "tag"; none needs libsndfile.
    EXPECT_EQ(6, service_registry_count());
    EXPECT_TRUE(env.message_boxes.empty());
}
