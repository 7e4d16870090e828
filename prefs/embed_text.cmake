# Writes OUTPUT, a C++ source defining SYMBOL as the bytes of INPUT and
# SYMBOL_byte_count as their number, so a text file is built into the program
# exactly as it stands (no line-end translation, no terminating NUL).
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
# 16 bytes (32 hex digits) a line; CMake's regular expressions have no {n}.
string(REPEAT "." 32 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n    " bytes "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; edit that file instead.\n"
"extern const char ${SYMBOL}[];\n"
"extern const int ${SYMBOL}_byte_count;\n"
"const char ${SYMBOL}[] = {\n    ${bytes}\n};\n"
"const int ${SYMBOL}_byte_count = ${byte_count};\n")
# Keep the old file when nothing changed, so nothing recompiles needlessly.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
