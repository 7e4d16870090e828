# Preference files and getters.
vorn_add_test(test_preference_getters SOURCES test_preference_getters.cpp LIBS vorn_prefs)
vorn_add_test(test_preference_files SOURCES test_preference_files.cpp LIBS vorn_prefs)
# The files test compares what the program writes with the resource itself;
# Wine's drive Z: is the host's root.
target_compile_definitions(test_preference_files PRIVATE
  "VORN_DEFAULT_PREFERENCES_RESOURCE=\"Z:${CMAKE_SOURCE_DIR}/resources/preferences-default.txt\"")
# The preferences window's panes, without a window.
vorn_add_test(test_editor_panes SOURCES test_editor_panes.cpp ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp
  LIBS vorn_prefs)
# The preferences window under the X server, keys sent through xdotool.
enable_language(RC)
vorn_add_test(test_preferences_window
  SOURCES test_preferences_window.cpp ${VORN_TESTS_SOURCE_DIR}/toolkit/x_session.cpp
          ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp ${VORN_TESTS_SOURCE_DIR}/toolkit/secondary_windows_test.rc
  LIBS vorn_prefs WINDOW)
