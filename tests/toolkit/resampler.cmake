vorn_add_test(test_resampler SOURCES test_resampler.cpp LIBS vorn_toolkit)
