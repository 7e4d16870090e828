# Input plug-in framework and the WAV/AIFF plug-in.
if(TARGET vorn_plugin_common AND TARGET vorn_pluginhost AND TARGET vorn_prefs)
  # The framework with a synthetic format compiled into the test itself.
  vorn_add_test(test_input_framework SOURCES test_input_framework.cpp "${VORN_PLUGIN_ENTRY_SOURCE}"
    LIBS vorn_plugin_common)

  # The real DLLs through the real loader, from a temporary program folder.
  set(vorn_input_env_sources input_plugin_env.cpp wav_writer.cpp)
  vorn_add_test(test_input_waveform SOURCES test_input_waveform.cpp ${vorn_input_env_sources}
    LIBS vorn_pluginhost vorn_prefs)
  vorn_add_test(test_input_waveform_binding SOURCES test_input_waveform_binding.cpp ${vorn_input_env_sources}
    LIBS vorn_pluginhost vorn_prefs)
  foreach(test test_input_waveform test_input_waveform_binding)
    add_dependencies(${test} vorn-waveform vorn-opus vorn-mp3 vorn-vorbis vorn_sndfile_runtime)
  endforeach()

  # A libsndfile-1.dll that lacks sf_wchar_open.
  add_library(input_fake_sndfile SHARED input_fake_sndfile.c)
  set_target_properties(input_fake_sndfile PROPERTIES
    PREFIX "" OUTPUT_NAME "libsndfile-1"
    RUNTIME_OUTPUT_DIRECTORY "${VORN_TEST_DIR}/input_fixture"
    ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/input_fixture")
  add_dependencies(test_input_waveform_binding input_fake_sndfile)
endif()
