# Plug-in host tests. Fixture plug-ins are built into
# build/tests/pluginhost_fixture/; the tests copy them into ext folders of
# temporary program folders.
set(pluginhost_fixture_dir "${VORN_TEST_DIR}/pluginhost_fixture")

function(pluginhost_add_fixture name)
  add_library(pluginhost_fixture_${name} SHARED plugins_fixture/fixture_${name}.cpp)
  # The plugin_api headers (and the fixtures' own log helper) only.
  target_include_directories(pluginhost_fixture_${name} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set_target_properties(pluginhost_fixture_${name} PROPERTIES
    OUTPUT_NAME ${name} PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY "${pluginhost_fixture_dir}"
    ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/pluginhost_fixture_lib")
endfunction()

foreach(fixture logger services no_entry entry_fails absent missing_import slots)
  pluginhost_add_fixture(${fixture})
endforeach()
# missing_import.dll imports from absent.dll, which stays out of every ext folder.
target_link_libraries(pluginhost_fixture_missing_import PRIVATE pluginhost_fixture_absent)

add_executable(pluginhost_exit_host plugins_fixture/exit_host.cpp)
target_link_libraries(pluginhost_exit_host PRIVATE vorn_pluginhost)
set_target_properties(pluginhost_exit_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VORN_TEST_DIR}")

vorn_add_test(test_service_registry SOURCES test_service_registry.cpp LIBS vorn_pluginhost)
vorn_add_test(test_service_lookup SOURCES test_service_lookup.cpp LIBS vorn_pluginhost)
vorn_add_test(test_plugin_host_functions SOURCES test_plugin_host_functions.cpp LIBS vorn_pluginhost)
vorn_add_test(test_plugin_loader SOURCES test_plugin_loader.cpp pluginhost_test_support.cpp LIBS vorn_pluginhost)
vorn_add_test(test_plugin_slots SOURCES test_plugin_slots.cpp pluginhost_test_support.cpp LIBS vorn_pluginhost)

add_dependencies(test_plugin_loader pluginhost_exit_host pluginhost_fixture_logger pluginhost_fixture_services
  pluginhost_fixture_no_entry pluginhost_fixture_entry_fails pluginhost_fixture_missing_import)
add_dependencies(test_plugin_slots pluginhost_fixture_slots)
