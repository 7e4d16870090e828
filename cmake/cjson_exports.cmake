# Writes a module-definition file that exports every public cJSON function from
# the program, read off the installed cJSON header.
# Inputs: CJSON_HEADER, DEF_FILE.
file(READ "${CJSON_HEADER}" header)
string(REGEX MATCHALL "CJSON_PUBLIC\\([^)]*\\)[ *]*cJSON_[A-Za-z_]+" decls "${header}")
set(names "")
foreach(decl ${decls})
  string(REGEX REPLACE ".*(cJSON_[A-Za-z_]+)$" "\\1" name "${decl}")
  list(APPEND names ${name})
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "EXPORTS\n")
foreach(name ${names})
  string(APPEND text "    ${name}\n")
endforeach()
file(WRITE "${DEF_FILE}.tmp" "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${DEF_FILE}.tmp" "${DEF_FILE}")
