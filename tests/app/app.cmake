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

# The program driven through the X server: start-up, boxes, keys, sound;
# one entry per case.
vorn_add_driver_tests(test_program_window "${CMAKE_CURRENT_SOURCE_DIR}/program_driver.py")
# Start-up as a new user makes a Wine prefix of its own first.
set_tests_properties(test_program_window.new_user_fresh_prefix PROPERTIES TIMEOUT 300)

vorn_add_test(test_shortcut_keys SOURCES test_shortcut_keys.cpp LIBS vorn_app)
vorn_add_test(test_program_entry SOURCES test_program_entry.cpp LIBS vorn_app)
# The user folder's hold by every spelling of one folder: the folder link and
# the mapped drive are made on the Unix side, where Wine lets them be made.
vorn_add_test(test_single_instance
  SOURCES test_single_instance.cpp ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp LIBS vorn_app)
set_target_properties(test_single_instance PROPERTIES
  CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_SOURCE_DIR}/folder-spellings.sh;${VORN_WINE_TEST}")
vorn_add_test(test_track_load_flow SOURCES test_track_load_flow.cpp LIBS vorn_app)

# The About, changelog and license windows under the X server, without the
# main window.
enable_language(RC)
vorn_add_test(test_secondary_windows
  SOURCES test_secondary_windows.cpp ${VORN_TESTS_SOURCE_DIR}/toolkit/x_session.cpp
          ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp ${VORN_TESTS_SOURCE_DIR}/toolkit/secondary_windows_test.rc
  LIBS vorn_app WINDOW)
