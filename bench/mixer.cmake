# The render callback's cost per call with every slot playing.
vorn_add_bench(bench_mixer SOURCES bench_mixer.cpp LIBS vorn_engine)
