# Playback engine: the render callback and mixer.
vorn_add_test(test_mixer SOURCES test_mixer.cpp engine_test_memory.cpp LIBS vorn_engine)
