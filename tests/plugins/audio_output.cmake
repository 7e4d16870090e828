# Audio output: the recording output for tests (never in the program's ext)
# and the tests of the output plug-ins.
set(vorn_recording_output_dir "${VORN_TEST_DIR}/recording_output")
add_library(vorn-recording-audio SHARED recording_output/recording_device.cpp)
target_include_directories(vorn-recording-audio PRIVATE "${CMAKE_SOURCE_DIR}")
target_link_libraries(vorn-recording-audio PRIVATE vorn_audio_output_core vorn_toolkit)
set_target_properties(vorn-recording-audio PROPERTIES
  PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY "${vorn_recording_output_dir}"
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/recording_output_lib")

vorn_add_test(test_recording_output SOURCES test_recording_output.cpp audio_test_support.cpp input_plugin_env.cpp
  LIBS vorn_pluginhost vorn_prefs)
add_dependencies(test_recording_output vorn-recording-audio)

vorn_add_test(test_soundtouch_shifter SOURCES test_soundtouch_shifter.cpp input_plugin_env.cpp
  LIBS vorn_pluginhost vorn_prefs)
add_dependencies(test_soundtouch_shifter vorn-soundtouch)

# Through Wine's real device path into ALSA's file device.
vorn_add_test(test_audio_device SOURCES test_audio_device.cpp audio_test_support.cpp
  input_plugin_env.cpp LIBS vorn_pluginhost vorn_prefs vorn_audio_output_core)
add_dependencies(test_audio_device vorn-audio)
set_target_properties(test_audio_device PROPERTIES
  CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tests/with-alsa-file.sh;${VORN_WINE_TEST}")
# The same without any device (the signal tests skip themselves).
add_test(NAME test_audio_device_missing COMMAND test_audio_device "--gtest_filter=*WithoutADevice*")
set_tests_properties(test_audio_device_missing PROPERTIES
  WORKING_DIRECTORY "${VORN_TEST_DIR}" TIMEOUT 300 ENVIRONMENT "VORN_TEST_ALSA=none")

vorn_add_test(test_audio_output_core SOURCES test_audio_output_core.cpp audio_test_support.cpp
  LIBS vorn_audio_output_core vorn_toolkit)
