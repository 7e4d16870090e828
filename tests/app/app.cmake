# Tests of the program file itself.
vorn_add_test(test_program_exports SOURCES test_program_exports.cpp)
add_dependencies(test_program_exports vorn)
target_compile_definitions(test_program_exports PRIVATE
  VORN_CJSON_HEADER="${VORN_DEPS_PREFIX}/include/cjson/cJSON.h")

# The About window's credit layout and timing, without a window.
vorn_add_test(test_about_credits SOURCES test_about_credits.cpp LIBS vorn_app)

# The program as its window tests run it: the same code and resources, with
# boxes and shell calls recorded (program_under_test.cpp). The driver copies
# it into a program folder of each case.
add_executable(vorn_under_test WIN32 program_under_test.cpp $<TARGET_OBJECTS:vorn_resources>)
target_link_libraries(vorn_under_test PRIVATE vorn_app)
target_include_directories(vorn_under_test PRIVATE "${CMAKE_SOURCE_DIR}")
set_target_properties(vorn_under_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VORN_TEST_DIR}/app")

# The program driven through the X server: start-up, boxes, keys, sound.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME test_program_window
  COMMAND "${VORN_WITH_XVFB}" "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/program_driver.py"
          --build "${CMAKE_BINARY_DIR}" --source "${CMAKE_SOURCE_DIR}")
# It shares the wineserver (foreground window, activation) with the other
# window tests: one at a time.
set_tests_properties(test_program_window PROPERTIES WORKING_DIRECTORY "${VORN_TEST_DIR}" TIMEOUT 300
  RESOURCE_LOCK vorn_display)
# Start-up as a new user, in a Wine prefix made by the test.
add_test(NAME test_program_new_user
  COMMAND "${VORN_WITH_XVFB}" "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/program_driver.py"
          --build "${CMAKE_BINARY_DIR}" --source "${CMAKE_SOURCE_DIR}" --case new_user_fresh_prefix)
set_tests_properties(test_program_new_user PROPERTIES WORKING_DIRECTORY "${VORN_TEST_DIR}" TIMEOUT 300)

vorn_add_test(test_shortcut_keys SOURCES test_shortcut_keys.cpp LIBS vorn_app)
vorn_add_test(test_program_entry SOURCES test_program_entry.cpp LIBS vorn_app)

# The About, changelog and license windows under the X server, without the
# main window.
enable_language(RC)
vorn_add_test(test_secondary_windows
  SOURCES test_secondary_windows.cpp ${VORN_TESTS_SOURCE_DIR}/toolkit/x_session.cpp
          ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp ${VORN_TESTS_SOURCE_DIR}/toolkit/secondary_windows_test.rc
  LIBS vorn_app WINDOW)
