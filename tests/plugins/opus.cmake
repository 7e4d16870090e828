# The Opus plug-in: real vorn-opus.dll through the real loader, decoding
# files encoded at build time by sox and opusenc (Linux tools, run here
# rather than under Wine).
if(TARGET vorn-opus AND TARGET vorn_pluginhost AND TARGET vorn_prefs)
  set(vorn_opus_fixture_dir "${VORN_TEST_DIR}/opus_fixture")
  set(vorn_opus_fixtures)
  foreach(name mono stereo surround octo many from44k square tags tags_odd chained chained_mixed silk_mono silk_stereo)
    list(APPEND vorn_opus_fixtures "${vorn_opus_fixture_dir}/opus_${name}.opus")
  endforeach()
  foreach(name mono stereo from44k square chained silk_mono silk_stereo)
    list(APPEND vorn_opus_fixtures "${vorn_opus_fixture_dir}/opus_${name}.f32")
  endforeach()
  add_custom_command(
    OUTPUT ${vorn_opus_fixtures}
    COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/opus_make_fixtures.sh" "${vorn_opus_fixture_dir}"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/opus_make_fixtures.sh"
    COMMENT "Encoding the Opus test files"
    VERBATIM)
  add_custom_target(vorn_opus_fixtures DEPENDS ${vorn_opus_fixtures})

  # The stream callbacks are also compiled in, to be tested on their own.
  vorn_add_test(test_input_opus SOURCES test_input_opus.cpp input_plugin_env.cpp
    "${CMAKE_SOURCE_DIR}/plugins/opus/opus_reader_io.cpp"
    LIBS vorn_pluginhost vorn_prefs vorn_fileio vorn_dep_opusfile)
  add_dependencies(test_input_opus vorn-opus vorn_opus_fixtures)
endif()
