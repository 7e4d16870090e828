vorn_add_bench(bench_resampler SOURCES bench_resampler.cpp LIBS vorn_toolkit)
