# The preferences window's opening and a keystroke's repaint.
enable_language(RC)
vorn_add_bench(bench_editor SOURCES bench_editor.cpp "${CMAKE_SOURCE_DIR}/tests/toolkit/secondary_windows_test.rc"
  LIBS vorn_app)
