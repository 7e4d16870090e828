# The search list's cell texts.
vorn_add_test(test_search_window_cells SOURCES test_search_window_cells.cpp LIBS vorn_app)
# The preferences window's panes, without a window.
vorn_add_test(test_editor_panes SOURCES test_editor_panes.cpp ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp
  LIBS vorn_app)
# The preferences window under the X server, keys sent through xdotool.
enable_language(RC)
vorn_add_test(test_preferences_window
  SOURCES test_preferences_window.cpp ${VORN_TESTS_SOURCE_DIR}/toolkit/x_session.cpp
          ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp ${VORN_TESTS_SOURCE_DIR}/toolkit/secondary_windows_test.rc
  LIBS vorn_app WINDOW)
