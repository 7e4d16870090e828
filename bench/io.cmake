# Cache stream reading speed and loudness measurement cost.
vorn_add_bench(bench_cache_stream SOURCES bench_cache_stream.cpp LIBS vorn_io)

# The loudness bench compares with libsndfile decoding a WAV file, so it links
# the DLL's import library and gets the DLL beside it.
vorn_add_bench(bench_loudness SOURCES bench_loudness.cpp
               LIBS vorn_io vorn_dep_sndfile_headers "${VORN_DEPS_PREFIX}/lib/libsndfile.dll.a")
add_custom_command(TARGET bench_loudness POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${VORN_SNDFILE_DLL}" "${VORN_BENCH_DIR}/")
