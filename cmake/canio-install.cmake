# Install rules, the CMake package and the pkg-config file: the usual layout
# under the prefix. Each file belongs to one install component, which the
# Debian packages of scripts/package take one by one (cmake/canio-release.py):
# runtime (the shared library), development (header, link, import library,
# CMake package, pkg-config file, reference, README, canio(7)), tools
# (canio-info, canio-trace, their man pages), python (the Python module);
# the archives hold them all.
include(CMakePackageConfigHelpers)

set(canio_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/canio)
# The documents lie alike on both systems: README, licence and the HTML
# reference in share/doc/canio, the man pages (tools/, docs/) in share/man.
set(canio_doc_dir ${CMAKE_INSTALL_DOCDIR})

install(TARGETS canio EXPORT canio-targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/canio.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${canio_doc_dir}
  COMPONENT development)
# The header's HTML reference, when the build is given the one scripts/docs
# made (scripts/package does).
set(CANIO_DOCS_HTML "" CACHE PATH "HTML reference of canio.h (scripts/docs) to install under share/doc/canio")
if(CANIO_DOCS_HTML)
  install(DIRECTORY ${CANIO_DOCS_HTML}/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/canio/html COMPONENT development)
endif()

install(EXPORT canio-targets NAMESPACE canio:: DESTINATION ${canio_cmake_dir} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/canio-config.cmake.in
  ${PROJECT_BINARY_DIR}/canio-config.cmake INSTALL_DESTINATION ${canio_cmake_dir})
# Before 1.0 a minor release may change the interface.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(canio_compatibility SameMinorVersion)
else()
  set(canio_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/canio-config-version.cmake
  COMPATIBILITY ${canio_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/canio-config.cmake ${PROJECT_BINARY_DIR}/canio-config-version.cmake
  DESTINATION ${canio_cmake_dir} COMPONENT development)

if(NOT WIN32)
  set(canio_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  # The system's own prefix (the Debian packages') is written as it is.
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}"
     OR CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(canio_pc_prefix ${CMAKE_INSTALL_PREFIX})
    set(canio_pc_libdir ${CMAKE_INSTALL_FULL_LIBDIR})
    set(canio_pc_includedir ${CMAKE_INSTALL_FULL_INCLUDEDIR})
  else()
    # Found from the file's own place, so that the tree can be moved.
    file(RELATIVE_PATH canio_pc_to_prefix /prefix/${canio_pc_dir} /prefix)
    string(REGEX REPLACE "/$" "" canio_pc_to_prefix "${canio_pc_to_prefix}")
    set(canio_pc_prefix "\${pcfiledir}/${canio_pc_to_prefix}")
    set(canio_pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    set(canio_pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/canio.pc.in ${PROJECT_BINARY_DIR}/canio.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/canio.pc DESTINATION ${canio_pc_dir} COMPONENT development)
endif()
