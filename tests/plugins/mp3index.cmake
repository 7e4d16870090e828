# MPEG frame header and the MP3 frame index with its cache file. The modules
# are compiled into the tests directly: they live inside the MP3 plug-in DLL.
set(vorn_mp3index_dir "${CMAKE_SOURCE_DIR}/plugins/mp3")
vorn_add_test(test_mpeg_frame_header SOURCES test_mpeg_frame_header.cpp "${vorn_mp3index_dir}/mpeg_frame_header.cpp")
vorn_add_test(test_mp3_frame_index
  SOURCES test_mp3_frame_index.cpp "${vorn_mp3index_dir}/mpeg_frame_header.cpp" "${vorn_mp3index_dir}/frame_index.cpp"
          "${vorn_mp3index_dir}/frame_index_cache.cpp" "${vorn_mp3index_dir}/frame_index_cache_folder.cpp"
          ${VORN_TESTS_SOURCE_DIR}/fileio/fileio_test_files.cpp
  LIBS vorn_fileio vorn_toolkit)
# MP3 files made by lame (Linux programs, run at build time into the build tree).
find_program(VORN_LAME_PROGRAM lame)
find_program(VORN_SOX_PROGRAM sox)
set(vorn_mp3index_fixture "${VORN_TEST_DIR}/mp3index_fixture")
set(vorn_mp3index_fixture_files
  cbr.mp3 cbr_id3v2.mp3 cbr_id3v1.mp3 cbr_plain.mp3 vbr.mp3 vbr_tags.mp3 abr.mp3 mono22.mp3 cbr8k.mp3 layer2.mp3 stereo22_vbr.mp3)
list(TRANSFORM vorn_mp3index_fixture_files PREPEND "${vorn_mp3index_fixture}/" OUTPUT_VARIABLE vorn_mp3index_outputs)
set(F "${vorn_mp3index_fixture}")
add_custom_command(
  OUTPUT ${vorn_mp3index_outputs}
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${F}"
  COMMAND "${VORN_SOX_PROGRAM}" -R -n -r 44100 -c 2 -b 16 "${F}/tone.wav" synth 3 sine 440 sine 1250 vol 0.5
  COMMAND "${VORN_SOX_PROGRAM}" -R -n -r 22050 -c 1 -b 16 "${F}/mono22.wav" synth 3 sine 440
  COMMAND "${VORN_SOX_PROGRAM}" -R -n -r 8000 -c 1 -b 16 "${F}/mono8.wav" synth 3 sine 440
  COMMAND "${VORN_LAME_PROGRAM}" --quiet -b 128 --cbr "${F}/tone.wav" "${F}/cbr.mp3"
  COMMAND "${VORN_LAME_PROGRAM}" --quiet -b 128 --cbr --id3v2-only --tt Title --ta Artist "${F}/tone.wav" "${F}/cbr_id3v2.mp3"
  COMMAND "${VORN_LAME_PROGRAM}" --quiet -b 128 --cbr --id3v1-only --tt Title "${F}/tone.wav" "${F}/cbr_id3v1.mp3"
  COMMAND "${VORN_LAME_PROGRAM}" --quiet -b 128 --cbr -t "${F}/tone.wav" "${F}/cbr_plain.mp3"
  COMMAND "${VORN_LAME_PROGRAM}" --quiet -V 2 "${F}/tone.wav" "${F}/vbr.mp3"
  COMMAND "${VORN_LAME_PROGRAM}" --quiet -V 2 --add-id3v2 --tt Title --ta Artist "${F}/tone.wav" "${F}/vbr_tags.mp3"
  COMMAND "${VORN_LAME_PROGRAM}" --quiet --abr 96 "${F}/tone.wav" "${F}/abr.mp3"
  COMMAND "${VORN_LAME_PROGRAM}" --quiet -V 5 "${F}/mono22.wav" "${F}/mono22.mp3"
  COMMAND "${VORN_LAME_PROGRAM}" --quiet -b 32 -m m "${F}/mono8.wav" "${F}/cbr8k.mp3"
  # 1.5 s at 22050 Hz, -V 5: lame ends it with a 26-byte frame.
  COMMAND "${VORN_SOX_PROGRAM}" -R -n -r 22050 -c 2 -b 16 "${F}/stereo22.wav" synth 1.5 sine 440 sine 660 gain -6
  COMMAND "${VORN_LAME_PROGRAM}" --quiet --noreplaygain -V 5 "${F}/stereo22.wav" "${F}/stereo22_vbr.mp3"
  # sox writes Layer II through twolame.
  COMMAND "${VORN_SOX_PROGRAM}" -R "${F}/tone.wav" -C 192 -t mp2 "${F}/layer2.mp3"
  COMMAND "${CMAKE_COMMAND}" -E remove "${F}/tone.wav" "${F}/mono22.wav" "${F}/mono8.wav" "${F}/stereo22.wav"
  COMMENT "Making the MP3 frame index fixtures with lame"
  VERBATIM)
add_custom_target(mp3index_fixtures DEPENDS ${vorn_mp3index_outputs})
add_dependencies(test_mp3_frame_index mp3index_fixtures)
