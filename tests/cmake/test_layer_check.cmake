# The layer check on small trees made here: each case writes one file with
# one include and says whether the check must pass.
#   cmake -DCHECK_SCRIPT=<check_layers.cmake> -DWORK_DIR=<scratch> -P test_layer_check.cmake

# name | file | included header | passes
set(cases
  "same layer|fileio/a.cpp|fileio/b.h|1"
  "gui on base|toolkit/gui/a.cpp|toolkit/base/b.h|1"
  "gui reaches fileio|toolkit/gui/a.cpp|fileio/b.h|0"
  "library reaches gui|library/a.cpp|toolkit/gui/b.h|0"
  "app on gui|app/a.cpp|toolkit/gui/b.h|1"
  "lower layer|engine/a.cpp|toolkit/base/b.h|1"
  "top layer includes every layer|app/a.cpp|library/b.h|1"
  "plug-in framework from a plug-in|plugins/mp3/a.cpp|plugins/common/b.h|1"
  "third-party header|prefs/a.cpp|cjson/cJSON.h|1"
  "resources from any layer|prefs/a.cpp|resources/resource_ids.h|1"
  "io reaches engine|io/disk_io_manager.cpp|engine/deck.h|0"
  "toolkit reaches fileio|toolkit/base/a.cpp|fileio/b.h|0"
  "one layer up|fileio/a.h|prefs/b.h|0"
  "plug-in reaches the disk layer|plugins/mp3/a.cpp|io/b.h|0"
  "deep file reaches up|plugins/common/deep/a.h|io/b.h|0"
  "source includes tests|engine/a.cpp|tests/engine/b.h|0"
  "resources reach a layer|resources/a.rc|app/b.h|0"
  "spaces inside the directive|toolkit/base/a.cpp|app/b.h|0"
)

set(failures 0)
foreach(entry ${cases})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 header)
  list(GET fields 3 passes)
  file(REMOVE_RECURSE "${WORK_DIR}")
  get_filename_component(folder "${WORK_DIR}/${file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  if(name STREQUAL "spaces inside the directive")
    file(WRITE "${WORK_DIR}/${file}" "// a file\n  #  include  \"${header}\"\n")
  else()
    file(WRITE "${WORK_DIR}/${file}" "// a file\n#include <windows.h>\n#include \"${header}\"\n")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${WORK_DIR}" -P "${CHECK_SCRIPT}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    set(passed 1)
  else()
    set(passed 0)
  endif()
  if(NOT passed EQUAL passes)
    message(SEND_ERROR "case \"${name}\": check ${passed} (1 = passed), expected ${passes}\n${out}${err}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT passes AND NOT err MATCHES "${file} includes ${header}")
    message(SEND_ERROR "case \"${name}\": the message does not name the include:\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
if(failures)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
message(STATUS "layer check: every case as expected")
