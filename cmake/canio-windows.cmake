# Windows metadata of the project's binaries.

# The file name a DLL or program target is linked to (known at configure time,
# unlike the generator expression, which would make a target depend on itself).
function(_canio_file_name target out_name out_type)
  get_target_property(type ${target} TYPE)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    get_target_property(prefix ${target} PREFIX)
    if(prefix STREQUAL "prefix-NOTFOUND")
      set(prefix ${CMAKE_SHARED_LIBRARY_PREFIX})
    endif()
    set(${out_name} "${prefix}${output_name}${CMAKE_SHARED_LIBRARY_SUFFIX}" PARENT_SCOPE)
    set(${out_type} VFT_DLL PARENT_SCOPE)
  else()
    set(${out_name} "${output_name}${CMAKE_EXECUTABLE_SUFFIX}" PARENT_SCOPE)
    set(${out_type} VFT_APP PARENT_SCOPE)
  endif()
endfunction()

# canio_version_resource(<target> <description>): compiles a version resource
# (file and product version, description, copyright) into the target.
function(canio_version_resource target description)
  _canio_file_name(${target} canio_rc_filename canio_rc_filetype)
  string(REGEX REPLACE "\\.[^.]*$" "" canio_rc_name "${canio_rc_filename}")
  set(canio_rc_description "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# canio_module_definition(<target>): links the DLL with a module-definition
# file made from the export list.
function(canio_module_definition target)
  _canio_file_name(${target} library type)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  canio_from_exports(${def} def ${library})
  target_sources(${target} PRIVATE ${def})
endfunction()
