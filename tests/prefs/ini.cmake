# The window-position store over real .ini files.
vorn_add_test(test_window_position_store SOURCES test_window_position_store.cpp ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp
  LIBS vorn_prefs)
