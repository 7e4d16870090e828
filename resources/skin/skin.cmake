# The scrollbar skin is drawn at build time by our own script and installed
# into the program folder as skin\mask\scrollbar.png.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Cached, so that the tests (another directory) draw their variants the same way.
set(VORN_SKIN_PYTHON "${Python3_EXECUTABLE}" CACHE INTERNAL "")
set(VORN_SKIN_SCRIPT "${CMAKE_SOURCE_DIR}/resources/skin/make_scrollbar_skin.py" CACHE INTERNAL "")
set(VORN_SCROLLBAR_SKIN "${VORN_PROGRAM_DIR}/skin/mask/scrollbar.png" CACHE INTERNAL "")
add_custom_command(OUTPUT "${VORN_SCROLLBAR_SKIN}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${VORN_PROGRAM_DIR}/skin/mask"
  COMMAND "${VORN_SKIN_PYTHON}" "${VORN_SKIN_SCRIPT}" "${VORN_SCROLLBAR_SKIN}"
  DEPENDS "${VORN_SKIN_SCRIPT}"
  COMMENT "Drawing skin/mask/scrollbar.png")
add_custom_target(vorn_scrollbar_skin ALL DEPENDS "${VORN_SCROLLBAR_SKIN}")
