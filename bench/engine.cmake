# The engine's joins, ends, memory and CPU with the real pitch plug-in.
if(TARGET vorn-soundtouch AND TARGET vorn_engine)
  vorn_add_bench(bench_engine_joins SOURCES bench_engine_joins.cpp ../tests/engine/engine_render_support.cpp
    ../tests/io/test_cache_support.cpp ../tests/fileio/fileio_test_files.cpp ../tests/plugins/input_plugin_env.cpp
    LIBS vorn_engine vorn_io vorn_pluginhost vorn_prefs psapi)
  add_dependencies(bench_engine_joins vorn-soundtouch)
endif()
