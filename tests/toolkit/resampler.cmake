vorn_add_test(test_resampler EACH_CASE SOURCES test_resampler.cpp LIBS vorn_toolkit)
