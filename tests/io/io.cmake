# Track loading and disk cache: cache files, streams, loudness and peaks.
set(vorn_io_test_support test_cache_support.cpp ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp)

vorn_add_test(test_cache_format SOURCES test_cache_format.cpp LIBS vorn_io)

# The registry test runs this child to see what a real process exit does.
add_executable(test_cache_registry_child test_cache_registry_child.cpp)
target_link_libraries(test_cache_registry_child PRIVATE vorn_io)
set_target_properties(test_cache_registry_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VORN_TEST_DIR}")
vorn_add_test(test_cache_registry SOURCES test_cache_registry.cpp ${vorn_io_test_support} LIBS vorn_io)
add_dependencies(test_cache_registry test_cache_registry_child)
vorn_add_test(test_cache_variants SOURCES test_cache_variants.cpp LIBS vorn_io)
vorn_add_test(test_cache_stream SOURCES test_cache_stream.cpp ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_fake_syscalls.cpp ${vorn_io_test_support}
              LIBS vorn_io)
vorn_add_test(test_cache_file SOURCES test_cache_file.cpp ${vorn_io_test_support} LIBS vorn_io)
vorn_add_test(test_loudness SOURCES test_loudness.cpp ${vorn_io_test_support} LIBS vorn_io)
vorn_add_test(test_peak_store SOURCES test_peak_store.cpp LIBS vorn_io)
vorn_add_test(test_peak_collect SOURCES test_peak_collect.cpp ${vorn_io_test_support} LIBS vorn_io)
