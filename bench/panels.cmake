# Repaint cost of the track panels and the waveform view (needs a display).
vorn_add_bench(bench_panels_repaint SOURCES bench_panels_repaint.cpp
  "${CMAKE_SOURCE_DIR}/tests/app/loaded_main_window.cpp" $<TARGET_OBJECTS:vorn_resources>
  LIBS vorn_app psapi)
add_dependencies(bench_panels_repaint vorn_scrollbar_skin)
target_compile_definitions(bench_panels_repaint PRIVATE VORN_PROGRAM_DIR="${VORN_PROGRAM_DIR}")
