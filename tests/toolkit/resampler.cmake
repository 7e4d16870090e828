vorn_add_test(test_resampler EACH_CASE SOURCES test_resampler.cpp resampler_measure.cpp LIBS vorn_toolkit)
