# Playback engine: deck record and block queue.
set(vorn_engine_test_support engine_test_memory.cpp)

vorn_add_test(test_block_queue SOURCES test_block_queue.cpp ${vorn_engine_test_support} LIBS vorn_engine)
vorn_add_test(test_deck SOURCES test_deck.cpp ${vorn_engine_test_support} ${VORN_TESTS_SOURCE_DIR}/io/test_cache_support.cpp
              ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp LIBS vorn_engine)
