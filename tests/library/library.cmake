# Media library: a real vorn.db and a real folder tree of WAV files read
# through the real WAV/AIFF plug-in.
if(TARGET vorn_library)
  vorn_add_test(test_media_library SOURCES test_media_library.cpp ${VORN_TESTS_SOURCE_DIR}/plugins/input_plugin_env.cpp ${VORN_TESTS_SOURCE_DIR}/plugins/wav_writer.cpp
    LIBS vorn_library vorn_pluginhost vorn_prefs)
  add_dependencies(test_media_library vorn-waveform vorn_sndfile_runtime)
endif()
