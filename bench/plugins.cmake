# Decoding speed of the WAV/AIFF plug-in through the host's lookups.
if(TARGET vorn-waveform AND TARGET vorn_pluginhost AND TARGET vorn_prefs)
  vorn_add_bench(bench_decode SOURCES bench_decode.cpp ../tests/input_plugin_env.cpp ../tests/wav_writer.cpp
    LIBS vorn_pluginhost vorn_prefs vorn_dep_sndfile_headers)
  target_include_directories(bench_decode PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  add_dependencies(bench_decode vorn-waveform vorn_sndfile_runtime)
endif()
