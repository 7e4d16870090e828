# What the input plug-ins cost a library scan, per format: one 3-second file
# of each format, made at build time, copied 400 times by the benchmark.
find_program(VORN_SCAN_SOX sox)
find_program(VORN_SCAN_LAME lame)
find_program(VORN_SCAN_OGGENC oggenc)
find_program(VORN_SCAN_OPUSENC opusenc)
if(TARGET vorn-mp3 AND TARGET vorn-vorbis AND TARGET vorn-opus AND TARGET vorn-waveform AND TARGET vorn_pluginhost
   AND VORN_SCAN_SOX AND VORN_SCAN_LAME AND VORN_SCAN_OGGENC AND VORN_SCAN_OPUSENC)
  set(S "${VORN_BENCH_DIR}/scan_bench")
  set(vorn_scan_files "${S}/tone.wav" "${S}/tone.aiff" "${S}/tone.mp3" "${S}/tone.ogg" "${S}/tone.opus")
  add_custom_command(OUTPUT ${vorn_scan_files}
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${S}"
    COMMAND "${VORN_SCAN_SOX}" -n -r 44100 -c 2 -b 16 "${S}/tone.wav" synth 3 sine 440 sine 660 gain -6
    COMMAND "${VORN_SCAN_SOX}" "${S}/tone.wav" "${S}/tone.aiff"
    COMMAND "${VORN_SCAN_LAME}" --quiet -b 128 --tt Title --ta Artist "${S}/tone.wav" "${S}/tone.mp3"
    COMMAND "${VORN_SCAN_OGGENC}" --quiet -q 3 -t Title -a Artist -o "${S}/tone.ogg" "${S}/tone.wav"
    COMMAND "${VORN_SCAN_OPUSENC}" --quiet --title Title --artist Artist "${S}/tone.wav" "${S}/tone.opus"
    COMMENT "Making the scan benchmark files"
    VERBATIM)
  add_custom_target(vorn_scan_bench_files DEPENDS ${vorn_scan_files})
  vorn_add_bench(bench_plugin_scan SOURCES bench_plugin_scan.cpp ../tests/plugins/input_plugin_env.cpp
    LIBS vorn_pluginhost vorn_prefs)
  add_dependencies(bench_plugin_scan vorn-mp3 vorn-vorbis vorn-opus vorn-waveform vorn_sndfile_runtime
    vorn_scan_bench_files)
endif()

# The longer mutation run over the test fixtures (build the tests first).
if(TARGET vorn-mp3 AND TARGET vorn-vorbis AND TARGET vorn-opus AND TARGET vorn-waveform AND TARGET vorn_pluginhost)
  vorn_add_bench(bench_input_mutation SOURCES bench_input_mutation.cpp ../tests/plugins/input_plugin_env.cpp
    ../tests/plugins/wav_writer.cpp LIBS vorn_pluginhost vorn_prefs)
  add_dependencies(bench_input_mutation vorn-mp3 vorn-vorbis vorn-opus vorn-waveform vorn_sndfile_runtime)
endif()
