# File reader and writer throughput against plain ReadFile/WriteFile loops.
vorn_add_bench(bench_fileio SOURCES bench_fileio.cpp LIBS vorn_fileio)
