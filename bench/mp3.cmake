# Decoding speed of the MP3 plug-in beside a plain libmpg123 loop, on a
# 60-second lame-made file (CBR 192 kbit/s, 44100 Hz stereo) made at build time.
find_program(VORN_BENCH_SOX sox)
find_program(VORN_BENCH_LAME lame)
if(TARGET vorn-mp3 AND TARGET vorn_pluginhost AND TARGET vorn_prefs AND VORN_BENCH_SOX AND VORN_BENCH_LAME)
  set(vorn_mp3_bench_file "${VORN_BENCH_DIR}/mp3_bench/sine_60s.mp3")
  add_custom_command(OUTPUT "${vorn_mp3_bench_file}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${VORN_BENCH_DIR}/mp3_bench"
    COMMAND "${VORN_BENCH_SOX}" -n -r 44100 -c 2 -b 16 "${VORN_BENCH_DIR}/mp3_bench/sine_60s.wav"
            synth 60 sine 440 sine 660 gain -6
    COMMAND "${VORN_BENCH_LAME}" --quiet --noreplaygain -b 192 "${VORN_BENCH_DIR}/mp3_bench/sine_60s.wav"
            "${vorn_mp3_bench_file}"
    COMMAND "${CMAKE_COMMAND}" -E remove "${VORN_BENCH_DIR}/mp3_bench/sine_60s.wav"
    COMMENT "Encoding the MP3 benchmark file"
    VERBATIM)
  add_custom_target(vorn_mp3_bench_file DEPENDS "${vorn_mp3_bench_file}")
  vorn_add_bench(bench_mp3_decode SOURCES bench_mp3_decode.cpp ../tests/plugins/input_plugin_env.cpp
    LIBS vorn_pluginhost vorn_prefs vorn_dep_mpg123)
  add_dependencies(bench_mp3_decode vorn-mp3 vorn_mp3_bench_file)
endif()
