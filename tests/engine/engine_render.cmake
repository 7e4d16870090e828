# Playback engine: the deck render step, attach, unload and seek, and the
# render system with its feeder threads.
set(vorn_engine_render_support engine_render_support.cpp engine_test_memory.cpp ${VORN_TESTS_SOURCE_DIR}/io/test_cache_support.cpp
    ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp)

vorn_add_test(test_deck_render SOURCES test_deck_render.cpp ${vorn_engine_render_support} LIBS vorn_engine)
vorn_add_test(test_render_system SOURCES test_render_system.cpp ${vorn_engine_render_support} LIBS vorn_engine)
