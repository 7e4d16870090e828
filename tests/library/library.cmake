# Media library: a real vorn.db and a real folder tree of WAV files read
# through the real WAV/AIFF plug-in.
if(TARGET vorn_library)
  vorn_add_test(test_media_library SOURCES test_media_library.cpp ${VORN_TESTS_SOURCE_DIR}/plugins/input_plugin_env.cpp ${VORN_TESTS_SOURCE_DIR}/plugins/wav_writer.cpp
    LIBS vorn_library vorn_pluginhost vorn_prefs shell32)
  add_dependencies(test_media_library vorn-waveform vorn_sndfile_runtime)
  set_tests_properties(test_media_library PROPERTIES FIXTURES_SETUP library_scanned_db)
  # The database the scan-while-searching test kept, read by Debian's own
  # sqlite3: every row there, integrity check ok.
  add_test(NAME test_media_library_native
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/check_native_db.sh" "${VORN_TEST_DIR}/library_scanned.db" 3000)
  set_tests_properties(test_media_library_native PROPERTIES FIXTURES_REQUIRED library_scanned_db TIMEOUT 60)
endif()

# The search window in the real program under the X server: typing, Enter,
# Shift+F3 and the context menu, columns kept across a restart.
if(TARGET vorn_app)
  vorn_add_driver_tests(test_search_window "${CMAKE_CURRENT_SOURCE_DIR}/search_window_driver.py")
endif()
