# The audio output's buffer length and callback period per audio system.
vorn_add_bench(bench_audio_output SOURCES bench_audio_output.cpp LIBS vorn_audio_output_core)
