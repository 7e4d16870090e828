# Tests of the program file itself.
vorn_add_test(test_program_exports SOURCES test_program_exports.cpp)
add_dependencies(test_program_exports vorn)
target_compile_definitions(test_program_exports PRIVATE
  VORN_CJSON_HEADER="${VORN_DEPS_PREFIX}/include/cjson/cJSON.h")

# The About window's credit layout and timing, without a window.
vorn_add_test(test_about_credits SOURCES test_about_credits.cpp LIBS vorn_app)
