# Mutants of a good file of every format through all four plug-ins at once
# (after the per-format fragments, whose fixture targets it uses).
if(TARGET test_input_mp3 AND TARGET test_input_opus AND TARGET test_input_vorbis AND TARGET test_input_waveform)
  vorn_add_test(test_input_mutation EACH_CASE SOURCES test_input_mutation.cpp input_plugin_env.cpp wav_writer.cpp
    LIBS vorn_pluginhost vorn_prefs)
  add_dependencies(test_input_mutation vorn-waveform vorn-mp3 vorn-vorbis vorn-opus vorn_sndfile_runtime
    vorn_mp3_fixtures vorbis_fixtures vorn_opus_fixtures)
endif()
