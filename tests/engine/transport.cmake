# Playback engine: transport operations.
vorn_add_test(test_transport SOURCES test_transport.cpp ${VORN_TESTS_SOURCE_DIR}/io/test_cache_support.cpp ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp
              LIBS vorn_engine)
