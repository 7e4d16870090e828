vorn_add_bench(bench_resampler SOURCES bench_resampler.cpp ../tests/toolkit/resampler_measure.cpp
  LIBS vorn_toolkit vorn_dep_soxr)
