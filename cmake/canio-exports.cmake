# Writes the export layer from the public header: every declaration
# `CANIO_API <type> CANIO_CALL <name>(<parameters>)` (found as canio-def.cmake
# finds them) gets
#   - in EXPORTS_HEADER, a declaration of its implementation canio_impl_<...>
#     and a macro that renames the export to it, force-included into the
#     library's units so that they define (and call) the implementations;
#   - in EXPORTS_SOURCE, the export itself, which calls the implementation
#     directly, or through the tracer while a trace is open;
#   - in EXPORTS_LIST, one X(name) in the list CANIO_EXPORT_LIST, in the
#     header's order, for what else is made of the exports (the Python
#     module's declarations).
# usage: cmake -DHEADER=include/canio.h -DEXPORTS_HEADER=x.h -DEXPORTS_SOURCE=x.cpp -DEXPORTS_LIST=l.h
#              -P canio-exports.cmake
cmake_policy(VERSION 3.25)
file(READ "${HEADER}" text)
string(REPLACE "\n" " " text "${text}")
string(REGEX MATCHALL "CANIO_API[^;(]*CANIO_CALL[^;(]*\\([^)]*\\)" declarations "${text}")
if(NOT declarations)
  message(FATAL_ERROR "${HEADER} declares no export")
endif()
get_filename_component(header_name "${HEADER}" NAME)
set(decls "")
set(renames "")
set(wrappers "")
set(list_entries "")
set(seen "")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE " +" " " declaration "${declaration}")
  string(REGEX MATCH "^CANIO_API (.*) CANIO_CALL ([A-Za-z_][A-Za-z0-9_]*) ?\\((.*)\\)$" _ "${declaration}")
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  set(params "${CMAKE_MATCH_3}")
  string(STRIP "${params}" params)
  if(name IN_LIST seen)
    continue()
  endif()
  list(APPEND seen "${name}")
  string(REGEX REPLACE "^canio_?" "" stem "${name}")
  set(impl "canio_impl_${stem}")
  # The argument list: each parameter's last identifier.
  set(args "")
  if(NOT params STREQUAL "void")
    string(REPLACE "," ";" param_list "${params}")
    foreach(param IN LISTS param_list)
      string(STRIP "${param}" param)
      string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*$" arg "${param}")
      list(APPEND args "${arg}")
    endforeach()
  endif()
  list(JOIN args ", " call_args)
  if(call_args STREQUAL "")
    set(traced_args "")
  else()
    set(traced_args ", ${call_args}")
  endif()
  string(APPEND decls "${type} CANIO_CALL ${impl}(${params}) noexcept;\n")
  string(APPEND list_entries " \\\n    X(${name})")
  string(APPEND renames "#define ${name} ${impl}\n")
  string(APPEND wrappers
    "extern \"C\" CANIO_API ${type} CANIO_CALL ${name}(${params}) noexcept {\n"
    "    if (CANIO_TRACING()) return ::canio::trace::traced(\"${name}\", ${impl}${traced_args});\n"
    "    return ${impl}(${call_args});\n"
    "}\n\n")
endforeach()

file(WRITE "${EXPORTS_HEADER}.new"
  "// Generated from ${header_name}; do not edit.\n"
  "// Force-included into the library's units: each export is defined and\n"
  "// called there as its implementation, which the generated export calls.\n"
  "#pragma once\n\n"
  "#include \"canio.h\"\n\n"
  "// The implementations are not exported themselves.\n"
  "#undef CANIO_API\n"
  "#define CANIO_API\n\n"
  "extern \"C\" {\n${decls}}\n\n${renames}")
file(WRITE "${EXPORTS_SOURCE}.new"
  "// Generated from ${header_name}; do not edit.\n"
  "// The exports: each calls its implementation, through the tracer while a\n"
  "// trace is open.\n"
  "#include \"canio.h\"\n"
  "#include \"trace/export_call.h\"\n\n"
  "extern \"C\" {\n${decls}}\n\n${wrappers}")
file(WRITE "${EXPORTS_LIST}.new"
  "// Generated from ${header_name}; do not edit.\n"
  "// Every export of the header, in its order.\n"
  "#pragma once\n\n"
  "#define CANIO_EXPORT_LIST(X)${list_entries}\n")
# Rewritten only when they change, so that an unrelated header edit does not
# rebuild the library.
foreach(out IN ITEMS "${EXPORTS_HEADER}" "${EXPORTS_SOURCE}" "${EXPORTS_LIST}")
  file(COPY_FILE "${out}.new" "${out}" ONLY_IF_DIFFERENT)
  file(REMOVE "${out}.new")
endforeach()
