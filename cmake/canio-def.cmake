# Writes the export list of the library from the public header: every
# declaration `CANIO_API <type> CANIO_CALL <name>(` becomes an export of that
# exact name, so the export names follow the header as exports are added.
# Functions defined in the header itself (static inline) are not exports. The
# declarations are found as tests/exports.sh finds them.
# FORMAT def (the default) writes the module-definition file of canio.dll;
# FORMAT version-script the linker version script of libcanio.so, which keeps
# every other symbol local.
# usage: cmake -DHEADER=include/canio.h -DOUTPUT=canio.def -DLIBRARY=canio.dll -P canio-def.cmake
#        cmake -DHEADER=include/canio.h -DOUTPUT=canio.map -DFORMAT=version-script -P canio-def.cmake
file(READ "${HEADER}" text)
string(REPLACE "\n" " " text "${text}")
string(REGEX MATCHALL "CANIO_API[^;(]*CANIO_CALL[^;(]*\\(" declarations "${text}")
set(names "")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE "\\($" "" declaration "${declaration}")
  string(REGEX REPLACE ".*[ *]" "" name "${declaration}")
  list(APPEND names "${name}")
endforeach()
if(NOT names)
  message(FATAL_ERROR "${HEADER} declares no export")
endif()
list(SORT names)
list(REMOVE_DUPLICATES names)
# Rewritten only when the list changes, so an unrelated header edit does not
# relink the library for this file's sake.
get_filename_component(header_name "${HEADER}" NAME)
if(FORMAT STREQUAL "version-script")
  list(JOIN names ";\n    " exports)
  file(WRITE "${OUTPUT}.new" "/* Generated from ${header_name}; do not edit. */\n{\n  global:\n    ${exports};\n  local:\n    *;\n};\n")
else()
  list(JOIN names "\n    " exports)
  file(WRITE "${OUTPUT}.new" "; Generated from ${header_name}; do not edit.\nLIBRARY \"${LIBRARY}\"\nEXPORTS\n    ${exports}\n")
endif()
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
