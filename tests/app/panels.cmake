# Track panels and the waveform view: their plain functions, then the real
# windows under Xvfb.
vorn_add_test(test_track_panel_text SOURCES test_track_panel_text.cpp LIBS vorn_app)
set(VORN_TEST_SKIN_NO_MARKERS "${VORN_TEST_DIR}/skin_no_markers/skin/mask/scrollbar.png")
add_custom_command(OUTPUT "${VORN_TEST_SKIN_NO_MARKERS}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${VORN_TEST_DIR}/skin_no_markers/skin/mask"
  COMMAND "${VORN_SKIN_PYTHON}" "${VORN_SKIN_SCRIPT}" "${VORN_TEST_SKIN_NO_MARKERS}" --no-markers
  DEPENDS "${VORN_SKIN_SCRIPT}")
add_custom_target(test_skin_no_markers DEPENDS "${VORN_TEST_SKIN_NO_MARKERS}")
vorn_add_test(test_waveform_draw SOURCES test_waveform_draw.cpp LIBS vorn_app)
add_dependencies(test_waveform_draw vorn_scrollbar_skin test_skin_no_markers)
target_compile_definitions(test_waveform_draw PRIVATE VORN_SKIN_PATH="${VORN_SCROLLBAR_SKIN}"
  VORN_SKIN_NO_MARKERS_PATH="${VORN_TEST_SKIN_NO_MARKERS}")

# The main window with loaded slots under Xvfb: screenshots in build/screenshots.
vorn_add_test(test_panels_window
  SOURCES test_panels_window.cpp loaded_main_window.cpp x_driver.cpp ${VORN_TESTS_SOURCE_DIR}/toolkit/x_session.cpp
          ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp $<TARGET_OBJECTS:vorn_resources>
  LIBS vorn_app WINDOW)
add_dependencies(test_panels_window vorn_scrollbar_skin test_skin_no_markers)
target_compile_definitions(test_panels_window PRIVATE VORN_PROGRAM_DIR="${VORN_PROGRAM_DIR}"
  VORN_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
vorn_add_test(test_slot_display SOURCES test_slot_display.cpp LIBS vorn_app)

# The secondary windows opened from the real main window's keys and menu.
vorn_add_test(test_secondary_windows_from_main
  SOURCES test_secondary_windows_from_main.cpp loaded_main_window.cpp x_driver.cpp
          ${VORN_TESTS_SOURCE_DIR}/toolkit/x_session.cpp ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp
          $<TARGET_OBJECTS:vorn_resources>
  LIBS vorn_app WINDOW)

# Typed text and chords through the real main window's loop.
vorn_add_test(test_main_window_input
  SOURCES test_main_window_input.cpp loaded_main_window.cpp x_driver.cpp
          ${VORN_TESTS_SOURCE_DIR}/toolkit/x_session.cpp ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp
          $<TARGET_OBJECTS:vorn_resources>
  LIBS vorn_app WINDOW)
