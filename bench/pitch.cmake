# The feeders' render steps for 12 slots with the real pitch plug-in, through
# the shifter and past it at 1.0.
if(TARGET vorn-soundtouch AND TARGET vorn_engine)
  vorn_add_bench(bench_pitch_bypass SOURCES bench_pitch_bypass.cpp ../tests/engine/engine_render_support.cpp
    ../tests/io/test_cache_support.cpp ../tests/fileio/fileio_test_files.cpp ../tests/plugins/input_plugin_env.cpp
    LIBS vorn_engine vorn_io vorn_pluginhost vorn_prefs)
  add_dependencies(bench_pitch_bypass vorn-soundtouch)
endif()
