# The Ogg Vorbis plug-in through the real loader, with files oggenc encodes
# at build time, and its UTF-8 fopen.
if(TARGET vorn-vorbis AND TARGET vorn_pluginhost AND TARGET vorn_prefs)
  set(vorbis_fixture_dir "${VORN_TEST_DIR}/vorbis_fixtures")
  set(vorbis_fixture_stamp "${vorbis_fixture_dir}/fixtures.stamp")
  add_custom_command(
    OUTPUT "${vorbis_fixture_stamp}"
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/vorbis_make_fixtures.sh" "${vorbis_fixture_dir}"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/vorbis_make_fixtures.sh"
      "${CMAKE_CURRENT_SOURCE_DIR}/fixtures/wide-samples.ogg" "${CMAKE_CURRENT_SOURCE_DIR}/fixtures/many-channels.ogg"
    COMMENT "Encoding the Ogg Vorbis test files"
    VERBATIM)
  add_custom_target(vorbis_fixtures DEPENDS "${vorbis_fixture_stamp}")

  vorn_add_test(test_input_vorbis SOURCES test_input_vorbis.cpp input_plugin_env.cpp ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp
    LIBS vorn_pluginhost vorn_prefs vorn_dep_vorbisfile)
  add_dependencies(test_input_vorbis vorn-vorbis vorbis_fixtures)

  vorn_add_test(test_utf8_fopen SOURCES test_utf8_fopen.cpp ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp ${CMAKE_SOURCE_DIR}/plugins/vorbis/utf8_fopen.cpp
    LIBS vorn_toolkit)
endif()
