# Playback engine: the deck render step, attach, unload and seek, and the
# render system with its feeder threads.
set(vorn_engine_render_support engine_render_support.cpp engine_test_memory.cpp ${VORN_TESTS_SOURCE_DIR}/io/test_cache_support.cpp
    ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp)

vorn_add_test(test_deck_render SOURCES test_deck_render.cpp ${vorn_engine_render_support} LIBS vorn_engine)
vorn_add_test(test_render_system SOURCES test_render_system.cpp ${vorn_engine_render_support} LIBS vorn_engine)

# The engine end to end: the real WAV plug-in, disk I/O manager, feeder
# passes and render callback, stepped by one shared harness, a real-time case
# and a bounded stress run; stale cache files and absurd samples in a file of
# their own.
vorn_add_test(test_engine_end_to_end SOURCES test_engine_end_to_end.cpp test_engine_cache_and_samples.cpp engine_rig.cpp engine_harness.cpp ${vorn_engine_render_support}
              ${VORN_TESTS_SOURCE_DIR}/plugins/input_plugin_env.cpp ${VORN_TESTS_SOURCE_DIR}/plugins/wav_writer.cpp
              LIBS vorn_app vorn_engine vorn_io vorn_pluginhost vorn_prefs psapi EACH_CASE)
add_dependencies(test_engine_end_to_end vorn-waveform vorn-soundtouch vorn_sndfile_runtime)
# The one real-time case measures whether the feeders keep up: it runs with
# no other test beside it, so that the suite's own load cannot starve them.
set_tests_properties(test_engine_end_to_end.EngineRealTime.TwelveSlotsPlayWithoutAnUnderrun PROPERTIES RUN_SERIAL TRUE)
