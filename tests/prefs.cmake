# Preference files and getters. g_audio_streamer comes from the plug-in host
# when it is built; otherwise the getter test defines it itself.
set(vorn_prefs_test_libs vorn_prefs)
if(TARGET vorn_pluginhost)
  list(APPEND vorn_prefs_test_libs vorn_pluginhost)
endif()

vorn_add_test(test_preference_getters SOURCES test_preference_getters.cpp LIBS ${vorn_prefs_test_libs})
vorn_add_test(test_preference_files SOURCES test_preference_files.cpp LIBS ${vorn_prefs_test_libs})
if(NOT TARGET vorn_pluginhost)
  target_compile_definitions(test_preference_getters PRIVATE VORN_TEST_DEFINES_AUDIO_STREAMER)
  target_compile_definitions(test_preference_files PRIVATE VORN_TEST_DEFINES_AUDIO_STREAMER)
endif()
# The files test compares what the program writes with the resource itself;
# Wine's drive Z: is the host's root.
target_compile_definitions(test_preference_files PRIVATE
  "VORN_DEFAULT_PREFERENCES_RESOURCE=\"Z:${CMAKE_SOURCE_DIR}/resources/preferences-default.txt\"")
# The preferences window's panes, without a window.
vorn_add_test(test_editor_panes SOURCES test_editor_panes.cpp fileio_test_files.cpp LIBS ${vorn_prefs_test_libs})
if(NOT TARGET vorn_pluginhost)
  target_compile_definitions(test_editor_panes PRIVATE VORN_TEST_DEFINES_AUDIO_STREAMER)
endif()
# The preferences window under the X server, keys sent through xdotool. Window
# tests share the one display's keyboard focus, so they never run together.
enable_language(RC)
vorn_add_test(test_preferences_window SOURCES test_preferences_window.cpp x_session.cpp fileio_test_files.cpp
  secondary_windows_test.rc LIBS ${vorn_prefs_test_libs} WINDOW)
target_include_directories(test_preferences_window PRIVATE "${CMAKE_SOURCE_DIR}")
set_tests_properties(test_preferences_window PROPERTIES RESOURCE_LOCK x_display)
if(NOT TARGET vorn_pluginhost)
  target_compile_definitions(test_preferences_window PRIVATE VORN_TEST_DEFINES_AUDIO_STREAMER)
endif()
