# Audio output: the recording output for tests (never in the program's ext)
# and the tests of the output plug-ins.
set(vorn_recording_output_dir "${VORN_TEST_DIR}/recording_output")
add_library(vorn-recording-audio SHARED plugins/recording_output/recording_device.cpp)
target_include_directories(vorn-recording-audio PRIVATE "${CMAKE_SOURCE_DIR}")
target_link_libraries(vorn-recording-audio PRIVATE vorn_audio_output_core vorn_toolkit)
set_target_properties(vorn-recording-audio PROPERTIES
  PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY "${vorn_recording_output_dir}"
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/recording_output_lib")

vorn_add_test(test_recording_output SOURCES plugins/test_recording_output.cpp plugins/audio_test_support.cpp input_plugin_env.cpp
  LIBS vorn_pluginhost vorn_prefs)
add_dependencies(test_recording_output vorn-recording-audio)

vorn_add_test(test_soundtouch_shifter SOURCES plugins/test_soundtouch_shifter.cpp input_plugin_env.cpp
  LIBS vorn_pluginhost vorn_prefs)
add_dependencies(test_soundtouch_shifter vorn-soundtouch)
