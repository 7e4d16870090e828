# Preference files and getters.
vorn_add_test(test_preference_getters SOURCES test_preference_getters.cpp LIBS vorn_prefs)
vorn_add_test(test_preference_files SOURCES test_preference_files.cpp LIBS vorn_prefs)
# The files test compares what the program writes with the resource itself;
# Wine's drive Z: is the host's root.
target_compile_definitions(test_preference_files PRIVATE
  "VORN_DEFAULT_PREFERENCES_RESOURCE=\"Z:${CMAKE_SOURCE_DIR}/resources/preferences-default.txt\"")
