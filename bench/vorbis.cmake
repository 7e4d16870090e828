# Decoding speed of the Ogg Vorbis plug-in, on the test's encoded noise file.
if(TARGET vorn-vorbis AND TARGET vorn_pluginhost AND TARGET vorn_prefs AND TARGET vorbis_fixtures)
  vorn_add_bench(bench_vorbis_decode SOURCES bench_vorbis_decode.cpp ../tests/plugins/input_plugin_env.cpp
    LIBS vorn_pluginhost vorn_prefs vorn_dep_vorbisfile)
  add_dependencies(bench_vorbis_decode vorn-vorbis vorbis_fixtures)
endif()
