# MP3 frame index: the walk, the cache-file load and the CBR shortcut.
set(vorn_mp3index_dir "${CMAKE_SOURCE_DIR}/plugins/mp3")
vorn_add_bench(bench_mp3_frame_index
  SOURCES bench_mp3_frame_index.cpp "${vorn_mp3index_dir}/mpeg_frame_header.cpp" "${vorn_mp3index_dir}/frame_index.cpp"
          "${vorn_mp3index_dir}/frame_index_cache.cpp" "${vorn_mp3index_dir}/frame_index_cache_folder.cpp"
  LIBS vorn_fileio vorn_toolkit)
