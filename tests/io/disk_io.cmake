# Disk I/O manager and load jobs: the real WAV/AIFF plug-in through the real
# loader, and fake decoders registered beside it.
vorn_add_test(test_disk_io_manager SOURCES test_disk_io_manager.cpp ${VORN_TESTS_SOURCE_DIR}/plugins/input_plugin_env.cpp ${VORN_TESTS_SOURCE_DIR}/plugins/wav_writer.cpp
              test_cache_support.cpp ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_fake_syscalls.cpp LIBS vorn_io vorn_engine vorn_pluginhost vorn_prefs)
add_dependencies(test_disk_io_manager vorn-waveform vorn_sndfile_runtime)
