# Decoding speed of the WAV/AIFF plug-in through the host's lookups.
if(TARGET vorn-waveform AND TARGET vorn_pluginhost AND TARGET vorn_prefs)
  vorn_add_bench(bench_decode SOURCES bench_decode.cpp ../tests/plugins/input_plugin_env.cpp ../tests/plugins/wav_writer.cpp
    LIBS vorn_pluginhost vorn_prefs vorn_dep_sndfile_headers)
  add_dependencies(bench_decode vorn-waveform vorn_sndfile_runtime)
endif()
