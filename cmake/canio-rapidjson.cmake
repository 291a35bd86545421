# RapidJSON (header-only, Debian's rapidjson-dev) for the trace reader. The
# headers live in /usr/include, which must not be on the mingw build's
# include path (glibc's headers there would shadow mingw's), so the build
# tree gets a directory holding only a link to them, added as a system
# include directory: canio_rapidjson.
find_path(CANIO_RAPIDJSON_DIR rapidjson/document.h PATHS /usr/include /usr/local/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT CANIO_RAPIDJSON_DIR)
  message(FATAL_ERROR "RapidJSON not found: install rapidjson-dev")
endif()
set(canio_rapidjson_include ${CMAKE_BINARY_DIR}/rapidjson-include)
file(MAKE_DIRECTORY ${canio_rapidjson_include})
file(CREATE_LINK ${CANIO_RAPIDJSON_DIR}/rapidjson ${canio_rapidjson_include}/rapidjson SYMBOLIC COPY_ON_ERROR)
add_library(canio_rapidjson INTERFACE)
target_include_directories(canio_rapidjson SYSTEM INTERFACE $<BUILD_INTERFACE:${canio_rapidjson_include}>)
