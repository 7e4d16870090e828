# Library search speed over a filled vorn.db, and the library scan.
if(TARGET vorn_library)
  vorn_add_bench(bench_library_search SOURCES bench_library_search.cpp LIBS vorn_library vorn_dep_sqlite3)
endif()

if(TARGET vorn_library AND TARGET vorn-waveform AND TARGET vorn-mp3 AND TARGET vorn-vorbis AND TARGET vorn-opus)
  set(library_scan_fixture_dir "${VORN_BENCH_DIR}/library_scan_fixtures")
  add_custom_command(
    OUTPUT "${library_scan_fixture_dir}/fixtures.stamp"
    COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/library_scan_fixtures.sh" "${library_scan_fixture_dir}"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/library_scan_fixtures.sh"
    COMMENT "Encoding the library scan benchmark's files"
    VERBATIM)
  add_custom_target(library_scan_fixtures DEPENDS "${library_scan_fixture_dir}/fixtures.stamp")
  vorn_add_bench(bench_library_scan SOURCES bench_library_scan.cpp ../tests/plugins/input_plugin_env.cpp
    LIBS vorn_library vorn_pluginhost vorn_prefs vorn_dep_sqlite3)
  add_dependencies(bench_library_scan vorn-waveform vorn-mp3 vorn-vorbis vorn-opus vorn_sndfile_runtime
    library_scan_fixtures)
endif()
