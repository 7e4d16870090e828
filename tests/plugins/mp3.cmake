# MP3 input plug-in: tag readers (compiled in), the real DLL through the real
# loader, and real MP3 files made by sox and lame into the build tree.
set(vorn_mp3_dir "${CMAKE_SOURCE_DIR}/plugins/mp3")
set(vorn_mp3_tag_sources
  "${vorn_mp3_dir}/mp3_tag_locator.cpp" "${vorn_mp3_dir}/id3v2_reader.cpp" "${vorn_mp3_dir}/apev2_reader.cpp"
  "${vorn_mp3_dir}/id3v1_reader.cpp" "${vorn_mp3_dir}/id3_text.cpp" "${vorn_mp3_dir}/id3_genres.cpp")

if(TARGET vorn_plugin_common)
  vorn_add_test(test_mp3_tags SOURCES test_mp3_tags.cpp ${vorn_mp3_tag_sources} LIBS vorn_plugin_common)
  vorn_add_test(test_mp3_decoder_state SOURCES test_mp3_decoder_state.cpp
    "${vorn_mp3_dir}/mp3_decoder_state.cpp" "${vorn_mp3_dir}/mpeg_decoder.cpp"
    "${vorn_mp3_dir}/mpeg_frame_header.cpp"
    LIBS vorn_plugin_common vorn_dep_mpg123)
endif()

# Fixtures: <name> <rate> <channels> <encoder: lame or mp2> <encoder options...>
# A 1.5 s sine, 440 Hz left (and mono), 660 Hz right, at -6 dBFS. sox -R
# seeds its dither: the same bytes on every build, so a case cannot pass on
# one machine and fail on another by the noise it drew.
find_program(VORN_SOX sox)
find_program(VORN_LAME lame)
set(vorn_mp3_fixture_dir "${VORN_TEST_DIR}/mp3_fixture")
set(vorn_mp3_fixtures
  "mono44_cbr128|44100|1|lame|-b,128,-m,m"
  "stereo44_cbr192|44100|2|lame|-b,192,-m,j"
  "stereo44_noinfo|44100|2|lame|-t,-b,128"
  "stereo48_vbr|48000|2|lame|-V,2"
  "mono32_cbr64|32000|1|lame|-b,64,-m,m"
  "stereo22_vbr|22050|2|lame|-V,5"
  "mono16_cbr32|16000|1|lame|-b,32,-m,m"
  "mono11_cbr16|11025|1|lame|-b,16,-m,m"
  "stereo8_cbr16|8000|2|lame|-b,16"
  "layer2_44|44100|2|mp2|192"
  "layer2_22|22050|1|mp2|64"
  # MPEG-2.5 with an Info frame (lame writes none at 16 kbit/s).
  "stereo11_cbr64|11025|2|lame|-b,64")
set(vorn_mp3_fixture_files "")
if(VORN_SOX AND VORN_LAME)
  foreach(fixture ${vorn_mp3_fixtures})
    string(REPLACE "|" ";" fields "${fixture}")
    list(GET fields 0 name)
    list(GET fields 1 rate)
    list(GET fields 2 channels)
    list(GET fields 3 encoder)
    list(GET fields 4 options)
    string(REPLACE "," ";" options "${options}")
    set(wav "${vorn_mp3_fixture_dir}/${name}.wav")
    set(out "${vorn_mp3_fixture_dir}/${name}.mp3")
    if(channels EQUAL 1)
      set(tones sine 440)
    else()
      set(tones sine 440 sine 660)
    endif()
    if(encoder STREQUAL "lame")
      set(encode "${VORN_LAME}" --quiet --noreplaygain ${options} "${wav}" "${out}")
    else()
      # sox writes Layer II through twolame; the name keeps ".mp3".
      set(encode "${VORN_SOX}" -R "${wav}" -C ${options} -t mp2 "${out}")
    endif()
    add_custom_command(OUTPUT "${out}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${vorn_mp3_fixture_dir}"
      COMMAND "${VORN_SOX}" -R -n -r ${rate} -c ${channels} -b 16 "${wav}" synth 1.5 ${tones} gain -6
      COMMAND ${encode}
      COMMAND "${CMAKE_COMMAND}" -E remove "${wav}"
      COMMENT "Encoding MP3 fixture ${name}"
      VERBATIM)
    list(APPEND vorn_mp3_fixture_files "${out}")
  endforeach()
endif()
add_custom_target(vorn_mp3_fixtures DEPENDS ${vorn_mp3_fixture_files})

if(TARGET vorn_plugin_common AND TARGET vorn_pluginhost AND TARGET vorn_prefs)
  vorn_add_test(test_input_mp3 SOURCES test_input_mp3.cpp input_plugin_env.cpp wav_writer.cpp
    "${vorn_mp3_dir}/mpeg_frame_header.cpp"
    LIBS vorn_pluginhost vorn_prefs vorn_dep_mpg123)
  add_dependencies(test_input_mp3 vorn-mp3 vorn_mp3_fixtures)
endif()
