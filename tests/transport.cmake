# Playback engine: transport operations.
vorn_add_test(test_transport SOURCES test_transport.cpp test_cache_support.cpp fileio_test_files.cpp
              LIBS vorn_engine)
