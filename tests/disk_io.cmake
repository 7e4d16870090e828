# Disk I/O manager and load jobs: the real WAV/AIFF plug-in through the real
# loader, and fake decoders registered beside it.
vorn_add_test(test_disk_io_manager SOURCES test_disk_io_manager.cpp input_plugin_env.cpp wav_writer.cpp
              test_cache_support.cpp fileio_test_files.cpp LIBS vorn_io vorn_engine vorn_pluginhost vorn_prefs)
add_dependencies(test_disk_io_manager vorn-waveform vorn_sndfile_runtime)
