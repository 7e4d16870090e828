# Checks that the layers run one way: a file in one of the folders below
# includes ("folder/name.h") only from its own folder or a folder before it.
#   toolkit/base < fileio < prefs < plugin_api < pluginhost < plugins < io
#   < engine < library < toolkit/gui < app
# toolkit/gui (window and drawing pieces) includes only from toolkit/base.
# resources/ (ids and texts shared by the templates and the code) may be
# included from any layer and includes nothing of theirs; no source folder
# includes tests/ or bench/. Run by the build (target vorn_layer_check) as
#   cmake -DSOURCE_DIR=<checkout> [-DSTAMP=<file>] -P check_layers.cmake
# A breach stops the build with the file, the line and the rule.

set(vorn_layers resources toolkit/base fileio prefs plugin_api pluginhost plugins io engine library toolkit/gui app)
set(vorn_not_includable tests bench)

# Includes that run against the order today, each "file|included header".
# The list only shrinks: take an entry out when its include goes.
set(vorn_layer_exceptions
)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: SOURCE_DIR is not set")
endif()

set(breaches "")
set(exceptions_seen "")
list(LENGTH vorn_layers layer_count)
math(EXPR last_layer "${layer_count} - 1")
foreach(rank RANGE ${last_layer})
  list(GET vorn_layers ${rank} layer)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}"
    "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.hpp" "${SOURCE_DIR}/${layer}/*.c"
    "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.rc" "${SOURCE_DIR}/${layer}/*.inc")
  foreach(file ${files})
    file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
      string(REGEX REPLACE "/.*$" "" folder "${header}")
      if(folder STREQUAL "toolkit" AND header MATCHES "^toolkit/[^/]+/")
        string(REGEX REPLACE "^(toolkit/[^/]+)/.*$" "\\1" folder "${header}")
      endif()
      list(FIND vorn_layers "${folder}" target_rank)
      list(FIND vorn_not_includable "${folder}" forbidden)
      set(breach "")
      if(forbidden GREATER -1)
        set(breach "${file} includes ${header}: source folders never include ${folder}/")
      elseif(layer STREQUAL "toolkit/gui" AND NOT folder MATCHES "^(toolkit/base|toolkit/gui|resources)$")
        set(breach "${file} includes ${header}: toolkit/gui/ may include only from toolkit/base/")
      elseif(target_rank GREATER rank)
        set(breach "${file} includes ${header}: ${layer}/ may include only from its own layer or below")
      endif()
      if(breach)
        list(FIND vorn_layer_exceptions "${file}|${header}" known)
        if(known GREATER -1)
          list(APPEND exceptions_seen "${file}|${header}")
        else()
          list(APPEND breaches "${breach}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(exception ${vorn_layer_exceptions})
  list(FIND exceptions_seen "${exception}" seen)
  if(seen EQUAL -1)
    message(STATUS "check_layers: \"${exception}\" no longer happens: take it out of cmake/check_layers.cmake")
  endif()
endforeach()

if(breaches)
  list(JOIN breaches "\n  " text)
  message(FATAL_ERROR "Includes against the layer order "
    "(toolkit/base < fileio < prefs < plugin_api < pluginhost < plugins < io < engine < library < toolkit/gui < app):\n  ${text}")
endif()
if(STAMP)
  file(WRITE "${STAMP}" "layers checked\n")
endif()
