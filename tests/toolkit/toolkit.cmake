# Tests of the toolkit layer.
vorn_add_test(test_utf8 SOURCES test_utf8.cpp LIBS vorn_toolkit)
vorn_add_test(test_utf8_string SOURCES test_utf8_string.cpp LIBS vorn_toolkit)
vorn_add_test(test_sorted_array SOURCES test_sorted_array.cpp LIBS vorn_toolkit)
vorn_add_test(test_sha1 SOURCES test_sha1.cpp LIBS vorn_toolkit)
vorn_add_test(test_byte_queue SOURCES test_byte_queue.cpp LIBS vorn_toolkit)
vorn_add_test(test_wide_path NO_PCH SOURCES test_wide_path.cpp LIBS vorn_toolkit)
vorn_add_test(test_containers SOURCES test_containers.cpp LIBS vorn_toolkit)
vorn_add_test(test_debug_check SOURCES test_debug_check.cpp LIBS vorn_toolkit)

# A tiny real DLL that the wrapper test copies into a folder with a non-ASCII
# name and loads from there.
add_library(test_win32_utf8_dll SHARED test_win32_utf8_dll.cpp)
set_target_properties(test_win32_utf8_dll PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY "${VORN_TEST_DIR}")
vorn_add_test(test_win32_utf8 SOURCES test_win32_utf8.cpp LIBS vorn_toolkit WINDOW)
add_dependencies(test_win32_utf8 test_win32_utf8_dll)
vorn_add_test(test_text_edit SOURCES test_text_edit.cpp LIBS vorn_toolkit)

# The drawing side: pixels, PNG loading, fonts and windowless controls, the
# scrollbar's arithmetic and skin.
vorn_add_test(test_bitmap_draw SOURCES test_bitmap_draw.cpp LIBS vorn_toolkit_gui)
vorn_add_test(test_png_image SOURCES test_png_image.cpp LIBS vorn_toolkit_gui)
vorn_add_test(test_scrollbar_geometry SOURCES test_scrollbar_geometry.cpp LIBS vorn_toolkit_gui)
vorn_add_test(test_text_items SOURCES test_text_items.cpp LIBS vorn_toolkit_gui WINDOW)

# The window tests' X session helpers, in what needs no display.
vorn_add_test(test_x_session SOURCES test_x_session.cpp x_session.cpp LIBS vorn_toolkit_gui)
