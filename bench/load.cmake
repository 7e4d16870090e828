# Track loading through the disk I/O manager with all four input plug-ins,
# and the waits of transport calls and render callbacks during a load.
# bench/bench_load.sh makes the files and times ffmpeg beside it.
vorn_add_bench(bench_load SOURCES bench_load.cpp ../tests/plugins/input_plugin_env.cpp ../tests/plugins/wav_writer.cpp
  LIBS vorn_engine vorn_io vorn_pluginhost vorn_prefs)
add_dependencies(bench_load vorn-waveform vorn-mp3 vorn-vorbis vorn-opus vorn_sndfile_runtime)
