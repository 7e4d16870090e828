# Tests of the program file itself.
vorn_add_test(test_program_exports SOURCES test_program_exports.cpp)
add_dependencies(test_program_exports vorn)
target_compile_definitions(test_program_exports PRIVATE
  VORN_CJSON_HEADER="${VORN_DEPS_PREFIX}/include/cjson/cJSON.h")

# The About window's credit layout and timing, without a window.
vorn_add_test(test_about_credits SOURCES test_about_credits.cpp LIBS vorn_app)

# The About, changelog and license windows under the X server, without the
# main window; they share the display's keyboard focus with the other window
# tests of the shared display.
enable_language(RC)
vorn_add_test(test_secondary_windows
  SOURCES test_secondary_windows.cpp ${VORN_TESTS_SOURCE_DIR}/toolkit/x_session.cpp
          ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp ${VORN_TESTS_SOURCE_DIR}/toolkit/secondary_windows_test.rc
  LIBS vorn_app WINDOW)
set_tests_properties(test_secondary_windows PROPERTIES RESOURCE_LOCK x_display)
